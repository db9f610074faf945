// Unit tests of the information-block search and patch, on images built in
// memory and read back through the simulator's configuration model.
#include "patch_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bitstream_model.h"
#include "fwimage.h"
#include "info_block.h"

namespace {

// ------------------------------------------------------------ permutations

TEST(Permutation, EnumerationGivesTheTwentyFourCodesInOrder) {
    // Code 0 is a valid code itself, so it is stored before the first call. next_permutation
    // advances the code in place and returns false once the last one has been passed.
    std::vector<uint16_t> codes;
    uint16_t code = 0x0000;
    do codes.push_back(code);
    while (next_permutation(code));
    ASSERT_EQ(codes.size(), 24u);
    const uint16_t first[] = {0x0000, 0x0010, 0x0100, 0x0110, 0x0200, 0x0210, 0x1000, 0x1010};
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(codes[i], first[i]) << i;
    EXPECT_EQ(codes.back(), 0x3210);
    std::set<uint16_t> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), 24u);
    // Digit n counts from the low end and runs from 0 to n, which gives 1 * 2 * 3 * 4 = 24
    // combinations. With 24 distinct codes inside these bounds, the list can miss none.
    for (uint16_t c : codes)
        for (int n = 0; n < 4; n++) EXPECT_LE((c >> (4 * n)) & 0xf, n) << std::hex << c;
}

// A digit v at place n swaps address bits n and n - v, so v may not exceed n. A table with a
// single set bit follows one address through the swaps, and the address it ends on reveals the
// order in which they ran.
TEST(Permutation, ForwardAndInverseSwapInOppositeOrder) {
    // Code 0x0210: swaps of bits 2 and 0 and of bits 1 and 0. Forward runs
    // n = 3 down to 0: address 4 -> 1 -> 2. Inverse runs n = 0 up: 4 -> 4 -> 1.
    EXPECT_EQ(permute_lut(1u << 4, 0x0210), 1u << 2);
    EXPECT_EQ(unpermute_lut(1u << 4, 0x0210), 1u << 1);
    // 0x0010 swaps the two lowest address bits.
    EXPECT_EQ(permute_lut(0x0002, 0x0010), 0x0004);
}

// Both compositions are checked for all 24 codes, since each function must be the exact inverse of
// the other.
TEST(Permutation, UnpermuteUndoesPermute) {
    const uint16_t tables[] = {0x0001, 0x8000, 0x1234, 0x06a0, 0xfffe, 0x5a5a, 0x0f0f, 0x7001};
    uint16_t code = 0x0000;
    do {
        for (uint16_t t : tables) {
            EXPECT_EQ(unpermute_lut(permute_lut(t, code), code), t) << std::hex << code;
            EXPECT_EQ(permute_lut(unpermute_lut(t, code), code), t) << std::hex << code;
            // A permutation only moves table bits to other addresses, so the number of set bits
            // must stay the same.
            EXPECT_EQ(__builtin_popcount(permute_lut(t, code)), __builtin_popcount(t));
        }
    } while (next_permutation(code));
}

TEST(Canonize, KeepsTheFirstCodeThatReachesTheMinimum) {
    struct Case {
        uint16_t table, best, code;
    } cases[] = {
        // Address 8 alone: several codes move it to address 1; 0x1110
        // (3 -> 2 -> 1 -> 0) comes before 0x1200 and 0x3000.
        {0x0100, 0x0002, 0x1110},
        // Addresses 0 and 15 are fixed by every permutation: all tie with
        // the identity, which is kept.
        {0x8001, 0x8001, 0x0000},
        {0x0000, 0x0000, 0x0000},
        // Address 1 is already the lowest a single bit can reach.
        {0x0002, 0x0002, 0x0000},
    };
    for (const Case& c : cases) {
        // 0xffff is no valid code, because digit 0 can only be 0. It shows that canonize stores a
        // code even where the identity wins and nothing has to move.
        uint16_t code = 0xffff;
        EXPECT_EQ(canonize(c.table, code), c.best) << std::hex << c.table;
        EXPECT_EQ(code, c.code) << std::hex << c.table;
    }
}

TEST(InfoPattern, HoldsTheCanonicalTablesOfThePermutedLayout) {
    // Rows: slots 0 to 7; columns: values 0 to 7. The test image generator
    // builds its images from info_pattern itself, so only this literal copy
    // catches a wrong entry.
    const uint16_t expected[64] = {
        0x06a0, 0x06b0, 0x0ae0, 0x0ad0, 0x06a1, 0x06b1, 0x0ae1, 0x0ad1, 0x0682, 0x0692, 0x06e2,
        0x06f2, 0x0683, 0x0693, 0x06e3, 0x06f3, 0x0284, 0x06b4, 0x02c4, 0x0ad4, 0x0285, 0x06b5,
        0x02c5, 0x0ad5, 0x0286, 0x06b6, 0x02c6, 0x0ad6, 0x0287, 0x06b7, 0x02c7, 0x0ad7, 0x0288,
        0x0298, 0x02c8, 0x0258, 0x0289, 0x0299, 0x02c9, 0x0259, 0x008a, 0x001a, 0x024a, 0x025a,
        0x008b, 0x001b, 0x024b, 0x025b, 0x002c, 0x029c, 0x026c, 0x025c, 0x002d, 0x029d, 0x026d,
        0x025d, 0x002e, 0x029e, 0x026e, 0x025e, 0x002f, 0x029f, 0x026f, 0x025f,
    };
    // The index is 8 * slot + value: entry 20 is slot 2 with value 4, 0x0285.
    for (int s = 0; s < 64; s++)
        EXPECT_EQ(info_pattern[s], expected[s]) << "slot " << s / 8 << " value " << s % 8;
}

// The search can only work if a stored table leads back to one entry and one wiring. This runs all
// 64 entries through all 24 codes, 1536 combinations, with unpermute_lut making the table as it is
// stored and canonize recovering both the entry and the code.
TEST(InfoPattern, EveryEntryIsFoundUnderEveryWiring) {
    std::set<uint16_t> distinct(info_pattern, info_pattern + 64);
    EXPECT_EQ(distinct.size(), 64u);
    for (int s = 0; s < 64; s++) {
        uint16_t code = 0x0000;
        do {
            uint16_t found_code;
            EXPECT_EQ(canonize(unpermute_lut(info_pattern[s], code), found_code), info_pattern[s])
                << "entry " << s << " code " << std::hex << code;
            // Equal codes also prove that no entry is symmetric: if another permutation left it
            // unchanged, two codes would tie for the minimum and canonize would return the earlier
            // one for both.
            EXPECT_EQ(found_code, code) << "entry " << s;
        } while (next_permutation(code));
    }
}

// The code is 256 * first + second, with the pair 2, 2 folded onto 2, 1. The other checks keep the
// folding to that one pair: neither 2, 3 nor revision 2 of versions 1 and 3 may be folded.
TEST(FwCode, RevisionTwoOfVersionTwoCountsAsOne) {
    EXPECT_EQ(fw_code(2, 2), fw_code(2, 1));
    EXPECT_EQ(fw_code(2, 1), 2 * 256 + 1);
    EXPECT_NE(fw_code(2, 3), fw_code(2, 1));
    EXPECT_NE(fw_code(3, 2), fw_code(3, 1));
    EXPECT_NE(fw_code(1, 2), fw_code(1, 1));
    // 1, 0 gives 256 and 0, 255 gives 255. A factor of 255 would make these two collide.
    EXPECT_NE(fw_code(1, 0), fw_code(0, 255));
}

// ------------------------------------------------------------ element access

TEST(BitstreamAccess, ElementsOfEveryWidth) {
    // Four words are needed because the widest case also reads the element after its own: element
    // 3 of 32 bits lies in data[3].
    uint32_t data[4] = {};
    KivBitstream bits{};
    bits.data = data;
    struct Case {
        int width_exponent, element;
        uint32_t mask;
        int word, shift;
    } cases[] = {
        {0, 37, 1, 1, 5},
        {2, 9, 0xf, 1, 4},
        {3, 7, 0xff, 1, 24},
        {5, 2, 0xffffffff, 2, 0},
    };
    // The position follows from element * 2^width_exponent, split into word and shift by 32.
    // Element 9 of 4 bits starts at bit 36, which is word 1, shift 4; element 7 of 8 bits starts
    // at bit 56, which is word 1, shift 24.
    for (const Case& c : cases) {
        memset(data, 0, sizeof data);
        bits.element_width = c.width_exponent;
        // The third argument turns bits on or off and the mask selects which ones: 1 sets every
        // masked bit, and the later call with 0 clears them again.
        bitstream_set(&bits, c.element, 1, c.mask);
        EXPECT_EQ(data[c.word], c.mask << c.shift) << c.width_exponent;
        EXPECT_EQ(bitstream_get(&bits, c.element), c.mask);
        EXPECT_EQ(bitstream_get(&bits, c.element + 1), 0u);
        bitstream_set(&bits, c.element, 0, c.mask);
        EXPECT_EQ(data[c.word], 0u);
    }
}

TEST(BitstreamAccess, ResultWithoutDataIsRefused) {
    // What a runtime might hand back from reading a raw-bits file; the
    // simulated one stops with its own message first.
    uint32_t data[2] = {};
    // All fields are zero. check_bit_array only needs the geometry to be present, as the accepted
    // "whole header" case shows.
    KivGeometry geometry{};
    struct Case {
        const char* what;
        uint32_t* data;
        const KivGeometry* geometry;
        int32_t element_count;
        std::string err;
    } cases[] = {
        {"no data", nullptr, &geometry, 64,
         "fw.rbt: the board runtime returned no configuration bits\n"},
        {"no data, no geometry, no elements", nullptr, nullptr, 0,
         "fw.rbt: the board runtime returned no configuration bits\n"},
        {"no geometry", data, nullptr, 64,
         "fw.rbt: the board runtime returned no geometry of the CLB array\n"},
        {"no elements", data, &geometry, 0,
         "fw.rbt: the board runtime returned 0 configuration bits, fewer than the 36 of the configuration "
         "header\n"},
        {"negative count", data, &geometry, -5,
         "fw.rbt: the board runtime returned -5 configuration bits, fewer than the 36 of the configuration "
         "header\n"},
        {"length count cut short", data, &geometry, 35,
         "fw.rbt: the board runtime returned 35 configuration bits, fewer than the 36 of the configuration "
         "header\n"},
        {"whole header", data, &geometry, 36, ""},
    };
    // Missing data is reported ahead of the other faults, so the second case expects a single
    // message. The count is signed and must be at least 36: 35 and -5 are refused, 36 passes.
    for (const Case& c : cases) {
        KivBitstream bits{};
        bits.data = c.data;
        bits.geometry = c.geometry;
        bits.element_count = c.element_count;
        testing::internal::CaptureStderr();
        int status = check_bit_array(&bits, "fw.rbt");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(status, c.err.empty() ? 0 : 1) << c.what;
    }
}

// ------------------------------------------------------------ patch_info

// A board block with board data of seven distinct bytes.
std::vector<unsigned char> board_block(int b0, int b1, int major, int minor,
                                       uint32_t serial = 0x01020304) {
    // The bytes differ from one another so that a lost or misplaced one shows up when blocks are
    // compared.
    return info_block(b0, b1, major, minor, serial, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
}

// An image in memory with its descriptor.
struct Image {
    // bits points at the geometry member and into the storage of words. An Image therefore has to
    // be used where it was built: a copy would still point at the source object, and resizing
    // words could leave bits.data dangling.
    KivGeometry geometry;
    std::vector<uint32_t> words;
    KivBitstream bits{};
    explicit Image(const FwImageOptions& options) : words(build_fw_image(options)) {
        geometry = {5, options.rows, options.columns, 5, options.rows, options.columns};
        // Exactly eight characters are copied, the trailing space included and the terminating
        // null left out.
        memcpy(bits.board_type, "Brondel ", 8);
        bits.format = 5;
        bits.chip_count = 1;
        // element_width stays 0 from the initializer, meaning elements of one bit, so the element
        // count equals the number of bits.
        bits.element_count = options.bits;
        bits.geometry = &geometry;
        bits.data = words.data();
    }
    ConfigLayout layout() const {
        return config_layout(geometry.rows, geometry.columns, bits.element_count);
    }
    // The block as the PCI-interface hardware reads it through the wiring.
    std::vector<unsigned char> hardware_block(int x, int y) const {
        // The block is stored bit-sliced in eight 16-bit tables, two in each of four rows from y
        // up. Table p holds bit 7 - p of all 16 bytes, and its bit j belongs to byte j. A byte 0
        // of 2 thus sets only bit 0 of table 6, in row y + 3.
        std::vector<unsigned char> block(16);
        for (int p = 0; p < 8; p++) {
            uint16_t value = 0;
            // ASSERT_TRUE cannot be used here, as fatal assertions need a function returning void.
            // A failed read is recorded and the loop goes on.
            EXPECT_TRUE(read_through_wiring(words.data(),
                                            lut_field(layout(), x, y + p / 2, 9 + p % 2), value));
            for (int j = 0; j < 16; j++) block[j] |= ((value >> j) & 1) << (7 - p);
        }
        return block;
    }
};

// Both dimensions are 20, so a block, which takes four rows, can start no higher than y = 16.
// Tests change single options on the returned copy.
FwImageOptions small_part() {
    FwImageOptions options;
    options.rows = 20;
    options.columns = 20;
    options.bits = 178136;
    return options;
}

struct PatchRun {
    int status;
    std::string out, err;
    std::vector<unsigned char> patched;  // the block patch_info reports written
};

// The image is patched in place, so callers inspect the same object afterwards. Both captures are
// ended before returning, because googletest allows only one capture per stream at a time.
PatchRun run_patch(Image& image, const std::vector<unsigned char>& current, int verbose = 0) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PatchRun run;
    // patch_info writes through a plain pointer, so the 16 bytes must exist before the call.
    run.patched.assign(16, 0);
    run.status = patch_info(&image.bits, current.data(), verbose, run.patched.data());
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

TEST(PatchInfo, LengthCountIsRaisedToTheMinimumOnly) {
    struct Case {
        // 0x7ffff and 0x80000 sit on either side of the limit, and 0x90001 shows that a larger
        // count is neither lowered nor rounded.
        long before, after;
    } cases[] = {{0x1000, 0x80000}, {0x7ffff, 0x80000}, {0x80000, 0x80000}, {0x90001, 0x90001}};
    for (const Case& c : cases) {
        FwImageOptions options = small_part();
        options.length_count = c.before;
        Image image(options);
        PatchRun run = run_patch(image, board_block(2, 1, 1, 10));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_length_count(image.words.data()), static_cast<uint32_t>(c.after));
    }
}

TEST(PatchInfo, PlainAndPermutedBlocksReadBackAsTheBoardsOwnWithTheNewVersion) {
    // One code per table. The second row uses eight different codes, so a code applied to the
    // wrong table changes the block read back.
    const uint16_t wirings[][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x3210, 0x0010, 0x1200, 0x2110, 0x0100, 0x3000, 0x1010, 0x2200},
    };
    for (bool permuted : {false, true}) {
        for (const auto& wiring : wirings) {
            FwImageOptions options = small_part();
            options.permuted = permuted;
            options.x = 13;
            options.y = 16;  // the last four rows
            options.board[1] = 1;
            options.version[0] = 1;
            options.version[1] = 12;
            memcpy(options.wiring, wiring, sizeof options.wiring);
            Image image(options);
            std::vector<unsigned char> current = board_block(2, 1, 1, 10, 0xdeadbeef);
            PatchRun run = run_patch(image, current);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // The board's own serial number and data must survive. Only the minor version goes
            // from 10 to 12, and the check byte has to be recomputed to match.
            std::vector<unsigned char> expected = current;
            expected[3] = 12;
            expected = with_check_byte(expected);
            EXPECT_EQ(image.hardware_block(13, 16), expected) << "permuted " << permuted;
            EXPECT_EQ(run.patched, expected) << "permuted " << permuted;
            EXPECT_EQ(KivStateFixCRC(&image.bits), 0) << "check fields left wrong";
        }
    }
}

TEST(PatchInfo, PlainBlockWithPlaneZeroEmptyIsAcceptedWithoutAnalysis) {
    // All block bytes even: look for a minor version whose check byte is even.
    FwImageOptions options = small_part();
    options.board[0] = 2;
    options.board[1] = 2;
    options.version[0] = 2;
    // Minor versions go up in twos because the minor is a block byte too and must be even. Once
    // the check byte is even as well, bit 0 is clear in all 16 bytes and the table holding that
    // bit is zero, a value that is not in info_pattern.
    for (int minor = 0; minor < 256; minor += 2) {
        unsigned char block[16] = {2, 2, 2, static_cast<unsigned char>(minor)};
        if (BrondelRomCRC(15, block) % 2 == 0) {
            options.version[1] = static_cast<unsigned char>(minor);
            break;
        }
    }
    ASSERT_EQ(options.version[1] % 2, 0);
    Image image(options);
    PatchRun run = run_patch(image, board_block(2, 2, 1, 10), 1);
    EXPECT_EQ(run.status, 0) << run.err;
    // The match is the very first line printed. A permuted analysis would have put its "rom at"
    // dump before it in verbose mode.
    EXPECT_EQ(run.out.substr(0, 21), "matched rom at (0,0)\n");
}

TEST(PatchInfo, BoardBlockDecidesWarningRefusalOrUpdate) {
    // Flipping one bit of the check byte alone leaves the other 15 bytes plausible, so only the
    // CRC can give the block away.
    std::vector<unsigned char> bad_crc = board_block(2, 1, 1, 10);
    bad_crc[15] ^= 0x40;
    // The cases sit on both sides of each limit. With byte 0 up to 2, firmware below 1.8 is
    // refused as old; 1.8 and 1.9 skip the compatibility check, so even {5, 5} is accepted; from
    // 1.10 on it applies. A missing serial number only warns. Messages print byte 0 less one:
    // bytes 2, 3 read as V1R3.
    struct Case {
        const char* what;
        std::vector<unsigned char> current;
        unsigned char new_board[2];  // bytes 0 and 1 the image is built for
        int status;
        std::string err;
    } cases[] = {
        {"current", board_block(2, 1, 1, 10), {2, 1}, 0, ""},
        {"old: version 0", board_block(2, 1, 0, 200), {2, 1}, 1, serial_warning},
        {"old: 1.7", board_block(1, 1, 1, 7), {2, 1}, 1, serial_warning},
        {"1.8 is not old", board_block(2, 1, 1, 8), {5, 5}, 0, ""},
        {"1.9 is not checked", board_block(2, 1, 1, 9), {5, 5}, 0, ""},
        {"byte 0 above 2 is never old", board_block(3, 1, 0, 0), {3, 1}, 0, ""},
        {"no serial number", board_block(2, 1, 1, 10, 0), {2, 1}, 0, serial_warning},
        {"old without serial: one warning", board_block(2, 1, 1, 0, 0), {2, 1}, 1, serial_warning},
        {"bad CRC", bad_crc, {2, 1}, 1, "Current rom has bad CRC!\n"},
        {"V1R2 takes V1R1", board_block(2, 2, 1, 10), {2, 1}, 0, ""},
        {"V1R3 refuses V1R1",
         board_block(2, 3, 1, 10),
         {2, 1},
         1,
         "Target board V1R3 is not compatible with new firmware V1R1\n"},
        {"version 2 checked",
         board_block(2, 1, 2, 0),
         {3, 1},
         1,
         "Target board V1R1 is not compatible with new firmware V2R1\n"},
        {"1.10 checked",
         board_block(2, 1, 1, 10),
         {2, 3},
         1,
         "Target board V1R1 is not compatible with new firmware V1R3\n"},
    };
    for (const Case& c : cases) {
        FwImageOptions options = small_part();
        options.board[0] = c.new_board[0];
        options.board[1] = c.new_board[1];
        Image image(options);
        // Kept so that an accepted run can be shown to have changed the image, not merely to have
        // returned 0.
        std::vector<uint32_t> before = image.words;
        PatchRun run = run_patch(image, c.current);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        if (c.status == 0) {
            EXPECT_NE(image.words, before) << c.what;
        }
    }
}

TEST(PatchInfo, SearchRefusals) {
    struct Case {
        const char* what;
        FwImageOptions options;
        std::string err;
    } cases[] = {
        {"no block", small_part(), "patch_info: info reg search failed!\n"},
        {"bad check byte", small_part(), "patch_info: info reg search failed!\n"},
        {"two blocks", small_part(), "patch_info: matched twice at (2,3) and (7,1)!\n"},
        {"two permuted blocks", small_part(), "patch_info: matched twice at (2,3) and (7,1)!\n"},
        {"bad check fields", small_part(), "Incoming bitstream CRC is invalid\n"},
    };
    cases[0].options.block = false;
    cases[1].options.bad_check = true;
    // The options are filled in by index, so the order of the array must not change without these
    // lines. Cases 2 and 3 share positions, and the message names (2,3) before (7,1): smaller x
    // first, although its y is larger.
    for (int i : {2, 3}) {
        cases[i].options.x = 2;
        cases[i].options.y = 3;
        cases[i].options.second = true;
        cases[i].options.second_x = 7;
        cases[i].options.second_y = 1;
    }
    cases[3].options.permuted = true;
    cases[4].options.bad_frames = true;
    for (Case& c : cases) {
        Image image(c.options);
        PatchRun run = run_patch(image, board_block(2, 1, 1, 10));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

TEST(PatchInfo, VerboseDumpsOfAPermutedMatch) {
    FwImageOptions options = small_part();
    options.permuted = true;
    options.x = 10;
    options.y = 4;
    options.board[1] = 1;
    options.version[0] = 1;
    options.version[1] = 12;
    const uint16_t wiring[8] = {0x0010, 0, 0, 0, 0, 0, 0, 0x3210};
    memcpy(options.wiring, wiring, sizeof wiring);
    Image image(options);
    PatchRun run = run_patch(image, board_block(2, 1, 1, 10, 0xdeadbeef), 1);
    ASSERT_EQ(run.status, 0) << run.err;
    // Value 0x0c0101: slots 0..7 hold 1, 0, 4, 0, 0, 0, 3, 0.
    uint16_t plane[8];
    // Slot m holds bits 3m to 3m + 2 of the value. In 0x0c0101 bit 0 gives slot 0 the value 1, bit
    // 8 gives slot 2 the value 4, and bits 18 and 19 give slot 6 the value 3.
    const int slot_value[8] = {1, 0, 4, 0, 0, 0, 3, 0};
    for (int m = 0; m < 8; m++)
        plane[m] = unpermute_lut(info_pattern[8 * m + slot_value[m]], wiring[m]);
    char line[200];
    std::string expected;
    snprintf(line, sizeof line, "rom at (10,4): %04x %04x %04x %04x %04x %04x %04x %04x\n",
             plane[0], plane[1], plane[2], plane[3], plane[4], plane[5], plane[6], plane[7]);
    expected += line;
    // These are the info_pattern entries before the wiring was applied. Only slots 0 and 7 are
    // rewired, so the other six tables equal those in the line above.
    expected += "canonized:     06b0 0682 0285 0286 0288 008a 025c 002e\n";
    expected += "permutation:   0010 0000 0000 0000 0000 0000 0000 3210\n";
    // Each pair is a value followed by its slot, so "4 2" means value 4 in slot 2.
    expected += "value:         1 0  0 1  4 2  0 3  0 4  0 5  3 6  0 7\n";
    expected += "fw vers info: 0c0101\n";
    expected += "new style permuted fw info found\n";
    expected += "matched rom at (10,4)\n";
    // Only the start of the output is compared, which fixes the order of the lines up to the match
    // and leaves what follows open.
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    // Later candidates may reach the analysis too (the search goes on).
    std::vector<unsigned char> block = board_block(2, 1, 1, 12, 0xdeadbeef);
    // The board's block with minor 12 in place of 10. The format pads to two places with a blank,
    // not a zero, so 0x01 appears as a blank and 1 after the separator.
    std::string contents = "new rom contents: ";
    for (unsigned char byte : block) {
        snprintf(line, sizeof line, " %2x", byte);
        contents += line;
    }
    EXPECT_NE(run.out.find(contents + "\nnew lut 0 "), std::string::npos) << run.out;
    // Row 7 is the last of the four rows that start at y = 4.
    EXPECT_NE(run.out.find("\npatching 10.7.G -> "), std::string::npos) << run.out;
}

}  // namespace
