// The simulated board as the runtime holds it between KivOpen and KivClose,
// the interface of the designs that run in its user FPGAs, and the virtual
// clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board_file.h"
#include "dram.h"
#include "kivrt.h"
#include "out_of_memory.h"
#include "pci_interface.h"

struct SimBoard;

// Behaviour of a configuration loaded into the user FPGAs. The window's
// offsets that the PCI-interface FPGA does not answer reach the design;
// offsets that the design does not decode read all ones and lose writes.
class Design {
public:
    virtual ~Design() = default;
    virtual bool read32(SimBoard& board, uint32_t offset, uint32_t& value) = 0;
    virtual bool write32(SimBoard& board, uint32_t offset, uint32_t value) = 0;
};

// The designs the simulator can run, each recognised by a signal that only
// its signal table carries (designs.cpp).
struct KnownDesign {
    const char* name;
    const char* signal;
    std::unique_ptr<Design> (*make)();
};
extern const KnownDesign known_designs[];
extern const int known_design_count;
// The known design whose signal the table carries; null when there is none.
const KnownDesign* recognise_design(const KivSignalTable* table);

std::unique_ptr<Design> make_dram_test();

struct SimBoard {
    explicit SimBoard(BoardConfig board_config);
    BoardConfig config;
    KivBoard record;
    Dram dram;
    PciInterface pci;
    std::vector<uint16_t> sram = std::vector<uint16_t>(sram_words);
    std::unique_ptr<Design> design;  // null while the user FPGAs are unconfigured
    const KnownDesign* design_kind = nullptr;
    bool driver_probes = true;
};

// The open board of a handle; any other handle ends the process.
SimBoard& sim_board(KivHandle handle);

// The simulator's clock in nanoseconds. Only KivSleep and KivMicroDelay
// advance it; register accesses and configuration take no time.
int64_t sim_now();

// Checks the arguments of a printf-like function. Windows builds format with
// mingw-w64's C99 printf, not the system's.
#ifdef __MINGW32__
#define SIM_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define SIM_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#endif

// Reports a misuse of the runtime on standard error and ends the process
// with status 1.
[[noreturn]] void sim_fail(const char* format, ...) SIM_PRINTF(1, 2);

// Checks of a configuration descriptor (bitstream.cpp). Each returns an
// empty text when the descriptor is sound, else what is wrong with it.
// The header fields: board type, format, chip count, element width,
// geometry, reserved word, and the presence of data and signal table.
std::string check_descriptor(const KivBitstream& bits);
// The data block and the signal table of a descriptor for `part`.
std::string check_contents(const KivBitstream& bits, const KivPart& part);
// The variant of a chain for the given part after all checks; null with
// `error` set when no variant fits or the fitting one is faulty.
const KivBitstream* select_variant(const KivBitstream* chain, const KivPart& part,
                                   std::string& error);
