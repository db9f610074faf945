// Registers of the PCI-interface FPGA in the board's window.
#pragma once

#include <cstdint>

struct SimBoard;

struct PciInterface {
    uint32_t control08 = 0;  // control register at 0x08
    uint32_t control30 = 0;  // control register at 0x30
    uint32_t control38 = 0;  // register at 0x38
    uint32_t security = 0;   // 0x10008, bit 8 the security bit
};

// Accesses of the offsets that the PCI-interface FPGA answers: the
// information block bytes at k x 0x40 (k = 0 to 15, read only) and the
// registers above. They return false for every other offset, which belongs
// to the user FPGAs.
bool pci_read32(SimBoard& board, uint32_t offset, uint32_t& value);
bool pci_write32(SimBoard& board, uint32_t offset, uint32_t value);
bool pci_read8(SimBoard& board, uint32_t offset, uint8_t& value);
