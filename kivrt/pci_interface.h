// The PCI-interface FPGA's part of the board's window: the one table of its
// registers, which pci_interface.cpp answers by and kivrt/README.md ("The
// register window") shows.
//
//   offset            register  a read gives  a write
//   k x 0x40, k < 16  -         info byte k   is ignored (read only)
//   0x08              control   its value     is stored, then may trigger
//                                             the change-over
//   0x30              start     its value     is stored (the user FPGAs'
//                                             design sees it: 3 starts the
//                                             DRAM test), then may trigger
//                                             the change-over
//   0x38              reset     its value     is stored, then may trigger
//                                             the change-over
//   0x10008           security  its value     is stored, bit 8 (the security
//                                             bit) only where it sticks
//
// Which write triggers the change-over depends on the board's firmware
// (pci_control_written in firmware.cpp; the table of kivrt/RBT.md). Every
// other offset belongs to the user FPGAs.
#pragma once

#include <cstdint>

struct SimBoard;

enum : uint32_t {
    PCI_INFO_STRIDE = 0x40,
    PCI_CONTROL = 0x08,
    PCI_START = 0x30,
    PCI_RESET = 0x38,
    PCI_SECURITY = 0x10008,
    PCI_SECURITY_BIT = 0x100,
};

// The values of the registers.
struct PciInterface {
    uint32_t control = 0;
    uint32_t start = 0;
    uint32_t reset = 0;
    uint32_t security = 0;
};

// Accesses of the offsets that the PCI-interface FPGA answers. They return
// false for every other offset, which belongs to the user FPGAs.
bool pci_read32(SimBoard& board, uint32_t offset, uint32_t& value);
bool pci_write32(SimBoard& board, uint32_t offset, uint32_t value);
bool pci_read8(SimBoard& board, uint32_t offset, uint8_t& value);
