// Information blocks as the fwburn tests build and expect them, and fwburn's
// warning for a board without a valid serial number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivrt.h"

// The block with its check byte (byte 15) computed from bytes 0 to 14.
inline std::vector<unsigned char> with_check_byte(std::vector<unsigned char> block) {
    block[15] = static_cast<unsigned char>(BrondelRomCRC(15, block.data()));
    return block;
}

// A block with a right check byte: board version and revision, firmware
// major and minor, the serial number (most significant byte first), then the
// seven bytes `rest` (bytes 8 to 14).
inline std::vector<unsigned char> info_block(int b0, int b1, int major, int minor, uint32_t serial,
                                             const std::vector<unsigned char>& rest) {
    std::vector<unsigned char> block = {
        static_cast<unsigned char>(b0),           static_cast<unsigned char>(b1),
        static_cast<unsigned char>(major),        static_cast<unsigned char>(minor),
        static_cast<unsigned char>(serial >> 24), static_cast<unsigned char>(serial >> 16),
        static_cast<unsigned char>(serial >> 8),  static_cast<unsigned char>(serial)};
    block.insert(block.end(), rest.begin(), rest.end());
    block.resize(16);
    return with_check_byte(block);
}

// What fwburn prints on standard error when the board's block has no valid
// serial number.
inline const std::string serial_warning =
    "WARNING: Board does not have a valid serial number.\n"
    " On boards running firmware v1.9 and above, you\n"
    " can set the board serial number using the\n"
    " \"KivControl setconfig\" command.\n"
    " To make the change permanant you need to then\n"
    " reload the prom.\n"
    " The serial number is usually found on a yellow\n"
    " bar-coded sticker on the board.\n";
