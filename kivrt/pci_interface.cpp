/*
 * Answers the window offsets of the PCI interface out of the board's registers and information
 * block. A false return tells the runtime to offer the access to the loaded design instead.
 */
#include "pci_interface.h"

#include "firmware.h"
#include "sim.h"

namespace {

bool info_offset(uint32_t offset) {
    // The last offset accepted is 15 x 0x40 = 0x3c0, which keeps the index into info_block below
    // 16.
    return offset % PCI_INFO_STRIDE == 0 && offset / PCI_INFO_STRIDE < 16;
}

// The register at `offset` (pci_interface.h); null for any other offset.
uint32_t* register_at(PciInterface& pci, uint32_t offset) {
    switch (offset) {
        case PCI_CONTROL: return &pci.control;
        case PCI_START: return &pci.start;
        case PCI_RESET: return &pci.reset;
        case PCI_SECURITY: return &pci.security;
    }
    return nullptr;
}

}  // namespace

bool pci_read32(SimBoard& board, uint32_t offset, uint32_t& value) {
    if (const uint32_t* reg = register_at(board.pci, offset)) {
        value = *reg;
        return true;
    }
    if (!info_offset(offset)) return false;
    value = board.config.info_block[offset / PCI_INFO_STRIDE];
    return true;
}

bool pci_write32(SimBoard& board, uint32_t offset, uint32_t value) {
    uint32_t* reg = register_at(board.pci, offset);
    // A write to an information byte is dropped but still claimed, so it does not reach the
    // design.
    if (!reg) return info_offset(offset);
    if (offset == PCI_SECURITY) {
        *reg = board.config.security_bit_sticks ? value : value & ~PCI_SECURITY_BIT;
    } else {
        *reg = value;
        // Comes after the store because a change-over clears the registers; storing later would
        // bring this value back.
        pci_control_written(board, offset, value);
    }
    return true;
}

bool pci_read8(SimBoard& board, uint32_t offset, uint8_t& value) {
    uint32_t word;
    if (!pci_read32(board, offset, word)) return false;
    value = static_cast<uint8_t>(word);
    return true;
}
