// The DRAM model: retention of single cells, polarity, the weak rows and the
// random tail, determinism from the seed.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dram.h"

namespace {

const int64_t MS = 1000000;  // nanoseconds

DramModel quiet_model() {
    DramModel model;
    model.tail_fraction = 0;
    return model;
}

// Bank 0, chip 0, row 0, column 5 (DRAM column 1, sub-column 1): bit 2 of
// word 8192.
TEST(DramTest, CellMappingFollowsTheWiring) {
    EXPECT_EQ(dram_word(0, 0, 1), 8192u);
    EXPECT_EQ(dram_bit_of(0, 1), 2);
    EXPECT_EQ(dram_bit_of(7, 1), 26);  // bits 25 and 26 break the alternation
    EXPECT_EQ(dram_bit_of(3, 1), 27);
    for (int bit = 0; bit < 32; bit++)
        EXPECT_EQ(dram_bit_of(dram_chip_of_bit[bit], dram_column_of_bit[bit]), bit);
}

TEST(DramTest, ListedCellFailsAfterItsRetentionAndNotBefore) {
    DramModel model = quiet_model();
    model.weak_cells.push_back({0, 0, 0, 5, 200});
    Dram dram(model);
    const uint32_t word = 8192;
    EXPECT_EQ(dram.retention(word, 2), 200 * MS);
    dram.write(word, ~0u, 1000);
    EXPECT_EQ(dram.read(word, 1000 + 200 * MS), ~0u);
    EXPECT_EQ(dram.read(word, 1000 + 200 * MS + 1), ~0u & ~4u);
    // The neighbours hold.
    EXPECT_EQ(dram.read(word + 1, 1000 + 200 * MS + 1), 0u);  // never written: discharged
    // A new write charges the cell again.
    dram.write(word, ~0u, 500 * MS);
    EXPECT_EQ(dram.read(word, 600 * MS), ~0u);
    EXPECT_EQ(dram.read(word, 701 * MS), ~0u & ~4u);
}

TEST(DramTest, PolarityDecidesWhichValueDecays) {
    struct Case {
        Polarity polarity;
        int row;
        uint32_t decays;  // the value that discharges
    } cases[] = {
        {Polarity::HIGH, 0, ~0u},       {Polarity::HIGH, 3, ~0u},       {Polarity::LOW, 0, 0},
        {Polarity::LOW, 3, 0},          {Polarity::ALTERNATING, 0, ~0u}, {Polarity::ALTERNATING, 1, ~0u},
        {Polarity::ALTERNATING, 2, 0},  {Polarity::ALTERNATING, 3, 0},   {Polarity::ALTERNATING, 4, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        DramModel model = quiet_model();
        model.polarity = c.polarity;
        model.weak_cells.push_back({1, 2, c.row, 0, 10});
        Dram dram(model);
        const uint32_t word = dram_word(1, c.row, 0);
        const uint32_t bit = 1u << dram_bit_of(2, 0);
        dram.write(word, c.decays, 0);
        EXPECT_EQ(dram.read(word, 11 * MS), c.decays ^ bit);
        dram.write(word, ~c.decays, 0);
        EXPECT_EQ(dram.read(word, 11 * MS), ~c.decays);
        // Unwritten words read the discharged value.
        EXPECT_EQ(dram.read(word + 4 * 2048 * 4, 0), ~c.decays);
    }
}

TEST(DramTest, EveryCellDischargesAfterTheHoldTimeButLongerListedOnes) {
    DramModel model = quiet_model();
    model.hold_ms = 1000;
    model.weak_cells.push_back({0, 0, 0, 0, 5000});  // bit 0 of word 0
    Dram dram(model);
    dram.write(0, 0xffff00ffu, 0);
    EXPECT_EQ(dram.read(0, 1000 * MS), 0xffff00ffu);
    EXPECT_EQ(dram.read(0, 1000 * MS + 1), 1u);
    EXPECT_EQ(dram.read(0, 5001 * MS), 0u);
}

TEST(DramTest, WordsOfOnePageKeepTheirOwnWriteTimes) {
    DramModel model = quiet_model();
    model.weak_cells.push_back({0, 0, 0, 0, 100});  // word 0, bit 0
    model.weak_cells.push_back({1, 0, 0, 0, 100});  // word 1, bit 0
    Dram dram(model);
    dram.write(0, ~0u, 0);
    dram.write(1, ~0u, 50 * MS);
    EXPECT_EQ(dram.read(0, 120 * MS), ~1u);
    EXPECT_EQ(dram.read(1, 120 * MS), ~0u);
    EXPECT_EQ(dram.read(1, 151 * MS), ~1u);
}

TEST(DramTest, WeakRowCoversOneChipOfOneRow) {
    DramModel model = quiet_model();
    model.weak_rows.push_back({12, 6, 100, 400});  // bank 1, chip 4
    Dram dram(model);
    EXPECT_EQ(dram.weak_cell_count(), 2048u * 4);
    for (int column : {0, 1, 700, 2047}) {
        const uint32_t word = dram_word(1, 6, column);
        for (int bit = 0; bit < 32; bit++) {
            int64_t retention = dram.retention(word, bit);
            if (dram_chip_of_bit[bit] == 4) {
                EXPECT_GE(retention, 100 * MS);
                EXPECT_LE(retention, 400 * MS);
            } else {
                EXPECT_EQ(retention, 300000 * MS);
            }
        }
        EXPECT_EQ(dram.retention(dram_word(0, 6, column), 1), 300000 * MS);
        EXPECT_EQ(dram.retention(dram_word(1, 7, column), 1), 300000 * MS);
    }
}

TEST(DramTest, WeakColumnCoversOneChipOfOneColumn) {
    DramModel model = quiet_model();
    model.weak_columns.push_back({31, 2000, 50, 50});  // bank 3, chip 7
    Dram dram(model);
    EXPECT_EQ(dram.weak_cell_count(), 2048u * 4);
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 2000), 26), 50 * MS);
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 2000), 24), 300000 * MS);
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 1999), 26), 300000 * MS);
}

TEST(DramTest, ListedCellWinsOverItsWeakRow) {
    DramModel model = quiet_model();
    model.weak_rows.push_back({0, 0, 10, 10});
    model.weak_cells.push_back({0, 0, 0, 0, 900});
    Dram dram(model);
    EXPECT_EQ(dram.retention(0, 0), 900 * MS);
    EXPECT_EQ(dram.retention(0, 2), 10 * MS);
}

// A model whose random tail is dense enough to count in the first 256K
// words, and short enough to build quickly: about 335 failing cells of
// these words within 1 s, and no tail beyond the hold time of 2.1 s.
DramModel dense_tail() {
    DramModel model;
    model.tail_fraction = 4e-5;
    model.tail_exponent = 3;
    model.hold_ms = 2100;
    return model;
}
const uint32_t region = 1u << 18;

// Failing cells of the region after writing all ones and waiting.
std::vector<std::pair<uint32_t, uint32_t>> failures(const DramModel& model, int64_t wait) {
    const uint32_t words = region;
    Dram dram(model);
    for (uint32_t word = 0; word < words; word++) dram.write(word, ~0u, 0);
    std::vector<std::pair<uint32_t, uint32_t>> failed;
    for (uint32_t word = 0; word < words; word++) {
        uint32_t value = dram.read(word, wait);
        if (value != ~0u) failed.push_back({word, ~value});
    }
    return failed;
}

int64_t bit_count(const std::vector<std::pair<uint32_t, uint32_t>>& failed) {
    int64_t bits = 0;
    for (const auto& f : failed) bits += __builtin_popcount(f.second);
    return bits;
}

TEST(DramTest, TailIsDeterministicFromTheSeed) {
    DramModel model = dense_tail();
    auto a = failures(model, 1000 * MS);
    auto b = failures(model, 1000 * MS);
    model.seed = 2;
    auto c = failures(model, 1000 * MS);
    ASSERT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The share of failing cells grows as fraction x t^exponent.
TEST(DramTest, TailFailuresGrowWithTheExponent) {
    const DramModel model = dense_tail();
    const double cells = 32.0 * region * 4e-5;  // expected failures within 1 s
    EXPECT_LT(bit_count(failures(model, 50 * MS)), cells * 0.01);
    EXPECT_NEAR(bit_count(failures(model, 1000 * MS)), cells, cells * 0.15);
    EXPECT_NEAR(bit_count(failures(model, 2000 * MS)), cells * 8, cells * 8 * 0.1);
}

}  // namespace
