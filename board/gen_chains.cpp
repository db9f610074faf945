// Build-time generator of the configuration chains that dramcheck and fwburn
// carry. For one design it writes a C++ source file defining
// `<design>_chain`, CHAIN_LENGTH configuration descriptors linked in the
// order of the board's part types, each with its geometry, its data block (a 0 byte,
// the configuration bit count and the stream length little-endian, the zlib
// stream of one 4-bit element per configuration bit, zero padding to a
// whole word) and its signal table sorted by name.
//
// The configuration bits are synthetic and deterministic: the XC4000 header
// (preamble, start code, length count), then a pattern repeating in every
// frame, seeded from the design's name, and a postamble of ones.
//
//   gen_chains dramtest|sram_writer|sram_feeder output.cpp
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "configurations.h"
#include "parts.h"

// One variant per part of the simulator's table, so that the simulator finds
// a variant for every part it can carry.
static_assert(kiv_part_count == CHAIN_LENGTH, "the chains need one variant per part of kiv_parts");

namespace {

struct Signal {
    std::string name;
    int chip;
};

// Bus signals name<00> to name<n-1>, on one chip.
void bus(std::vector<Signal>& signals, const char* name, int width, int chip) {
    for (int i = 0; i < width; i++) {
        char text[64];
        std::snprintf(text, sizeof text, width > 10 ? "%s<%02d>" : "%s<%d>", name, i);
        signals.push_back({text, chip});
    }
}

// The signals of each design. The simulator recognises a design by one of
// them: dramtest/refresh_off, sramwr/ser_clk, sramfeed/cclk.
std::vector<Signal> design_signals(const std::string& design) {
    std::vector<Signal> s;
    if (design == "dramtest") {
        // Every chip drives the DRAM address of its bank.
        for (int chip = 0; chip < 4; chip++) bus(s, "dram_a", 11, chip);
        bus(s, "dram_ba", 2, 0);
        s.push_back({"dramtest/cas_n", 0});
        s.push_back({"dramtest/ras_n", 0});
        s.push_back({"dramtest/we_n", 0});
        s.push_back({"dramtest/refresh_off", 0});
        bus(s, "dramtest/rd_addr", 24, 1);
        bus(s, "dramtest/wr_addr", 24, 2);
    } else if (design == "sram_writer") {
        bus(s, "addr_sr", 16, 0);
        bus(s, "data_sr", 16, 0);
        s.push_back({"sram_we_n", 0});
        s.push_back({"sram_we_n", 1});
        s.push_back({"sramwr/ser_clk", 0});
        s.push_back({"sramwr/ser_data", 0});
        bus(s, "sramwr/state", 3, 0);
    } else if (design == "sram_feeder") {
        bus(s, "addr_sr", 16, 0);
        bus(s, "data_sr", 16, 0);
        s.push_back({"sram_oe_n", 0});
        s.push_back({"sram_oe_n", 1});
        s.push_back({"sramfeed/cclk", 0});
        s.push_back({"sramfeed/din", 0});
        s.push_back({"sramfeed/done", 0});
        s.push_back({"sramfeed/init_n", 0});
        s.push_back({"sramfeed/prog_n", 0});
    }
    // Ascending byte order of the names; equal names keep their chip order.
    std::stable_sort(s.begin(), s.end(), [](const Signal& a, const Signal& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return s;
}

uint64_t hash(const std::string& text, uint64_t h = 0xcbf29ce484222325ull) {
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

uint64_t mix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The configuration bits of one variant, one 4-bit element per bit (the
// same bit for all four chips), two elements per byte, low nibble first.
std::vector<unsigned char> configuration(const std::string& design, const KivPart& v) {
    std::vector<int> bits(v.config_bits);
    for (int e = 0; e < 8; e++) bits[e] = 1;
    const int start_code[4] = {0, 0, 1, 0};
    for (int e = 0; e < 4; e++) bits[8 + e] = start_code[e];
    for (int i = 0; i < 24; i++) bits[12 + i] = (v.config_bits >> (23 - i)) & 1;
    for (int e = 36; e < 40; e++) bits[e] = 1;
    const int frame = 2 * 24 * v.rows + 5;
    std::vector<int> pattern(frame);
    uint64_t state = hash(design) ^ static_cast<uint64_t>(v.code * 100 + v.rows);
    for (int& bit : pattern) bit = (mix(state) & 3) == 0;
    pattern[0] = 0;  // frame start bit
    for (int e = 40; e < v.config_bits - 8; e++) bits[e] = pattern[(e - 40) % frame];
    for (int e = v.config_bits - 8; e < v.config_bits; e++) bits[e] = 1;

    std::vector<unsigned char> bytes((v.config_bits + 1) / 2);
    for (int e = 0; e < v.config_bits; e++)
        if (bits[e]) bytes[e / 2] |= static_cast<unsigned char>(0xf << (e % 2 * 4));
    return bytes;
}

std::vector<unsigned char> data_block(const std::string& design, const KivPart& v) {
    std::vector<unsigned char> raw = configuration(design, v);
    uLongf length = compressBound(raw.size());
    std::vector<unsigned char> stream(length);
    if (compress2(stream.data(), &length, raw.data(), raw.size(), 9) != Z_OK) {
        std::fprintf(stderr, "gen_chains: compression failed\n");
        std::exit(1);
    }
    std::vector<unsigned char> block = {0};
    auto put32 = [&](uint32_t x) {
        for (int i = 0; i < 4; i++) block.push_back(static_cast<unsigned char>(x >> (8 * i)));
    };
    put32(static_cast<uint32_t>(v.config_bits));
    put32(static_cast<uint32_t>(length));
    block.insert(block.end(), stream.begin(), stream.begin() + length);
    while (block.size() % 4) block.push_back(0);
    return block;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || design_signals(argv[1]).empty()) {
        std::fprintf(stderr, "usage: gen_chains dramtest|sram_writer|sram_feeder output.cpp\n");
        return 1;
    }
    const std::string design = argv[1];
    const bool tester = design == "dramtest";
    const std::vector<Signal> signals = design_signals(design);
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(
        out,
        "// Generated by gen_chains %s. Do not edit.\n#include \"configurations.h\"\n\nnamespace {\n",
        design.c_str());
    for (size_t i = 0; i < signals.size(); i++)
        std::fprintf(out, "const char name_%zu[] = \"%s\";\n", i, signals[i].name.c_str());

    std::vector<int> element_counts;
    // One variant per part, in the order of the parts table.
    for (int n = 0; n < CHAIN_LENGTH; n++) {
        const KivPart& v = kiv_parts[n];
        std::vector<unsigned char> block = data_block(design, v);
        element_counts.push_back(static_cast<int>(block.size() * 2));
        std::fprintf(out, "\nalignas(4) unsigned char data_%d[] = {", n);
        for (size_t i = 0; i < block.size(); i++)
            std::fprintf(out, "%s0x%02x,", i % 16 ? " " : "\n    ", block[i]);
        std::fprintf(out, "\n};\n");
        if (tester)
            std::fprintf(out, "const KivGeometry geometry_%d = {0, 0, 0, %d, %d, %d};\n", n, v.code,
                         v.rows, v.columns);
        else
            std::fprintf(out, "const KivGeometry geometry_%d = {%d, %d, %d, %d, %d, %d};\n", n,
                         v.code, v.rows, v.columns, v.code, v.rows, v.columns);
        // Each signal lies at a bit of the frames, the same for all variants
        // of one configuration bit count.
        std::fprintf(out, "const KivSignal signals_%d[] = {\n", n);
        for (size_t i = 0; i < signals.size(); i++) {
            int location = 40 + static_cast<int>(
                                    hash(signals[i].name, static_cast<uint64_t>(signals[i].chip)) %
                                    static_cast<uint64_t>(v.config_bits - 48));
            std::fprintf(out, "    {name_%zu, {%d, %d}, 0},\n", i, signals[i].chip, location);
        }
        std::fprintf(out, "};\nconst KivSignalTable signal_table_%d = {1, %zu, signals_%d, 0};\n",
                     n, signals.size(), n);
    }
    std::fprintf(out, "\n}  // namespace\n\nKivBitstream %s_chain[CHAIN_LENGTH] = {\n",
                 design.c_str());
    for (int n = 0; n < CHAIN_LENGTH; n++) {
        std::fprintf(out,
                     "    {{'B', 'r', 'o', 'n', 'd', 'e', 'l', ' '}, 5, 4, 2, %d, &geometry_%d,\n"
                     "     reinterpret_cast<uint32_t*>(data_%d), &signal_table_%d, %s, 0},\n",
                     element_counts[n], n, n, n,
                     n < CHAIN_LENGTH - 1 ? (design + "_chain + " + std::to_string(n + 1)).c_str()
                                          : "nullptr");
    }
    std::fprintf(out, "};\n");
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
