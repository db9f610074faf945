/*
 * Builds configuration bit arrays with pseudo-random filler logic and up to two information blocks
 * held in lookup tables, and renders such an array as raw-bits text. build_fw_image works in
 * layers over one word array: frame data, ordinary LUTs, blocks, header, then check fields. The
 * order matters, because later layers overwrite bits of earlier ones. The filler depends on the
 * seed alone, so a seed reproduces its image.
 */
#include "fwimage.h"

#include "bitstream_model.h"
#include "kivrt.h"
#include "patch_info.h"

namespace {

// A small deterministic generator for the filler bits.
struct Filler {
    uint64_t state;
    explicit Filler(unsigned seed) : state(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint32_t next() {
        // The low bits of a generator modulo 2^64 repeat after short periods, and callers use & 1
        // and % 8, so the upper 31 bits are returned.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// The codes in enumeration order, for random wiring of filler LUTs.
uint16_t code_number(unsigned n) {
    // Counts steps from code 0 modulo 24, the number of orders of four inputs: n = 25 gives the
    // same code as n = 1.
    uint16_t code = 0;
    for (unsigned i = 0; i < n % 24; i++) next_permutation(code);
    return code;
}

// Stores `logical` in LUT field `field` so that reading it through `code`
// gives `logical`, and makes it an information RAM.
void set_info_lut(uint32_t* words, int field, uint16_t logical, uint16_t code) {
    uint16_t table = 0;
    for (unsigned a = 0; a < 16; a++)
        if (logical >> a & 1) table |= 1u << wired_address(a, code);
    set_field(words, field + LUT_TABLE, 16, table);
    set_bit(words, field + LUT_RAM, 1);
    set_wiring(words, field, code);
    set_bit(words, field + LUT_WINDOW, 1);
}

void put_block(const FwImageOptions& options, const ConfigLayout& layout, uint32_t* words, int x,
               int y) {
    uint16_t plane[8];
    uint16_t code[8] = {};
    if (options.permuted) {
        // Slot m in plane m, 3 bits of the value each.
        uint32_t value = options.board[1] | options.version[0] << 8 | options.version[1] << 16;
        for (int m = 0; m < 8; m++) {
            // Slots can straddle bytes: slot 2 takes bits 6 to 8 of the value, the top two of
            // board[1] and the lowest of version[0].
            plane[m] = info_pattern[8 * m + ((value >> (3 * m)) & 7)];
            code[m] = options.wiring[m];
        }
    } else {
        unsigned char block[16] = {options.board[0], options.board[1], options.version[0],
                                   options.version[1]};
        // The check byte covers the 15 bytes before it; bad_check flips its lowest bit, so it no
        // longer matches.
        block[15] = static_cast<unsigned char>(crc8(block, 15) ^ (options.bad_check ? 1 : 0));
        // Bit j of plane b is bit b of byte j: a first byte of 0x03 sets bit 0 in planes 0 and 1.
        for (int b = 0; b < 8; b++) {
            plane[b] = 0;
            for (int j = 0; j < 16; j++) plane[b] |= ((block[j] >> b) & 1) << j;
        }
    }
    // Plane 7 goes to the F LUT at y, plane 6 to the G LUT there, and so on to plane 0 in G at y +
    // 3, so a block occupies four rows.
    for (int p = 0; p < 8; p++)
        set_info_lut(words, lut_field(layout, x, y + p / 2, KIV_LUT_F + p % 2), plane[7 - p],
                     code[7 - p]);
}

}  // namespace

std::vector<uint32_t> build_fw_image(const FwImageOptions& options) {
    ConfigLayout layout = config_layout(options.rows, options.columns, options.bits);
    std::vector<uint32_t> words((options.bits + 31) / 32);
    Filler filler(options.seed);
    for (int f = 0; f < layout.frames; f++)
        for (int e = frame_start(layout, f) + 1; e <= frame_start(layout, f) + layout.frame_data;
             e++)
            set_bit(words.data(), e, filler.next() & 1);
    // Ordinary logic: random tables and wiring, one LUT in eight a RAM.
    for (int x = 0; x < layout.columns; x++)
        for (int y = 0; y < layout.rows; y++)
            for (int lut = KIV_LUT_F; lut <= KIV_LUT_G; lut++) {
                int field = lut_field(layout, x, y, lut);
                set_field(words.data(), field + LUT_TABLE, 16, filler.next() & 0xffff);
                set_bit(words.data(), field + LUT_RAM, filler.next() % 8 == 0);
                set_wiring(words.data(), field, code_number(filler.next()));
                // Only set_info_lut sets this bit, so filler RAMs stay distinct from information
                // RAMs.
                set_bit(words.data(), field + LUT_WINDOW, 0);
            }
    if (options.block) put_block(options, layout, words.data(), options.x, options.y);
    if (options.second)
        put_block(options, layout, words.data(), options.second_x, options.second_y);
    write_header(layout, words.data(),
                 options.length_count < 0 ? options.bits : options.length_count);
    fix_check_fields(layout, words.data());
    // The damage comes after fix_check_fields, so that the check fields are not computed again
    // over it.
    if (options.bad_frames) {
        // Flip a check bit of the frame that holds the block's column.
        int f = options.block ? options.x : 0;
        int e = frame_start(layout, f) + 1 + layout.frame_data;
        set_bit(words.data(), e, !get_bit(words.data(), e));
    }
    return words;
}

std::string rbt_text(const std::vector<uint32_t>& words, int bits, const std::string& part_name) {
    std::string text =
        "Xilinx ASCII Bitstream\n"
        "Created by mkfwimage\n"
        "Design name:\tpcifw\n"
        "Architecture:\txc4000\n"
        "Part:\t" +
        part_name +
        "\n"
        "Bits:\t" +
        std::to_string(bits) + "\n";
    text.reserve(text.size() + bits + bits / 32 + 1);
    for (int e = 0; e < bits; e++) {
        text += get_bit(words.data(), e) ? '1' : '0';
        // The second test ends a short last line: 70 bits give lines of 32, 32 and 6.
        if (e % 32 == 31 || e == bits - 1) text += '\n';
    }
    return text;
}
