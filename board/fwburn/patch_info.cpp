// Finding, checking and rewriting the firmware information block.
//
// The block's 16 bytes live in eight LUT-RAMs of a column of four CLBs:
// reading position p (0 to 7) is the F (even p) or G (odd p) function
// generator of CLB (x, y + p / 2), and plane b is the LUT at reading
// position 7 - b. Older firmware stores bit plane b of the block in plane b;
// newer firmware stores a 24-bit version value, three bits per LUT, as
// functions whose inputs the placement tools may have permuted.
#include "patch_info.h"

#include <cstdio>

// Finds the one information block in a firmware bit array, builds a new block from the board's
// current one, and writes it into the same eight LUTs. check_bit_array has to pass first, because
// the other functions use the data and geometry pointers unchecked. patch_info then raises a small
// length count, and search fills an InfoMatch that carries the location, LUT order and input
// permutations to the final write. canonize recognises permuted LUTs during the search, and
// unpermute_lut shapes the new contents. The array is edited in place, so the length count may
// already differ when patch_info returns 1.
uint32_t bitstream_get(const KivBitstream* bits, int e) {
    int width = 1 << bits->element_width;
    // Element 0 sits in the lowest bits of word 0. With element_width 2 a word holds eight 4-bit
    // elements, so element 13 is bits 20 to 23 of word 1. An element_width above 5 would make
    // per_word 0 and the next division invalid.
    int per_word = 32 / width;
    uint32_t word = bits->data[e / per_word];
    // Shifting a 32-bit value by 32 is undefined, so an element that fills the word gets its mask
    // directly.
    uint32_t mask = width == 32 ? 0xffffffffu : (1u << width) - 1;
    return (word >> (e % per_word * width)) & mask;
}

// Bits of the element outside `mask` keep their value. The mask is not cut to the element's width,
// so a wider one would reach into the neighbouring elements.
void bitstream_set(KivBitstream* bits, int e, int on, uint32_t mask) {
    int width = 1 << bits->element_width;
    int per_word = 32 / width;
    uint32_t shifted = mask << (e % per_word * width);
    if (on)
        bits->data[e / per_word] |= shifted;
    else
        bits->data[e / per_word] &= ~shifted;
}

static unsigned swap_bits(unsigned a, int i, int j) {
    // Two equal bits need no swap; two different bits are swapped by flipping both.
    if (((a >> i) ^ (a >> j)) & 1) a ^= (1u << i) | (1u << j);
    return a;
}

static unsigned permute_address(unsigned a, uint16_t code) {
    // The swaps do not commute, so their order is part of what a code means. Code 0x0210 first
    // swaps bits 2 and 0, then bits 1 and 0, which takes address 1 to 4 and address 2 to 1.
    for (int n = 3; n >= 0; n--) a = swap_bits(a, n, n - ((code >> (4 * n)) & 0xf));
    return a;
}

// Each swap is its own inverse, so running the same swaps from digit 0 up to digit 3 undoes
// permute_address. With code 0x0210, address 4 goes back to 1.
static unsigned unpermute_address(unsigned a, uint16_t code) {
    for (int n = 0; n <= 3; n++) a = swap_bits(a, n, n - ((code >> (4 * n)) & 0xf));
    return a;
}

uint16_t permute_lut(uint16_t table, uint16_t code) {
    uint16_t result = 0;
    for (unsigned a = 0; a < 16; a++)
        if (table >> a & 1) result |= 1u << permute_address(a, code);
    return result;
}

uint16_t unpermute_lut(uint16_t table, uint16_t code) {
    uint16_t result = 0;
    for (unsigned a = 0; a < 16; a++)
        if (table >> a & 1) result |= 1u << unpermute_address(a, code);
    return result;
}

// Counts in mixed radix: digit i runs from 0 to i and digit 1 changes fastest, which gives 2 * 3 *
// 4 = 24 codes from 0x0000. Digit 0 stays 0. After the last code the argument is left unchanged.
bool next_permutation(uint16_t& code) {
    for (int i = 1; i <= 3; i++) {
        unsigned digit = (code >> (4 * i)) & 0xf;
        if (digit < static_cast<unsigned>(i)) {
            // Shifting down and up again clears the digits below i, which have all reached their
            // maximum: 0x0010 becomes 0x0100, and 0x0210 becomes 0x1000.
            code = static_cast<uint16_t>(((code >> (4 * i)) + 1) << (4 * i));
            return true;
        }
    }
    return false;
}

uint16_t canonize(uint16_t table, uint16_t& code) {
    uint16_t best = table;
    code = 0x0000;
    uint16_t c = 0x0000;
    do {
        uint16_t u = permute_lut(table, c);
        // The strict comparison keeps the earliest code among equal tables, so a table that is
        // already the smallest gets code 0x0000.
        if (u < best) {
            best = u;
            code = c;
        }
    } while (next_permutation(c));
    return best;
}

// The index carries the meaning, so the order must not change. An entry can only be matched if it
// is the smallest of its own input permutations, since it is compared with results of canonize.
const uint16_t info_pattern[64] = {
    0x06a0, 0x06b0, 0x0ae0, 0x0ad0, 0x06a1, 0x06b1, 0x0ae1, 0x0ad1, 0x0682, 0x0692, 0x06e2,
    0x06f2, 0x0683, 0x0693, 0x06e3, 0x06f3, 0x0284, 0x06b4, 0x02c4, 0x0ad4, 0x0285, 0x06b5,
    0x02c5, 0x0ad5, 0x0286, 0x06b6, 0x02c6, 0x0ad6, 0x0287, 0x06b7, 0x02c7, 0x0ad7, 0x0288,
    0x0298, 0x02c8, 0x0258, 0x0289, 0x0299, 0x02c9, 0x0259, 0x008a, 0x001a, 0x024a, 0x025a,
    0x008b, 0x001b, 0x024b, 0x025b, 0x002c, 0x029c, 0x026c, 0x025c, 0x002d, 0x029d, 0x026d,
    0x025d, 0x002e, 0x029e, 0x026e, 0x025e, 0x002f, 0x029f, 0x026f, 0x025f,
};

int fw_code(int version, int revision) {
    // Codes 2.1 and 2.2 both become 513, so patch_info accepts either for the other.
    if (version == 2 && revision == 2) revision = 1;
    return version * 256 + revision;
}

static const char* const serial_warning =
    "WARNING: Board does not have a valid serial number.\n"
    " On boards running firmware v1.9 and above, you\n"
    " can set the board serial number using the\n"
    " \"KivControl setconfig\" command.\n"
    " To make the change permanant you need to then\n"
    " reload the prom.\n"
    " The serial number is usually found on a yellow\n"
    " bar-coded sticker on the board.\n";

// The match found by the search.
struct InfoMatch {
    // The CLB of reading positions 0 and 1; the block reaches up to row y + 3.
    int x, y;
    // For a permuted match only bytes 0 to 3 are meaningful; the rest are bits gathered from LUTs
    // whose inputs are still permuted.
    unsigned char block[16];
    int pos[8];        // slot -> plane that carries it
    uint16_t perm[8];  // plane -> permutation code of its LUT
    bool permuted;
};

// The configuration header ends with the length count, elements 12 to 35.
static const int CONFIG_HEADER_ELEMENTS = 36;

int check_bit_array(const KivBitstream* bits, const char* file) {
    if (!bits->data) {
        fprintf(stderr, "%s: the board runtime returned no configuration bits\n", file);
        return 1;
    }
    if (!bits->geometry) {
        fprintf(stderr, "%s: the board runtime returned no geometry of the CLB array\n", file);
        return 1;
    }
    // length_count and fix_length_count address elements up to 35 without a bounds check of their
    // own.
    if (bits->element_count < CONFIG_HEADER_ELEMENTS) {
        fprintf(stderr,
                "%s: the board runtime returned %d configuration bits, fewer than the %d of the "
                "configuration header\n",
                file, bits->element_count, CONFIG_HEADER_ELEMENTS);
        return 1;
    }
    return 0;
}

uint32_t length_count(const KivBitstream* bits) {
    uint32_t count = 0;
    // An element counts as 1 when any of its bits is set, even if its bits differ.
    for (int e = 12; e <= 35; e++) count = count << 1 | (bitstream_get(bits, e) != 0);
    return count;
}

// The length count must cover at least 0x80000 bits.
static void fix_length_count(KivBitstream* bits) {
    if (length_count(bits) >= 0x80000) return;
    int width = 1 << bits->element_width;
    uint32_t mask = width == 32 ? 0xffffffffu : (1u << width) - 1;
    // Only i = 4 yields a 1, so element 16 is set and the other 23 are cleared, in all bits of
    // each element.
    for (int i = 0; i < 24; i++) bitstream_set(bits, 12 + i, (0x80000 >> (23 - i)) & 1, mask);
}

// Reads the eight info LUTs at (x, y) into planes; false when one is no RAM.
static bool read_planes(KivBitstream* bits, int x, int y, uint16_t* plane) {
    if (!KivStateIsRAM(x, y, KIV_LUT_F, 0, bits)) return false;
    for (int p = 0; p < 8; p++) {
        int lut = KIV_LUT_F + p % 2;
        if (!KivStateIsRAM(x, y + p / 2, lut, 0, bits)) return false;
        plane[7 - p] = static_cast<uint16_t>(KivStateLUT(x, y + p / 2, lut, 0, bits));
    }
    return true;
}

// Decodes the permuted layout; false when the planes do not carry it.
static bool analyse_permuted(int x, int y, const uint16_t* plane, int verbose, int* pos,
                             uint16_t* perm, uint32_t& value) {
    uint16_t canonical[8];
    // Afterwards permute_lut(plane[b], perm[b]) equals canonical[b], so unpermute_lut with the
    // same code leads from canonical input order back to the order this LUT uses.
    for (int b = 0; b < 8; b++) canonical[b] = canonize(plane[b], perm[b]);
    if (verbose) {
        // Pads the following lines by the extra digits of two-digit coordinates, so that the
        // columns line up.
        int width = (x >= 10) + (y >= 10);
        printf("rom at (%d,%d):", x, y);
        for (int b = 0; b < 8; b++) printf(" %04x", plane[b]);
        printf("\n");
        printf("canonized:   %*s", width, "");
        for (int b = 0; b < 8; b++) printf(" %04x", canonical[b]);
        printf("\n");
        printf("permutation: %*s", width, "");
        for (int b = 0; b < 8; b++) printf(" %04x", perm[b]);
        printf("\n");
        printf("value:      %*s", width, "");
    }
    value = 0;
    bool seen[8] = {};
    for (int b = 0; b < 8; b++) {
        int s = 0;
        while (s < 64 && info_pattern[s] != canonical[b]) s++;
        if (s == 64) return false;
        if (verbose) printf("  %d %d", s % 8, s / 8);
        pos[s / 8] = b;
        // Each slot supplies three bits: s = 21 is value 5 in slot 2 and adds 5 << 6 = 320.
        value += static_cast<uint32_t>(s % 8) << (3 * (s / 8));
        seen[s / 8] = true;
    }
    // Eight planes that fill all eight slots use each slot exactly once, so a duplicate slot shows
    // up here as a missing one.
    for (int slot = 0; slot < 8; slot++)
        if (!seen[slot]) return false;
    if (verbose) {
        printf("\n");
        printf("fw vers info: %06x\n", value);
        printf("new style permuted fw info found\n");
    }
    return true;
}

// Searches the whole CLB array; 0 with `match` filled, or 1 after a message.
static int search(KivBitstream* bits, const unsigned char* current, int verbose, InfoMatch& match) {
    bool found = false;
    for (int x = 0; x < bits->geometry->columns; x++) {
        for (int y = 0; y < bits->geometry->rows; y++) {
            uint16_t plane[8];
            if (!read_planes(bits, x, y, plane)) continue;
            unsigned char candidate[16];
            for (int j = 0; j < 16; j++) {
                candidate[j] = 0;
                // Byte j collects bit j of every plane, with plane b supplying bit b.
                for (int b = 0; b < 8; b++) candidate[j] |= ((plane[b] >> j) & 1) << b;
            }
            int pos[8];
            uint16_t perm[8];
            bool permuted = false;
            if (BrondelRomCRC(16, candidate) != 0) {
                // A zero table stays zero under any permutation and info_pattern has no zero
                // entry, so this skips the costly canonizing.
                if (plane[0] == 0) continue;
                uint32_t value;
                if (!analyse_permuted(x, y, plane, verbose, pos, perm, value)) continue;
                // The 24-bit value covers bytes 1 to 3 only, so the version is taken from the
                // board and the later compatibility test turns on the revision. A value of
                // 0x030102 gives bytes 1 to 3 as 2, 1 and 3.
                candidate[0] = current[0];
                candidate[1] = value & 0xff;
                candidate[2] = (value >> 8) & 0xff;
                candidate[3] = (value >> 16) & 0xff;
                permuted = true;
            } else {
                // The plain layout carries no permutations: writing new plane
                // 7 - m into reading position m unpermuted keeps it plain.
                for (int m = 0; m < 8; m++) {
                    pos[m] = m;
                    perm[m] = 0x0000;
                }
            }
            if (verbose) printf("matched rom at (%d,%d)\n", x, y);
            if (found) {
                // With two matches nothing tells which one is the real block, so the search stops
                // before any LUT is written.
                fprintf(stderr, "patch_info: matched twice at (%d,%d) and (%d,%d)!\n", match.x,
                        match.y, x, y);
                return 1;
            }
            found = true;
            match.x = x;
            match.y = y;
            for (int j = 0; j < 16; j++) match.block[j] = candidate[j];
            for (int i = 0; i < 8; i++) {
                match.pos[i] = pos[i];
                match.perm[i] = perm[i];
            }
            match.permuted = permuted;
        }
    }
    if (!found) {
        fprintf(stderr, "patch_info: info reg search failed!\n");
        return 1;
    }
    return 0;
}

int patch_info(KivBitstream* bits, const unsigned char* current, int verbose,
               unsigned char* patched) {
    fix_length_count(bits);

    InfoMatch match = {};
    if (search(bits, current, verbose, match) != 0) return 1;

    const unsigned char* cur = current;
    // With cur[0] at 2 and cur[2] at 1, a cur[3] of 7 counts as old and 8 does not. An old board
    // stops here before its CRC is looked at.
    bool old = cur[0] <= 2 && (cur[2] == 0 || (cur[2] == 1 && cur[3] < 8));
    if (old || (cur[4] == 0 && cur[5] == 0 && cur[6] == 0 && cur[7] == 0))
        fputs(serial_warning, stderr);
    if (old) return 1;

    if (BrondelRomCRC(16, cur) != 0) {
        fprintf(stderr, "Current rom has bad CRC!\n");
        return 1;
    }

    // Since old boards have already left, the only ones that skip this comparison have cur[0] up
    // to 2, cur[2] equal to 1 and cur[3] equal to 8 or 9.
    if (cur[0] > 2 || cur[2] > 1 || (cur[2] == 1 && cur[3] > 9)) {
        if (fw_code(cur[0], cur[1]) != fw_code(match.block[0], match.block[1])) {
            fprintf(stderr, "Target board V%dR%d is not compatible with new firmware V%dR%d\n",
                    cur[0] - 1, cur[1], match.block[0] - 1, match.block[1]);
            return 1;
        }
    }

    unsigned char block[16];
    for (int j = 0; j < 16; j++) block[j] = cur[j];
    block[2] = match.block[2];
    block[3] = match.block[3];
    // Bytes 2 and 3 now come from the new firmware, so the old check byte no longer fits; the
    // values of byte 15 are tried until the CRC over all 16 bytes is 0.
    for (int check = 0; check <= 255; check++) {
        block[15] = static_cast<unsigned char>(check);
        if (BrondelRomCRC(16, block) == 0) break;
    }
    if (verbose) {
        if (match.permuted) {
            printf("new rom contents: ");
        } else {
            printf("replace");
            for (int j = 0; j < 16; j++) printf(" %2x", match.block[j]);
            printf("\nwith   ");
        }
        for (int j = 0; j < 16; j++) printf(" %2x", block[j]);
        printf("\n");
    }

    uint16_t plane[8];
    for (int b = 0; b < 8; b++) {
        plane[b] = 0;
        // Reverses the gathering done in search: a block[2] of 0x05 sets bit 2 in planes 0 and 2.
        for (int j = 0; j < 16; j++) plane[b] |= ((block[j] >> b) & 1) << j;
        if (verbose) {
            uint16_t code = match.perm[match.pos[b]];
            printf("new lut %d %04x (*) %04x -> %04x\n", b, plane[b], code,
                   unpermute_lut(plane[b], code));
        }
    }

    // This has to run before the LUT writes, so that a failure speaks of the incoming bits and not
    // of the patch.
    if (KivStateFixCRC(bits) != 0) {
        fprintf(stderr, "Incoming bitstream CRC is invalid\n");
        return 1;
    }

    for (int m = 0; m < 8; m++) {
        int j = match.pos[m];
        uint16_t value = unpermute_lut(plane[7 - m], match.perm[7 - j]);
        KivStateSetLUT(value, match.x, match.y + j / 2, KIV_LUT_F + j % 2, 0, bits);
        if (verbose)
            printf("patching %d.%d.%c -> %04x\n", match.x, match.y + j / 2, j % 2 ? 'G' : 'F',
                   value);
    }

    // The LUT contents have changed since the first call, so the CRC is brought up to date; the
    // result is not examined.
    KivStateFixCRC(bits);
    for (int j = 0; j < 16; j++) patched[j] = block[j];
    return 0;
}
