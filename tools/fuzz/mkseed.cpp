// mkseed: turns a raw-bits file into an input of the fuzz_patch
// target (see fuzz_patch.cpp): part byte, board information block, flags,
// packed bits.
//   mkseed RBT_FILE INFO_BLOCK_HEX VERBOSE OUTFILE
// INFO_BLOCK_HEX is 32 hexadecimal digits; VERBOSE is 0 or 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "parts.h"

[[noreturn]] static void fail(const std::string& message) {
    fprintf(stderr, "mkseed: %s\n", message.c_str());
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 5 || strlen(argv[2]) != 32)
        fail("usage: mkseed RBT_FILE INFO_BLOCK_HEX VERBOSE OUTFILE");
    std::ifstream in(argv[1]);
    if (!in) fail(std::string("cannot open ") + argv[1]);
    int part_index = -1;
    std::vector<unsigned char> packed;
    size_t bits = 0;
    std::string line;
    while (std::getline(in, line)) {
        // With CR LF line ends, the part name would otherwise match no entry, and the bit lines
        // would fail the test for 0 and 1 below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 5, "Part:") == 0) {
            std::string name = line.substr(line.find_first_not_of(" \t", 5));
            for (int i = 0; i < kiv_part_count; i++)
                if (name == kiv_parts[i].name) part_index = i;
            continue;
        }
        // Header lines drop out here because they hold something besides 0 and 1. Bit lines may
        // differ in length, since the packing runs on across them.
        if (line.empty() || line.find_first_not_of("01") != std::string::npos) continue;
        for (char c : line) {
            // Bits fill a byte from its least significant end, as fuzz_patch expects: bit 10 of
            // the file sets mask 4 in byte 1. A partial last byte keeps zeros above its bits.
            if (bits % 8 == 0) packed.push_back(0);
            if (c == '1') packed.back() |= 1 << (bits % 8);
            bits++;
        }
    }
    if (part_index < 0) fail("no known 'Part:' line");
    std::vector<unsigned char> seed;
    seed.push_back(static_cast<unsigned char>(0x80 + part_index));
    // Digits 2 * i and 2 * i + 1 make byte i, so the length of 32 required above gives the 16
    // bytes that fuzz_patch copies from offset 1.
    for (int i = 0; i < 16; i++)
        seed.push_back(
            static_cast<unsigned char>(std::stoul(std::string(argv[2] + 2 * i, 2), nullptr, 16)));
    seed.push_back(static_cast<unsigned char>(atoi(argv[3]) & 1));
    seed.insert(seed.end(), packed.begin(), packed.end());
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()),
              static_cast<std::streamsize>(seed.size()));
    if (!out) fail(std::string("cannot write ") + argv[4]);
    return 0;
}
