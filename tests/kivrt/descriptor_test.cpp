// Configuration chains: the generated chains have the variants, geometries,
// data blocks and signal tables the board programs rely on, and the checks
// of KivDownloadBitstream refuse every kind of faulty descriptor.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitstream_model.h"
#include "configurations.h"
#include "parts.h"
#include "sim.h"

namespace {

// A mutable deep copy of a chain, so a test can damage one field.
struct ChainCopy {
    // The copied headers. The constructor points their geometry, data, signal_table and next at
    // the arrays of this object, so damage done through the copy never reaches the generated
    // chain, and variants itself can be passed as the head of the chain.
    KivBitstream variants[CHAIN_LENGTH];
    KivGeometry geometry[CHAIN_LENGTH];
    std::vector<uint32_t> data[CHAIN_LENGTH];
    std::vector<KivSignal> signals[CHAIN_LENGTH];
    // Each table keeps its own count beside the vector that holds its entries, so a test can set
    // the count to 0 and leave the entries alone.
    KivSignalTable tables[CHAIN_LENGTH];

    // The source must have at least CHAIN_LENGTH variants with geometry, data and signal table
    // present, as every pointer is followed without a test for null.
    explicit ChainCopy(const KivBitstream* chain) {
        for (int n = 0; n < CHAIN_LENGTH; n++, chain = chain->next) {
            variants[n] = *chain;
            geometry[n] = *chain->geometry;
            const auto* words = chain->data;
            // Eight elements make one 32-bit word, so an element_count of 40 copies 5 words, or 20
            // bytes.
            data[n].assign(words, words + chain->element_count / 8);
            const KivSignalTable& table = *chain->signal_table;
            signals[n].assign(table.entries, table.entries + table.count);
            tables[n] = table;
            // The table copied above still points at the source's entries; this moves it to the
            // copied ones.
            tables[n].entries = signals[n].data();
            variants[n].geometry = &geometry[n];
            variants[n].data = data[n].data();
            variants[n].signal_table = &tables[n];
            // The literal 7 is the last index of a chain of eight, so it has to change together
            // with CHAIN_LENGTH.
            variants[n].next = n < 7 ? &variants[n + 1] : nullptr;
        }
    }
    // A member-by-member copy would keep pointers into the arrays of the object it was copied
    // from.
    ChainCopy(const ChainCopy&) = delete;

    // The pointer goes stale once data[n] is reassigned or grows, so fetch it again after
    // set_block.
    unsigned char* bytes(int n) { return reinterpret_cast<unsigned char*>(data[n].data()); }
    // Bytes 5 to 8 hold the length, lowest byte first. The top byte is widened to unsigned before
    // the shift, because a value of 128 or more shifted by 24 does not fit a signed int.
    uint32_t stream_length(int n) {
        unsigned char* b = bytes(n);
        return b[5] | b[6] << 8 | b[7] << 16 | static_cast<uint32_t>(b[8]) << 24;
    }

    // The unpacked configuration of variant n.
    std::vector<unsigned char> raw(int n) {
        unsigned char* b = bytes(n);
        uint32_t bits = b[1] | b[2] << 8 | b[3] << 16 | static_cast<uint32_t>(b[4]) << 24;
        // One unpacked byte carries two configuration bits: 668176 bits give 334088 bytes.
        std::vector<unsigned char> out(bits / 2);
        // uncompress reads size as the room available and overwrites it with the length produced.
        // A stream that unpacks to more than this room makes the expectation below fail.
        uLongf size = out.size();
        // The stream starts at byte 9, after the leading byte, the four bytes of the bit count and
        // the four of the stream length.
        EXPECT_EQ(uncompress(out.data(), &size, b + 9, stream_length(n)), Z_OK);
        return out;
    }

    // Replaces variant n's data block: the given stream followed by
    // `trailing` (counted in the stream length), zero padding, and the
    // matching element count.
    void set_block(int n, const std::vector<unsigned char>& stream,
                   const std::vector<unsigned char>& trailing = {}) {
        unsigned char* b = bytes(n);
        // Keeps the leading byte and the bit count, so a stream of another size then disagrees
        // with the old count. They are copied out first because the assign further down overwrites
        // or frees the storage b points to.
        std::vector<unsigned char> block(b, b + 5);
        uint32_t length = static_cast<uint32_t>(stream.size() + trailing.size());
        for (int i = 0; i < 4; i++) block.push_back(static_cast<unsigned char>(length >> (8 * i)));
        block.insert(block.end(), stream.begin(), stream.end());
        block.insert(block.end(), trailing.begin(), trailing.end());
        while (block.size() % 4) block.push_back(0);
        // The assign may move the vector's storage, which is why the variant's data pointer is set
        // again below.
        data[n].assign(block.size() / 4, 0);
        std::memcpy(data[n].data(), block.data(), block.size());
        variants[n].data = data[n].data();
        // Two elements per byte: a 10-byte stream makes 9 + 10 = 19 bytes, padded to 20, which
        // gives 5 words and 40 elements.
        variants[n].element_count = static_cast<int>(block.size() * 2);
    }
};

// The buffer starts at zlib's worst-case size and is cut to the length compress2 reports, so the
// result has no slack that could pass for bytes after the stream.
std::vector<unsigned char> deflate_bytes(const std::vector<unsigned char>& raw, int level = 9) {
    uLongf size = compressBound(raw.size());
    std::vector<unsigned char> out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), level), Z_OK);
    out.resize(size);
    return out;
}

// The variants of every chain, in order: part code, CLBs per side, bits.
const int expected_variants[8][3] = {
    {5, 20, 178136}, {5, 28, 329304},  {7, 32, 668176},  {8, 20, 283424},
    {9, 32, 668176}, {8, 40, 1014920}, {9, 40, 1014920}, {9, 56, 1924984},
};

struct NamedChain {
    const char* name;
    KivBitstream* chain;
    // True where the chain leaves the first three geometry words 0, false where they repeat the
    // part code, rows and columns of the chain_ fields. A mixture is refused, as the "first
    // geometry words" corruption shows.
    bool zero_geometry;
};
const NamedChain chains[] = {
    {"dramtest", dramtest_chain, true},
    {"sram_writer", sram_writer_chain, false},
    {"sram_feeder", sram_feeder_chain, false},
};

TEST(GeneratedChainTest, VariantsAreInOrderAndSound) {
    for (const NamedChain& c : chains) {
        SCOPED_TRACE(c.name);
        const KivBitstream* bits = c.chain;
        for (int n = 0; n < 8; n++, bits = bits->next) {
            SCOPED_TRACE(n + 1);
            // This has to be an ASSERT, since the lines below dereference bits and a short chain
            // would crash the test.
            ASSERT_NE(bits, nullptr);
            // Exactly eight characters are compared, the closing blank included and no terminator.
            // The "board type" corruption replaces just that blank.
            EXPECT_EQ(std::memcmp(bits->board_type, "Brondel ", 8), 0);
            EXPECT_EQ(bits->format, 5);
            EXPECT_EQ(bits->chip_count, 4);
            EXPECT_EQ(bits->element_width, 2);
            EXPECT_EQ(bits->reserved, 0);
            const KivGeometry& g = *bits->geometry;
            const int* v = expected_variants[n];
            EXPECT_EQ(g.chain_part_code, v[0]);
            EXPECT_EQ(g.chain_rows, v[1]);
            EXPECT_EQ(g.chain_columns, v[1]);
            if (c.zero_geometry) {
                EXPECT_TRUE(g.part_code == 0 && g.rows == 0 && g.columns == 0);
            } else {
                EXPECT_TRUE(g.part_code == v[0] && g.rows == v[1] && g.columns == v[1]);
            }
            const KivPart* part = kiv_part_by_geometry(v[0], v[1], v[1]);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->config_bits, v[2]);
            EXPECT_EQ(check_descriptor(*bits), "");
            EXPECT_EQ(check_contents(*bits, *part), "");
        }
        // After eight steps bits holds the last variant's next, so this catches a chain that is
        // too long.
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(GeneratedChainTest, EveryPartGetsItsOwnVariant) {
    for (int p = 0; p < kiv_part_count; p++) {
        std::string error;
        // Compares addresses, so kiv_parts and the chain must list the parts in the same order.
        EXPECT_EQ(select_variant(dramtest_chain, kiv_parts[p], error), &dramtest_chain[p]) << error;
    }
}

TEST(GeneratedChainTest, DesignsAreRecognisedBySignal) {
    const KnownDesign* dram = recognise_design(dramtest_chain[0].signal_table);
    ASSERT_NE(dram, nullptr);
    EXPECT_STREQ(dram->signal, "dramtest/refresh_off");
}

// The variant for an XC4028EX board is the third.
const int FIT = 2;

struct Corruption {
    const char* what;
    std::function<void(ChainCopy&)> damage;
    // Any part of the expected error text; it is searched for, not compared as a whole.
    const char* message;
};

// Each entry breaks one thing and keeps the rest consistent, so that the intended check is the one
// to answer. For example, flipping the lowest bit of the bit count turns 668176 into 668177. The
// fault in variant 8 must be refused even though variant 3 fits the board.
const Corruption corruptions[] = {
    {"board type", [](ChainCopy& c) { c.variants[FIT].board_type[7] = '\0'; },
     "variant 3: board type is not"},
    {"format word", [](ChainCopy& c) { c.variants[FIT].format = 4; }, "format word is 4, not 5"},
    {"chip count", [](ChainCopy& c) { c.variants[FIT].chip_count = 1; }, "chip count is 1, not 4"},
    {"element width", [](ChainCopy& c) { c.variants[FIT].element_width = 0; },
     "element width exponent is 0"},
    {"reserved word", [](ChainCopy& c) { c.variants[FIT].reserved = 7; }, "reserved word is not 0"},
    {"no geometry", [](ChainCopy& c) { c.variants[FIT].geometry = nullptr; }, "no geometry"},
    {"unknown part", [](ChainCopy& c) { c.geometry[FIT].chain_rows = 33; },
     "no part with code 7 and 33 x 32 CLBs"},
    {"first geometry words", [](ChainCopy& c) { c.geometry[FIT].part_code = 7; },
     "first three words are neither 0 nor the part"},
    {"no data", [](ChainCopy& c) { c.variants[FIT].data = nullptr; }, "no data"},
    {"no signal table", [](ChainCopy& c) { c.variants[FIT].signal_table = nullptr; },
     "no signal table"},
    {"fault in a later variant", [](ChainCopy& c) { c.variants[7].format = 6; },
     "variant 8: format word is 6"},
    {"element count no whole word", [](ChainCopy& c) { c.variants[FIT].element_count -= 2; },
     "is no whole number of words"},
    {"element count too large",
     [](ChainCopy& c) {
         // One more word and eight more elements keep the count a whole number of words, so only
         // the comparison with the padded block can fail. The push_back may move the storage, so
         // the data pointer is renewed.
         c.data[FIT].push_back(0);
         c.variants[FIT].data = c.data[FIT].data();
         c.variants[FIT].element_count += 8;
     },
     "does not match the padded block"},
    {"leading byte", [](ChainCopy& c) { c.bytes(FIT)[0] = 1; }, "leading byte is 1, not 0"},
    {"bit count", [](ChainCopy& c) { c.bytes(FIT)[1] ^= 1; },
     "bit count 668177, but the XC4028EX has 668176"},
    {"stream length", [](ChainCopy& c) { c.bytes(FIT)[8] = 0x10; }, "runs past the block"},
    {"padding",
     [](ChainCopy& c) {
         // Find a compression level whose stream leaves padding.
         std::vector<unsigned char> raw = c.raw(FIT), stream;
         // Padding exists only if 9 plus the stream length is no multiple of 4: a stream of 1002
         // bytes makes 1011 and leaves one padding byte.
         for (int level = 9; level >= 1; level--) {
             stream = deflate_bytes(raw, level);
             if ((9 + stream.size()) % 4 != 0) break;
         }
         c.set_block(FIT, stream);
         // Half the element count is the block's size in bytes, so this is its last byte.
         c.bytes(FIT)[c.variants[FIT].element_count / 2 - 1] = 0x80;
     },
     "padding byte"},
    {"check sum of the stream",
     [](ChainCopy& c) { c.bytes(FIT)[9 + c.stream_length(FIT) - 1] ^= 0x40; },
     "corrupt compressed stream"},
    {"truncated stream",
     [](ChainCopy& c) {
         std::vector<unsigned char> stream = deflate_bytes(c.raw(FIT));
         // set_block records the halved length, so the block itself stays consistent and the fault
         // shows only on unpacking.
         stream.resize(stream.size() / 2);
         c.set_block(FIT, stream);
     },
     "corrupt compressed stream"},
    {"stream one byte short",
     [](ChainCopy& c) {
         std::vector<unsigned char> raw = c.raw(FIT);
         // The stream is compressed anew and therefore intact; only its unpacked size, 334087, is
         // wrong.
         raw.pop_back();
         c.set_block(FIT, deflate_bytes(raw));
     },
     "stream holds 334087 bytes, 668176 configuration bits need 334088"},
    {"stream one byte long",
     [](ChainCopy& c) {
         std::vector<unsigned char> raw = c.raw(FIT);
         raw.push_back(0);
         c.set_block(FIT, deflate_bytes(raw));
     },
     "stream holds 334089 bytes, 668176 configuration bits need 334088"},
    {"stream much longer",
     [](ChainCopy& c) {
         std::vector<unsigned char> raw = c.raw(FIT);
         // Adds 100 zero bytes. With one byte too many the message names the exact size, here it
         // says only that there are more than 334088.
         raw.resize(raw.size() + 100);
         c.set_block(FIT, deflate_bytes(raw));
     },
     "stream holds more than the 334088 bytes of 668176 configuration bits"},
    {"bytes after the stream",
     [](ChainCopy& c) {
         // The five extra bytes are counted in the stream length, so they lie inside the stated
         // stream but after the point where the compressed data ends.
         c.set_block(FIT, deflate_bytes(c.raw(FIT)), {1, 2, 3, 4, 5});
     },
     "5 bytes after the end of the compressed stream"},
    {"signal table first word", [](ChainCopy& c) { c.tables[FIT].one = 2; },
     "signal table: first word is 2"},
    {"signal table last word", [](ChainCopy& c) { c.tables[FIT].zero = 1; },
     "signal table: last word is 1"},
    {"empty signal table", [](ChainCopy& c) { c.tables[FIT].count = 0; },
     "signal table: no entries"},
    {"signal without name", [](ChainCopy& c) { c.signals[FIT][3].name = nullptr; },
     "entry 3 has no name"},
    {"signal last word", [](ChainCopy& c) { c.signals[FIT][0].zero = 9; }, "last word is not 0"},
    {"signal on a fifth chip", [](ChainCopy& c) { c.signals[FIT][0].location[0] = 4; },
     "lies outside"},
    {"signal past the bits", [](ChainCopy& c) { c.signals[FIT][0].location[1] = 668176; },
     "lies outside"},
    {"signals out of order",
     [](ChainCopy& c) {
         auto& s = c.signals[FIT];
         // Swapping the entries leaves the vector's storage in place, so the table's pointer stays
         // valid.
         std::swap(s[0], s[s.size() - 1]);
     },
     "is out of order"},
    {"no variant for the part", [](ChainCopy& c) { c.variants[1].next = nullptr; },
     "no variant for the board's XC4028EX user FPGAs"},
    {"loop", [](ChainCopy& c) { c.variants[7].next = &c.variants[0]; }, "more than 64 variants"},
};

// The control for the test below: an undamaged copy is accepted, so a refusal there comes from the
// damage and not from the copying.
TEST(DescriptorCheckTest, SoundCopyIsAccepted) {
    ChainCopy copy(dramtest_chain);
    std::string error;
    EXPECT_EQ(select_variant(copy.variants, *kiv_part_by_name("XC4028EX"), error),
              &copy.variants[FIT])
        << error;
}

TEST(DescriptorCheckTest, EveryFaultIsRefused) {
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each entry keeps one fault from showing up in the next.
        ChainCopy copy(dramtest_chain);
        c.damage(copy);
        std::string error;
        EXPECT_EQ(select_variant(copy.variants, *kiv_part_by_name("XC4028EX"), error), nullptr);
        // A null result alone would not tell which check refused the chain.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(DescriptorCheckTest, NullChainIsRefused) {
    std::string error;
    EXPECT_EQ(select_variant(nullptr, kiv_parts[0], error), nullptr);
    EXPECT_EQ(error, "no configuration given");
}

}  // namespace

namespace {

// Each frame's check, worked out one bit at a time from its definition:
// CRC-4 with the polynomial x^4 + x + 1 over the frame's start bit and data
// bits, first bit first, on every part's layout and on filler bits that
// change from word to word.
TEST(FrameCheckTest, AgreesWithTheBitByBitDefinition) {
    for (int p = 0; p < kiv_part_count; p++) {
        const KivPart& part = kiv_parts[p];
        SCOPED_TRACE(part.name);
        const ConfigLayout layout = config_layout(part.rows, part.columns, part.config_bits);
        // Rounded up to whole words: 178136 bits need 5567 words.
        std::vector<uint32_t> words((part.config_bits + 31) / 32);
        uint32_t state = 0x9e3779b9u + p;
        // A linear congruential generator, wrapping at 32 bits and seeded by the part's index, so
        // each run sees the same filler.
        for (uint32_t& word : words) word = state = state * 1664525u + 1013904223u;
        for (int f = 0; f < layout.frames; f++) {
            const int start = frame_start(layout, f);
            unsigned reg = 0;
            // The end is inclusive: the start bit plus frame_data data bits.
            for (int e = start; e <= start + layout.frame_data; e++) {
                unsigned top = (reg >> 3) & 1;
                reg = (reg << 1) & 0xf;
                // 0x3 stands for x + 1; the x^4 term is the bit shifted out into top. From
                // register 1000, an input bit of 0 gives 0000 xor 0011 = 0011, and an input bit of
                // 1 cancels top and leaves 0000.
                if (top ^ get_bit(words.data(), e)) reg ^= 0x3;
            }
            ASSERT_EQ(frame_check(layout, words.data(), f), reg) << "frame " << f;
        }
    }
}

}  // namespace
