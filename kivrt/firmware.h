// The PCI-interface firmware side of the simulated board: the two auxiliary
// designs that fwburn loads into the user FPGAs (the SRAM writer and the
// SRAM feeder), and the change-over that reconfigures the PCI-interface
// FPGA from the SRAM. RBT.md describes the behaviour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "parts.h"

struct BoardConfig;
struct SimBoard;
class Design;

std::unique_ptr<Design> make_sram_writer();
std::unique_ptr<Design> make_sram_feeder();

// The change-over class that a firmware answers to: 0, 1, 2, or -1 for a
// firmware version above 2, which answers to none.
int change_over_class(int32_t firmware_version, int32_t revision);

// Switches the board off and on: the PCI-interface FPGA loads the firmware
// of the serial PROM, whose block and record (version and revision, bytes 2
// and 3) become the running ones, and the system sets up the PCI
// configuration space again. The user FPGAs come up unconfigured and the
// DRAM discharged, as every KivOpen finds them: the board file keeps
// neither. The caller saves the board.
void power_cycle(BoardConfig& board);

// Called after each write of the PCI interface's control, start or reset
// register (pci_interface.h): starts the change-over when the write is the trigger that the
// board's current firmware answers to and the SRAM feeder is loaded.
void pci_control_written(SimBoard& board, uint32_t offset, uint32_t value);

// Checks a configuration image for the PCI-interface FPGA `part` the way
// the part does when it configures, and reads the information block that
// the image puts on the window. Returns an empty text when the image is
// good, else what is wrong with it.
std::string check_firmware_image(const uint32_t* words, const KivPart& part,
                                 unsigned char block[16]);
