// Builds configuration bit arrays of PCI-interface firmware images for the
// board simulator, with the information block in the plain or the permuted
// layout and the faults that the firmware updater must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FwImageOptions {
    int rows = 0, columns = 0, bits = 0;  // the part
    bool permuted = false;                // layout of the information LUTs
    bool block = true;                    // false: no information LUTs at all
    int x = 0, y = 0;                     // CLB of reading positions 0 and 1
    bool second = false;                  // a second, equal block ...
    int second_x = 0, second_y = 0;       // ... at this CLB
    // Bytes 0 and 1 of the block (board version plus one, revision) and the
    // firmware version (bytes 2 and 3). The permuted layout carries byte 1
    // and the version as its 24-bit value (revision, major, minor).
    unsigned char board[2] = {2, 1};
    unsigned char version[2] = {1, 10};
    uint16_t wiring[8] = {};  // permuted layout: permutation code of plane b
    bool bad_check = false;   // plain layout: a wrong check byte
    long length_count = -1;   // -1: the bit count
    bool bad_frames = false;  // one frame with a wrong check field
    unsigned seed = 1;        // filler of everything else
};

// The bit array, one element per configuration bit (element e at bit e % 32
// of word e / 32). The options must describe a position inside the CLB array.
std::vector<uint32_t> build_fw_image(const FwImageOptions& options);

// The raw-bits text of a bit array for the part `part_name`.
std::string rbt_text(const std::vector<uint32_t>& words, int bits, const std::string& part_name);
