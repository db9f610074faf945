// Loading a configuration chain into the user FPGAs: every descriptor of the
// chain is checked, the variant for the board's part is chosen, its data
// block and signal table are checked in full (the compressed stream is
// inflated), and the design that its signal table names starts running.
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim.h"

namespace {

// Longest chain accepted; a longer one is taken for a loop.
const int MAX_VARIANTS = 64;

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: 10 27 00 00 (hex) gives 0x2710, or 10000. The casts keep the top byte from being shifted
// into the sign bit of an int.
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string format(const char* fmt, ...) SIM_PRINTF(1, 2);
// Text beyond 255 characters is cut off. The variant prefix that select_variant adds is joined
// afterwards and does not count towards that limit.
std::string format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Returns an empty string when the block is sound, otherwise the first problem found. The block is
// a zero byte, the bit count in bytes 1 to 4, the stream length in bytes 5 to 8, the compressed
// stream from byte 9, then zero padding up to a 4-byte boundary.
std::string check_data(const KivBitstream& bits, const KivPart& part) {
    // The block counted in 4-bit elements: a whole number of 32-bit words.
    if (bits.element_count < 18 || bits.element_count % 8 != 0)
        return format("element count %d is no whole number of words of a data block",
                      bits.element_count);
    // Two elements make a byte. The smallest count that passes the check above is 24, or 12 bytes,
    // so the nine header bytes can be read and length - 9 below cannot wrap.
    const uint32_t length = static_cast<uint32_t>(bits.element_count) / 2;
    const unsigned char* block = reinterpret_cast<const unsigned char*>(bits.data);
    if (block[0] != 0) return format("data block: leading byte is %d, not 0", block[0]);
    const uint32_t bit_count = le32(block + 1);
    if (bit_count != static_cast<uint32_t>(part.config_bits))
        return format("data block: bit count %u, but the %s has %d configuration bits", bit_count,
                      part.name, part.config_bits);
    const uint32_t stream = le32(block + 5);
    // Comparing against length - 9 avoids computing 9 + stream, which could wrap for a huge stream
    // value and slip past the check.
    if (stream > length - 9)
        return format("data block: compressed stream of %u bytes runs past the block of %u bytes",
                      stream, length);
    // Rounds up to whole 4-byte words: a stream of 100 bytes gives 109, padded to 112, while 103
    // bytes give exactly 112 and need no padding.
    const uint32_t padded = (9 + stream + 3) / 4 * 4;
    if (padded != length)
        return format("element count %d does not match the padded block of %u bytes",
                      bits.element_count, padded);
    for (uint32_t i = 9 + stream; i < length; i++)
        if (block[i] != 0) return format("data block: padding byte %u is not 0", i);

    // One 4-bit element (one bit for each of the four chips) per
    // configuration bit.
    const size_t expected = (static_cast<size_t>(bit_count) * 4 + 7) / 8;
    // The spare byte exposes a stream that is too long. With 1000 configuration bits, 500 bytes
    // are expected and 501 are offered: a stream of 501 ends normally but fails the size check
    // below, and a longer one fills the buffer without ending.
    std::vector<unsigned char> out(expected + 1);
    // Zeroing leaves the allocation hooks null, which makes zlib use its default allocator.
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return "data block: cannot start inflating";
    z.next_in = const_cast<unsigned char*>(block + 9);
    z.avail_in = stream;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    const uInt left = z.avail_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        // Z_BUF_ERROR has two causes here: a full output buffer means too much data, while room
        // left over means the input ran out before the stream's end.
        if (status == Z_BUF_ERROR && produced == out.size())
            return format(
                "data block: stream holds more than the %zu bytes of %u configuration bits",
                expected, bit_count);
        return format("data block: corrupt compressed stream (%s)", z.msg ? z.msg : "truncated");
    }
    if (left != 0)
        return format("data block: %u bytes after the end of the compressed stream", left);
    if (produced != expected)
        return format("data block: stream holds %zu bytes, %u configuration bits need %zu",
                      produced, bit_count, expected);
    return "";
}

// Dereferences signal_table unchecked, so check_descriptor must have accepted the descriptor
// first.
std::string check_signals(const KivBitstream& bits, const KivPart& part) {
    const KivSignalTable& table = *bits.signal_table;
    if (table.one != 1) return format("signal table: first word is %d, not 1", table.one);
    if (table.zero != 0) return format("signal table: last word is %d, not 0", table.zero);
    if (table.count < 1 || !table.entries) return "signal table: no entries";
    for (int i = 0; i < table.count; i++) {
        const KivSignal& signal = table.entries[i];
        if (!signal.name) return format("signal table: entry %d has no name", i);
        if (signal.zero != 0)
            return format("signal table: entry %d (%s): last word is not 0", i, signal.name);
        // The first coordinate selects a chip, 0 to 3 for the accepted chip count of 4; the second
        // is a bit position within that chip's configuration.
        if (signal.location[0] < 0 || signal.location[0] >= bits.chip_count ||
            signal.location[1] < 0 || signal.location[1] >= part.config_bits)
            return format("signal table: entry %d (%s) lies outside the configuration", i,
                          signal.name);
        // Names must ascend in strcmp order; equal neighbours pass. The previous name is known to
        // be non-null because its own pass through the loop checked it.
        if (i > 0 && std::strcmp(table.entries[i - 1].name, signal.name) > 0)
            return format("signal table: entry %d (%s) is out of order", i, signal.name);
    }
    return "";
}

}  // namespace

// Checks the descriptor's own words and pointers without reading the data block or signal table.
// Each pointer is tested before anything relies on it.
std::string check_descriptor(const KivBitstream& bits) {
    if (std::memcmp(bits.board_type, "Brondel ", 8) != 0) return "board type is not \"Brondel \"";
    if (bits.format != 5) return format("format word is %d, not 5", bits.format);
    if (bits.chip_count != 4) return format("chip count is %d, not 4", bits.chip_count);
    // The width is a power of two: exponent 2 means 4-bit elements, which is what check_data
    // assumes when it halves the element count.
    if (bits.element_width != 2)
        return format("element width exponent is %d, not 2", bits.element_width);
    if (bits.reserved != 0) return "reserved word is not 0";
    if (!bits.geometry) return "no geometry";
    const KivGeometry& g = *bits.geometry;
    if (!kiv_part_by_geometry(g.chain_part_code, g.chain_rows, g.chain_columns))
        return format("geometry: no part with code %d and %d x %d CLBs", g.chain_part_code,
                      g.chain_rows, g.chain_columns);
    bool zero = g.part_code == 0 && g.rows == 0 && g.columns == 0;
    bool same =
        g.part_code == g.chain_part_code && g.rows == g.chain_rows && g.columns == g.chain_columns;
    if (!zero && !same) return "geometry: the first three words are neither 0 nor the part";
    if (!bits.data) return "no data";
    if (!bits.signal_table) return "no signal table";
    return "";
}

std::string check_contents(const KivBitstream& bits, const KivPart& part) {
    std::string error = check_data(bits, part);
    if (error.empty()) error = check_signals(bits, part);
    return error;
}

// Returns the first variant that fits the part, or null with the reason in error. The walk goes on
// after a fit, so a bad descriptor later in the chain still rejects the whole chain; the contents
// of variants that are not chosen stay unchecked.
const KivBitstream* select_variant(const KivBitstream* chain, const KivPart& part,
                                   std::string& error) {
    if (!chain) {
        error = "no configuration given";
        return nullptr;
    }
    const KivBitstream* fit = nullptr;
    int variant = 0;
    for (const KivBitstream* bits = chain; bits; bits = bits->next) {
        // The 64th variant is still accepted and the 65th refused, which also ends the walk when
        // next pointers form a cycle.
        if (++variant > MAX_VARIANTS) {
            error = format("the chain has more than %d variants", MAX_VARIANTS);
            return nullptr;
        }
        error = check_descriptor(*bits);
        if (!error.empty()) {
            error = format("variant %d: ", variant) + error;
            return nullptr;
        }
        const KivGeometry& g = *bits->geometry;
        // Parts are compared by address, so part must be the very object that kiv_part_by_geometry
        // returns; an equal copy would not match.
        if (!fit &&
            kiv_part_by_geometry(g.chain_part_code, g.chain_rows, g.chain_columns) == &part) {
            error = check_contents(*bits, part);
            if (!error.empty()) {
                error = format("variant %d (%s): ", variant, part.name) + error;
                return nullptr;
            }
            fit = bits;
        }
    }
    if (!fit) error = format("no variant for the board's %s user FPGAs", part.name);
    return fit;
}

// Loads the configuration chain into the board's user FPGAs.
static int download(SimBoard& board, KivBitstream* chain) {
    // Configuring starts by clearing the user FPGAs.
    board.design.reset();
    board.design_kind = nullptr;
    std::string error;
    // The old design is already gone at this point, so a rejected chain leaves the board without
    // one.
    const KivBitstream* bits = select_variant(chain, *board.config.user_part, error);
    if (!bits) {
        std::fprintf(stderr, "kivrt: configuration not loaded: %s\n", error.c_str());
        return -1;
    }
    board.design_kind = recognise_design(bits->signal_table);
    if (!board.design_kind) {
        std::fprintf(
            stderr,
            "kivrt: the configuration's design is unknown to the simulator; its registers read all ones\n");
        // An unrecognised design still counts as a successful load, although board.design stays
        // empty.
        return 0;
    }
    board.design = board.design_kind->make();
    return 0;
}

// The timeout is accepted and not needed: configuring takes no time.
int KivDownloadBitstream(KivHandle handle, KivBitstream* chain, double timeout) {
    (void)timeout;
    return sim_guard([&] { return download(sim_board(handle), chain); });
}
