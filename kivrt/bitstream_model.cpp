// Configuration bit layout of the simulated XC4000-class parts and the
// runtime operations that inspect and edit a configuration read from a
// raw-bits file. RBT.md describes the layout.
#include "bitstream_model.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "board_file.h"
#include "kivrt.h"
#include "out_of_memory.h"
#include "parts.h"

ConfigLayout config_layout(int rows, int columns, int bits) {
    ConfigLayout layout;
    layout.rows = rows;
    layout.columns = columns;
    layout.bits = bits;
    // Frame x holds CLB column x; the frames beyond the CLB columns hold
    // the routing and IOB configuration, which the model does not read.
    // At least eight postamble bits follow the last frame.
    layout.frame_data = 2 * LUT_FIELD_BITS * rows;
    layout.frames = (bits - HEADER_BITS - 8) / (layout.frame_data + FRAME_OVERHEAD);
    return layout;
}

int frame_start(const ConfigLayout& layout, int f) {
    return HEADER_BITS + f * (layout.frame_data + FRAME_OVERHEAD);
}

int lut_field(const ConfigLayout& layout, int x, int y, int lut) {
    if (x < 0 || x >= layout.columns || y < 0 || y >= layout.rows) return -1;
    if (lut != KIV_LUT_F && lut != KIV_LUT_G) return -1;
    return frame_start(layout, x) + 1 + (2 * y + (lut - KIV_LUT_F)) * LUT_FIELD_BITS;
}

uint32_t get_field(const uint32_t* words, int e, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i++) value |= static_cast<uint32_t>(get_bit(words, e + i)) << i;
    return value;
}

void set_field(uint32_t* words, int e, int count, uint32_t value) {
    for (int i = 0; i < count; i++) set_bit(words, e + i, (value >> i) & 1);
}

uint32_t read_length_count(const uint32_t* words) {
    uint32_t count = 0;
    for (int i = 0; i < LENGTH_COUNT_BITS; i++)
        count = count << 1 | get_bit(words, LENGTH_COUNT_FIRST + i);
    return count;
}

void write_header(const ConfigLayout& layout, uint32_t* words, uint32_t length_count) {
    for (int e = 0; e < 8; e++) set_bit(words, e, 1);
    set_field(words, 8, 4, 0x4);  // start code 0010, first bit first
    for (int i = 0; i < LENGTH_COUNT_BITS; i++)
        set_bit(words, LENGTH_COUNT_FIRST + i, (length_count >> (LENGTH_COUNT_BITS - 1 - i)) & 1);
    set_field(words, 36, 4, 0xf);
    for (int f = 0; f < layout.frames; f++) set_bit(words, frame_start(layout, f), 0);
    for (int e = frame_start(layout, layout.frames); e < layout.bits; e++) set_bit(words, e, 1);
}

// CRC-4 (x^4 + x + 1) over the start bit and the data bits of the frame,
// first bit first. A frame is thousands of bits and every patch checks
// every frame twice, so the bits go through the register eight at a time:
// crc_table.after[reg][byte] is the register after the eight bits of `byte`,
// least significant (first) bit first.
namespace {

unsigned crc_step(unsigned reg, unsigned bit) {
    unsigned feedback = ((reg >> 3) ^ bit) & 1;
    reg = (reg << 1) & 0xf;
    return feedback ? reg ^ 0x3 : reg;
}

struct CrcTable {
    unsigned char after[16][256];
    CrcTable() {
        for (unsigned reg = 0; reg < 16; reg++)
            for (unsigned byte = 0; byte < 256; byte++) {
                unsigned r = reg;
                for (int i = 0; i < 8; i++) r = crc_step(r, (byte >> i) & 1);
                after[reg][byte] = static_cast<unsigned char>(r);
            }
    }
};
const CrcTable crc_table;

}  // namespace

unsigned frame_check(const ConfigLayout& layout, const uint32_t* words, int f) {
    unsigned reg = 0;
    int e = frame_start(layout, f);
    const int end = e + layout.frame_data + 1;
    for (; end - e >= 8; e += 8) {
        // Bits e to e + 7, which may reach into the next word (inside the
        // frame, so that word exists).
        uint64_t pair = words[e / 32];
        if (e % 32 > 24) pair |= static_cast<uint64_t>(words[e / 32 + 1]) << 32;
        reg = crc_table.after[reg][(pair >> (e % 32)) & 0xff];
    }
    for (; e < end; e++) reg = crc_step(reg, get_bit(words, e));
    return reg;
}

// The check field follows the data bits, most significant bit first.
static int check_field(const ConfigLayout& layout, int f) {
    return frame_start(layout, f) + 1 + layout.frame_data;
}

static unsigned stored_check(const ConfigLayout& layout, const uint32_t* words, int f) {
    unsigned value = 0;
    for (int i = 0; i < FRAME_CHECK_BITS; i++)
        value = value << 1 | get_bit(words, check_field(layout, f) + i);
    return value;
}

int count_bad_check_fields(const ConfigLayout& layout, const uint32_t* words) {
    int bad = 0;
    for (int f = 0; f < layout.frames; f++)
        if (stored_check(layout, words, f) != frame_check(layout, words, f)) bad++;
    return bad;
}

int fix_check_fields(const ConfigLayout& layout, uint32_t* words) {
    int bad = 0;
    for (int f = 0; f < layout.frames; f++) {
        unsigned check = frame_check(layout, words, f);
        if (stored_check(layout, words, f) == check) continue;
        bad++;
        for (int i = 0; i < FRAME_CHECK_BITS; i++)
            set_bit(words, check_field(layout, f) + i, (check >> (FRAME_CHECK_BITS - 1 - i)) & 1);
    }
    return bad;
}

unsigned wired_address(unsigned address, uint16_t code) {
    for (int n = 0; n <= 3; n++) {
        int m = n - ((code >> (4 * n)) & 0xf);
        if (((address >> n) ^ (address >> m)) & 1) address ^= (1u << n) | (1u << m);
    }
    return address;
}

bool get_wiring(const uint32_t* words, int field, uint16_t& code) {
    uint32_t wiring = get_field(words, field + LUT_WIRING, 5);
    uint32_t d1 = wiring & 1, d2 = (wiring >> 1) & 3, d3 = (wiring >> 3) & 3;
    code = static_cast<uint16_t>(d3 << 12 | d2 << 8 | d1 << 4);
    return d2 <= 2;
}

void set_wiring(uint32_t* words, int field, uint16_t code) {
    uint32_t d1 = (code >> 4) & 1, d2 = (code >> 8) & 3, d3 = (code >> 12) & 3;
    set_field(words, field + LUT_WIRING, 5, d3 << 3 | d2 << 1 | d1);
}

bool read_through_wiring(const uint32_t* words, int field, uint16_t& value) {
    uint16_t code;
    if (!get_wiring(words, field, code)) return false;
    uint32_t table = get_field(words, field + LUT_TABLE, 16);
    value = 0;
    for (unsigned a = 0; a < 16; a++)
        if (table >> wired_address(a, code) & 1) value |= 1u << a;
    return true;
}

unsigned crc8(const unsigned char* bytes, int length) {
    unsigned crc = 0;
    for (int i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return crc;
}

// ---------------------------------------------------------------- runtime

// The layout of a descriptor's bit array, or false when the descriptor
// holds no 1-bit configuration of a known geometry.
static bool descriptor_layout(const KivBitstream* bits, ConfigLayout& layout) {
    if (!bits || !bits->data || !bits->geometry || bits->element_width != 0) return false;
    if (bits->geometry->rows <= 0 || bits->geometry->columns <= 0) return false;
    layout = config_layout(bits->geometry->rows, bits->geometry->columns, bits->element_count);
    return layout.frames >= layout.columns;
}

static int descriptor_lut_field(const KivBitstream* bits, int x, int y, int lut) {
    ConfigLayout layout;
    if (!descriptor_layout(bits, layout)) return -1;
    return lut_field(layout, x, y, lut);
}

extern "C" int KivStateIsRAM(int x, int y, int lut, int, KivBitstream* bits) {
    int field = descriptor_lut_field(bits, x, y, lut);
    return field >= 0 && get_bit(bits->data, field + LUT_RAM);
}

extern "C" int KivStateLUT(int x, int y, int lut, int, KivBitstream* bits) {
    int field = descriptor_lut_field(bits, x, y, lut);
    return field >= 0 ? static_cast<int>(get_field(bits->data, field + LUT_TABLE, 16)) : 0;
}

extern "C" void KivStateSetLUT(int value, int x, int y, int lut, int, KivBitstream* bits) {
    int field = descriptor_lut_field(bits, x, y, lut);
    if (field >= 0)
        set_field(bits->data, field + LUT_TABLE, 16, static_cast<uint32_t>(value) & 0xffff);
}

extern "C" int KivStateFixCRC(KivBitstream* bits) {
    ConfigLayout layout;
    if (!descriptor_layout(bits, layout)) return 1;
    return fix_check_fields(layout, bits->data) != 0;
}

extern "C" int BrondelRomCRC(int length, const unsigned char* bytes) {
    return static_cast<int>(crc8(bytes, length));
}

// ---------------------------------------------------------------- raw-bits files

namespace {

// What the runtime allocates for the requests it fills; kept until the
// process ends. Lists, as they take no memory before the first request (a
// deque would, when the library is loaded, where running out of it could
// not be reported).
std::list<KivGeometry> request_geometries;
std::list<std::vector<uint32_t>> request_data;

[[noreturn]] void rbt_fail(const char* path, int line, const std::string& problem) {
    if (line > 0)
        fprintf(stderr, "kivrt: raw-bits file %s, line %d: %s\n", path, line,
                printable(problem).c_str());
    else
        fprintf(stderr, "kivrt: raw-bits file %s: %s\n", path, printable(problem).c_str());
    exit(1);
}

// The part a header names: the longest known part name (with or without
// its "XC") that starts the text, letter case ignored.
const KivPart* rbt_part(const std::string& text) {
    const KivPart* found = nullptr;
    size_t found_length = 0;
    for (int i = 0; i < kiv_part_count; i++) {
        const char* name = kiv_parts[i].name;
        for (const char* candidate : {name, strncasecmp(name, "XC", 2) == 0 ? name + 2 : name}) {
            size_t length = strlen(candidate);
            if (text.size() >= length && strncasecmp(text.c_str(), candidate, length) == 0 &&
                length > found_length) {
                found = &kiv_parts[i];
                found_length = length;
            }
        }
    }
    return found;
}

bool is_bit_line(const std::string& line) {
    return !line.empty() && line.find_first_not_of("01") == std::string::npos;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The longest line of a raw-bits file, without its line end: a bit line
// holding every bit of the part with the most configuration bits. A header
// line has no more.
size_t longest_rbt_line() {
    size_t longest = 0;
    for (int i = 0; i < kiv_part_count; i++)
        longest = std::max(longest, static_cast<size_t>(kiv_parts[i].config_bits));
    return longest;
}

// Reads the next line of `in` into `line`, without its line end (a line
// feed, or a carriage return and a line feed). A line longer than any
// raw-bits file holds is refused as soon as that much of it is read, so that
// a file without line ends (/dev/zero) cannot fill the memory. False at the
// end of the file or on a read error (in.bad()).
bool read_rbt_line(std::istream& in, const char* path, int line_number, std::string& line) {
    const size_t longest = longest_rbt_line();
    line.clear();
    bool too_long = false;
    for (;;) {
        char chunk[4096];
        in.getline(chunk, sizeof chunk);
        // A full chunk before the line feed sets failbit alone; gcount
        // counts the line feed, when there was one.
        bool full = in.fail() && !in.eof() && !in.bad();
        bool line_feed = !in.fail() && !in.eof();
        line.append(chunk, static_cast<size_t>(in.gcount()) - (line_feed ? 1 : 0));
        // The longest line and a carriage return.
        too_long = line.size() > longest + 1;
        if (!full || too_long) break;
        in.clear();
    }
    if (!too_long) {
        if (in.bad() || (in.fail() && line.empty())) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        too_long = line.size() > longest;
    }
    if (too_long)
        rbt_fail(path, line_number,
                 "longer than " + std::to_string(longest) +
                     " characters, the most that a line of a raw-bits file holds");
    return true;
}

int read_rbt_file(const char* path, KivBitstream* request) {
    std::ifstream in(path);
    if (!in) rbt_fail(path, 0, std::string("cannot open: ") + strerror(errno));
    const KivPart* part = nullptr;
    long long declared_bits = -1;  // long has only 32 bits on Windows
    std::vector<uint32_t> words;
    long long bits = 0;
    int line_number = 0;
    std::string line;
    while (read_rbt_line(in, path, line_number + 1, line)) {
        line_number++;
        // The header ends at the first line that starts with a bit.
        if (bits == 0 && (line.empty() || (line[0] != '0' && line[0] != '1'))) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = trimmed(line.substr(0, colon));
            std::string value = trimmed(line.substr(colon + 1));
            if (key == "Part") {
                part = rbt_part(value);
                if (!part) rbt_fail(path, line_number, "unknown part '" + value + "'");
            } else if (key == "Bits") {
                char* end;
                errno = 0;
                declared_bits = strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end || declared_bits <= 0)
                    rbt_fail(path, line_number,
                             "bit count '" + value + "' is not a positive number");
                if (errno == ERANGE)
                    rbt_fail(path, line_number, "bit count '" + value + "' is too large");
            }
            continue;
        }
        if (line.empty()) continue;
        if (!is_bit_line(line)) rbt_fail(path, line_number, "a bit line may hold only '0' and '1'");
        if (!part) rbt_fail(path, line_number, "bits before the header named the part");
        if (declared_bits < 0)
            rbt_fail(path, line_number, "bits before the header gave the bit count");
        if (bits + static_cast<long long>(line.size()) > declared_bits)
            rbt_fail(path, line_number,
                     "more bits than the " + std::to_string(declared_bits) + " declared");
        words.resize((bits + line.size() + 31) / 32);
        for (char c : line) {
            if (c == '1') words[bits / 32] |= 1u << (bits % 32);
            bits++;
        }
    }
    if (in.bad()) rbt_fail(path, 0, std::string("read error: ") + strerror(errno));
    if (!part) rbt_fail(path, 0, "no 'Part:' line names the part");
    if (declared_bits < 0) rbt_fail(path, 0, "no 'Bits:' line gives the bit count");
    if (declared_bits != part->config_bits)
        rbt_fail(path, 0,
                 "the " + std::string(part->name) + " has " + std::to_string(part->config_bits) +
                     " configuration bits, not " + std::to_string(declared_bits));
    if (bits != declared_bits)
        rbt_fail(path, 0,
                 "holds " + std::to_string(bits) + " bits, not the " +
                     std::to_string(declared_bits) + " declared");

    request_geometries.push_back(
        {part->code, part->rows, part->columns, part->code, part->rows, part->columns});
    request_data.push_back(std::move(words));
    request->element_width = 0;
    request->element_count = static_cast<int32_t>(bits);
    request->geometry = &request_geometries.back();
    request->data = request_data.back().data();
    return 0;
}

}  // namespace

extern "C" int KivReadRbtFile(const char* path, KivBitstream* request, int, int, int) {
    return sim_guard([&] { return read_rbt_file(path, request); });
}
