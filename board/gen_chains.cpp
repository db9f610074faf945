// Build-time generator of the configuration chains that dramcheck and fwburn
// carry. For one design it writes a C++ source file defining
// `<design>_chain`, CHAIN_LENGTH configuration descriptors linked in the
// order of the board's part types, each with its geometry, its data block (a 0 byte,
// the configuration bit count and the stream length little-endian, the zlib
// stream of one 4-bit element per configuration bit, bit c for chip c, zero
// padding to a whole word) and its signal table sorted by name.
//
// The configurations come from a folder of the design tools' files
// (board/CONFIGURATIONS.md: a raw-bits file for the chips of each part and a
// signal table), or are the simulator's stand-ins: synthetic, deterministic
// bits, the XC4000 header (preamble, start code, length count), then a
// pattern repeating in every frame, seeded from the design's name, and a
// postamble of ones, the same for all four chips. The stand-ins can be
// written as such a folder, from which the same chains are built.
//
//   gen_chains dramtest|sram_writer|sram_feeder output.cpp [folder]
//   gen_chains -write-stand-ins folder
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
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

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "gen_chains: %s\n", message.c_str());
    std::exit(1);
}

// One entry of a variant's signal table: the name and its two location words.
struct Entry {
    std::string name;
    long location[2];
};

// What one variant of a chain holds: the configuration bits of each of the
// four chips (one char 0 or 1 per bit) and the signal table.
struct Variant {
    std::vector<char> bits[4];
    std::vector<Entry> signals;
};

// The stand-in bits of one part, the same for all four chips.
std::vector<char> stand_in_bits(const std::string& design, const KivPart& v) {
    std::vector<char> bits(v.config_bits);
    for (int e = 0; e < 8; e++) bits[e] = 1;
    const int start_code[4] = {0, 0, 1, 0};
    for (int e = 0; e < 4; e++) bits[8 + e] = start_code[e];
    for (int i = 0; i < 24; i++) bits[12 + i] = (v.config_bits >> (23 - i)) & 1;
    for (int e = 36; e < 40; e++) bits[e] = 1;
    const int frame = 2 * 24 * v.rows + 5;
    std::vector<char> pattern(frame);
    uint64_t state = hash(design) ^ static_cast<uint64_t>(v.code * 100 + v.rows);
    for (char& bit : pattern) bit = (mix(state) & 3) == 0;
    pattern[0] = 0;  // frame start bit
    for (int e = 40; e < v.config_bits - 8; e++) bits[e] = pattern[(e - 40) % frame];
    for (int e = v.config_bits - 8; e < v.config_bits; e++) bits[e] = 1;
    return bits;
}

Variant stand_in(const std::string& design, const KivPart& v) {
    Variant variant;
    variant.bits[0] = stand_in_bits(design, v);
    for (int chip = 1; chip < 4; chip++) variant.bits[chip] = variant.bits[0];
    // Each signal lies at a bit of the frames, the same for all variants of
    // one configuration bit count.
    for (const Signal& signal : design_signals(design))
        variant.signals.push_back(
            {signal.name,
             {signal.chip,
              40 + static_cast<long>(hash(signal.name, static_cast<uint64_t>(signal.chip)) %
                                     static_cast<uint64_t>(v.config_bits - 48))}});
    return variant;
}

// ---------------------------------------------------------------- the folder

std::string path_text(const std::filesystem::path& path) { return path.generic_string(); }

// The lines of a text file, without their line ends (a line feed, and a
// carriage return before it); null when it cannot be opened for want of it.
bool read_lines(const std::filesystem::path& path, std::vector<std::string>& lines) {
    FILE* in = std::fopen(path.string().c_str(), "rb");
    if (!in) {
        if (errno == ENOENT) return false;
        fail(path_text(path) + ": cannot open: " + std::strerror(errno));
    }
    std::string line;
    int c;
    while ((c = std::getc(in)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (std::ferror(in)) fail(path_text(path) + ": read error: " + std::strerror(errno));
    std::fclose(in);
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// A raw-bits file of `part`: header lines up to the first line that starts
// with 0 or 1, then lines of 0 and 1 (blank lines allowed), as many bits as
// the part has configuration bits.
std::vector<char> read_raw_bits(const std::filesystem::path& path, std::vector<std::string>& lines,
                                const KivPart& part) {
    std::vector<char> bits;
    bits.reserve(part.config_bits);
    bool header = true;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::string& line = lines[n];
        if (header && (line.empty() || (line[0] != '0' && line[0] != '1'))) continue;
        header = false;
        if (blank(line)) continue;
        if (line.find_first_not_of("01") != std::string::npos)
            fail(path_text(path) + ":" + std::to_string(n + 1) +
                 ": a line of bits holds only 0 and 1");
        for (char c : line) bits.push_back(c == '1');
    }
    if (bits.size() != static_cast<size_t>(part.config_bits))
        fail(path_text(path) + ": " + std::to_string(bits.size()) +
             " configuration bits, but the " + part.name + " has " +
             std::to_string(part.config_bits));
    return bits;
}

// A location word: a decimal whole number of 32 bits.
bool location_word(const std::string& text, long& value) {
    const char* start = text.c_str() + (text[0] == '-');
    if (!*start || std::strspn(start, "0123456789") != std::strlen(start) ||
        std::strlen(start) > 10)
        return false;
    long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<long>(number);
    return true;
}

// A signal table: one signal a line, its name and two location words,
// separated by blanks or tabs, the names in ascending byte order; blank
// lines are allowed.
std::vector<Entry> read_signal_table(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) fail(path_text(path) + ": cannot open: " + std::strerror(ENOENT));
    std::vector<Entry> table;
    for (size_t n = 0; n < lines.size(); n++) {
        if (blank(lines[n])) continue;
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            at = lines[n].find_first_not_of(" \t", at);
            if (at == std::string::npos) break;
            size_t end = lines[n].find_first_of(" \t", at);
            fields.push_back(lines[n].substr(at, end - at));
            at = end;
        }
        const std::string where = path_text(path) + ":" + std::to_string(n + 1) + ": ";
        Entry entry;
        if (fields.size() != 3 || !location_word(fields[1], entry.location[0]) ||
            !location_word(fields[2], entry.location[1]))
            fail(where +
                 "a line of the signal table is a name and two location words (whole numbers)");
        entry.name = fields[0];
        if (entry.name.find('\0') != std::string::npos) fail(where + "the name holds a NUL byte");
        if (!table.empty() && std::strcmp(table.back().name.c_str(), entry.name.c_str()) > 0)
            fail(where + "the signal table is not sorted: " + entry.name + " comes after " +
                 table.back().name);
        table.push_back(entry);
    }
    if (table.empty()) fail(path_text(path) + ": the signal table has no signals");
    return table;
}

// The variant of `part` from the folder: `<part>.chip<c>.rbt` for chip c
// where there is one, else `<part>.rbt`, and `<part>.signals`.
Variant from_folder(const std::filesystem::path& folder, const std::string& design,
                    const KivPart& part) {
    const std::filesystem::path dir = folder / design;
    const std::string name = part.name;
    Variant variant;
    std::vector<char> shared;
    bool shared_read = false;
    for (int chip = 0; chip < 4; chip++) {
        const std::filesystem::path own = dir / (name + ".chip" + std::to_string(chip) + ".rbt");
        std::vector<std::string> lines;
        if (read_lines(own, lines)) {
            variant.bits[chip] = read_raw_bits(own, lines, part);
            continue;
        }
        if (!shared_read) {
            const std::filesystem::path common = dir / (name + ".rbt");
            if (!read_lines(common, lines))
                fail("no raw-bits file for chip " + std::to_string(chip) + " of the " + name +
                     ": neither " + path_text(own) + " nor " + path_text(common) + " exists");
            shared = read_raw_bits(common, lines, part);
            shared_read = true;
        }
        variant.bits[chip] = shared;
    }
    variant.signals = read_signal_table(dir / (name + ".signals"));
    return variant;
}

// Writes `text` to `path` through a file of its own beside it, moved into
// place when complete.
void write_file(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".new";
    FILE* out = std::fopen(temporary.string().c_str(), "wb");
    if (!out) fail(path_text(temporary) + ": cannot create: " + std::strerror(errno));
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    std::error_code moved;
    if (written) std::filesystem::rename(temporary, path, moved);
    if (!written || moved) {
        std::remove(temporary.string().c_str());
        fail(path_text(path) +
             ": cannot write: " + (written ? moved.message() : std::string(std::strerror(error))));
    }
}

// Writes the stand-ins as a configuration folder, one raw-bits file for the
// four chips of each part.
void write_stand_ins(const std::filesystem::path& folder) {
    for (const char* design : {"dramtest", "sram_writer", "sram_feeder"}) {
        const std::filesystem::path dir = folder / design;
        std::error_code made;
        std::filesystem::create_directories(dir, made);
        if (made) fail(path_text(dir) + ": cannot create: " + made.message());
        for (int n = 0; n < CHAIN_LENGTH; n++) {
            const KivPart& part = kiv_parts[n];
            const Variant variant = stand_in(design, part);
            std::string rbt = std::string("Xilinx ASCII Bitstream\nCreated by gen_chains\n") +
                              "Design name:\t" + design + "\nArchitecture:\txc4000\nPart:\t" +
                              part.name + "\nBits:\t" + std::to_string(part.config_bits) + "\n";
            const std::vector<char>& bits = variant.bits[0];
            for (size_t e = 0; e < bits.size(); e++) {
                rbt += bits[e] ? '1' : '0';
                if (e % 32 == 31 || e + 1 == bits.size()) rbt += '\n';
            }
            write_file(dir / (std::string(part.name) + ".rbt"), rbt);
            std::string table;
            for (const Entry& entry : variant.signals)
                table += entry.name + " " + std::to_string(entry.location[0]) + " " +
                         std::to_string(entry.location[1]) + "\n";
            write_file(dir / (std::string(part.name) + ".signals"), table);
        }
    }
}

// ---------------------------------------------------------------- the chain

std::vector<unsigned char> data_block(const Variant& variant, const KivPart& v) {
    // One 4-bit element per bit, two elements per byte, low nibble first.
    std::vector<unsigned char> raw((v.config_bits + 1) / 2);
    for (int e = 0; e < v.config_bits; e++)
        for (int chip = 0; chip < 4; chip++)
            if (variant.bits[chip][e])
                raw[e / 2] |= static_cast<unsigned char>(1 << (chip + e % 2 * 4));
    uLongf length = compressBound(raw.size());
    std::vector<unsigned char> stream(length);
    if (compress2(stream.data(), &length, raw.data(), raw.size(), 9) != Z_OK)
        fail("compression failed");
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

// A C string literal of `text`.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void write_chain(const std::string& design, const std::vector<Variant>& variants,
                 const std::filesystem::path& output) {
    const bool tester = design == "dramtest";
    std::string out = "// Generated by gen_chains " + design +
                      ". Do not edit.\n#include \"configurations.h\"\n\nnamespace {\n";
    char text[256];
    std::vector<int> element_counts;
    // One variant per part, in the order of the parts table.
    for (int n = 0; n < CHAIN_LENGTH; n++) {
        const KivPart& v = kiv_parts[n];
        std::vector<unsigned char> block = data_block(variants[n], v);
        element_counts.push_back(static_cast<int>(block.size() * 2));
        out += "\nalignas(4) unsigned char data_" + std::to_string(n) + "[] = {";
        for (size_t i = 0; i < block.size(); i++) {
            std::snprintf(text, sizeof text, "%s0x%02x,", i % 16 ? " " : "\n    ", block[i]);
            out += text;
        }
        out += "\n};\n";
        if (tester)
            std::snprintf(text, sizeof text,
                          "const KivGeometry geometry_%d = {0, 0, 0, %d, %d, %d};\n", n, v.code,
                          v.rows, v.columns);
        else
            std::snprintf(text, sizeof text,
                          "const KivGeometry geometry_%d = {%d, %d, %d, %d, %d, %d};\n", n, v.code,
                          v.rows, v.columns, v.code, v.rows, v.columns);
        out += text;
        out += "const KivSignal signals_" + std::to_string(n) + "[] = {\n";
        for (const Entry& entry : variants[n].signals)
            out += "    {" + literal(entry.name) + ", {" + std::to_string(entry.location[0]) +
                   ", " + std::to_string(entry.location[1]) + "}, 0},\n";
        std::snprintf(text, sizeof text,
                      "};\nconst KivSignalTable signal_table_%d = {1, %zu, signals_%d, 0};\n", n,
                      variants[n].signals.size(), n);
        out += text;
    }
    out += "\n}  // namespace\n\nKivBitstream " + design + "_chain[CHAIN_LENGTH] = {\n";
    for (int n = 0; n < CHAIN_LENGTH; n++) {
        std::snprintf(text, sizeof text,
                      "    {{'B', 'r', 'o', 'n', 'd', 'e', 'l', ' '}, 5, 4, 2, %d, &geometry_%d,\n"
                      "     reinterpret_cast<uint32_t*>(data_%d), &signal_table_%d, %s, 0},\n",
                      element_counts[n], n, n, n,
                      n < CHAIN_LENGTH - 1 ? (design + "_chain + " + std::to_string(n + 1)).c_str()
                                           : "nullptr");
        out += text;
    }
    out += "};\n";
    write_file(output, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "-write-stand-ins") == 0) {
        write_stand_ins(argv[2]);
        return 0;
    }
    if ((argc != 3 && argc != 4) || design_signals(argv[1]).empty()) {
        std::fprintf(stderr,
                     "usage: gen_chains dramtest|sram_writer|sram_feeder output.cpp [folder]\n"
                     "       gen_chains -write-stand-ins folder\n");
        return 1;
    }
    const std::string design = argv[1];
    std::vector<Variant> variants;
    for (int n = 0; n < CHAIN_LENGTH; n++)
        variants.push_back(argc == 4 ? from_folder(argv[3], design, kiv_parts[n])
                                     : stand_in(design, kiv_parts[n]));
    write_chain(design, variants, argv[2]);
    return 0;
}
