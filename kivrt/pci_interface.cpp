#include "pci_interface.h"

#include "firmware.h"
#include "sim.h"

namespace {

bool info_offset(uint32_t offset) { return offset % 0x40 == 0 && offset / 0x40 < 16; }

}  // namespace

bool pci_read32(SimBoard& board, uint32_t offset, uint32_t& value) {
    PciInterface& pci = board.pci;
    switch (offset) {
        case 0x08: value = pci.control08; return true;
        case 0x30: value = pci.control30; return true;
        case 0x38: value = pci.control38; return true;
        case 0x10008: value = pci.security; return true;
    }
    if (!info_offset(offset)) return false;
    value = board.config.info_block[offset / 0x40];
    return true;
}

bool pci_write32(SimBoard& board, uint32_t offset, uint32_t value) {
    PciInterface& pci = board.pci;
    switch (offset) {
        case 0x08:
            pci.control08 = value;
            pci_control_written(board, offset, value);
            return true;
        case 0x30:
            pci.control30 = value;
            pci_control_written(board, offset, value);
            return true;
        case 0x38:
            pci.control38 = value;
            pci_control_written(board, offset, value);
            return true;
        case 0x10008:
            pci.security = board.config.security_bit_sticks ? value : value & ~0x100u;
            return true;
    }
    return info_offset(offset);
}

bool pci_read8(SimBoard& board, uint32_t offset, uint8_t& value) {
    uint32_t word;
    if (!pci_read32(board, offset, word)) return false;
    value = static_cast<uint8_t>(word);
    return true;
}
