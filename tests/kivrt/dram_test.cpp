// The DRAM model: retention of single cells, polarity, the weak rows, the
// distribution of retention times (tail and main part), temperature,
// determinism from the seed.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "board_file.h"
#include "dram.h"

namespace {

const int64_t MS = 1000000;  // nanoseconds

// No tail, and a main distribution so far out that no cell fails within
// two minutes.
DramModel quiet_model() {
    DramModel model;
    model.tail_fraction = 0;
    model.hold_ms = 1e9;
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
        {Polarity::HIGH, 0, ~0u},        {Polarity::HIGH, 3, ~0u},
        {Polarity::LOW, 0, 0},           {Polarity::LOW, 3, 0},
        {Polarity::ALTERNATING, 0, ~0u}, {Polarity::ALTERNATING, 1, ~0u},
        {Polarity::ALTERNATING, 2, 0},   {Polarity::ALTERNATING, 3, 0},
        {Polarity::ALTERNATING, 4, ~0u},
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

// A narrow main distribution around 1 s: every cell holds at 0.7 s and has
// failed at 1.5 s, but a listed cell keeps its own, longer time.
TEST(DramTest, MainDistributionDischargesEveryCellButLongerListedOnes) {
    DramModel model = quiet_model();
    model.hold_ms = 1000;
    model.spread = 0.05;
    model.weak_cells.push_back({0, 0, 0, 0, 5000});  // bit 0 of word 0
    Dram dram(model);
    dram.write(0, 0xffff00ffu, 0);
    EXPECT_EQ(dram.read(0, 700 * MS), 0xffff00ffu);
    EXPECT_EQ(dram.read(0, 1500 * MS), 1u);
    EXPECT_EQ(dram.read(0, 5000 * MS), 1u);
    EXPECT_EQ(dram.read(0, 5000 * MS + 1), 0u);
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

// Cells outside the weak lines keep the time the distribution gives them,
// the same as on a board without the lines.
TEST(DramTest, WeakRowCoversOneChipOfOneRow) {
    DramModel model = DramModel();
    Dram plain(model);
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
                EXPECT_EQ(retention, plain.retention(word, bit));
            }
        }
        EXPECT_EQ(dram.retention(dram_word(0, 6, column), 1),
                  plain.retention(dram_word(0, 6, column), 1));
        EXPECT_EQ(dram.retention(dram_word(1, 7, column), 1),
                  plain.retention(dram_word(1, 7, column), 1));
    }
}

TEST(DramTest, WeakColumnCoversOneChipOfOneColumn) {
    DramModel model = DramModel();
    Dram plain(model);
    model.weak_columns.push_back({31, 2000, 50, 50});  // bank 3, chip 7
    Dram dram(model);
    EXPECT_EQ(dram.weak_cell_count(), 2048u * 4);
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 2000), 26), 50 * MS);
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 2000), 24),
              plain.retention(dram_word(3, 1234, 2000), 24));
    EXPECT_EQ(dram.retention(dram_word(3, 1234, 1999), 26),
              plain.retention(dram_word(3, 1234, 1999), 26));
}

TEST(DramTest, ListedCellWinsOverItsWeakRow) {
    DramModel model = quiet_model();
    model.weak_rows.push_back({0, 0, 10, 10});
    model.weak_cells.push_back({0, 0, 0, 0, 900});
    Dram dram(model);
    EXPECT_EQ(dram.retention(0, 0), 900 * MS);
    EXPECT_EQ(dram.retention(0, 2), 10 * MS);
}

// A model whose tail is dense enough to count in the first 256K words:
// about 335 failing cells of these words within 1 s, and no main
// distribution within the times tested.
DramModel dense_tail() {
    DramModel model = quiet_model();
    model.tail_fraction = 4e-5;
    model.tail_exponent = 3;
    return model;
}
const uint32_t region = 1u << 18;

// Failing cells of the first `words` words after writing their charged
// values and waiting.
std::vector<std::pair<uint32_t, uint32_t>> failures(const DramModel& model, int64_t wait,
                                                    uint32_t words = region) {
    Dram dram(model);
    for (uint32_t word = 0; word < words; word++) dram.write(word, dram.charged(word), 0);
    std::vector<std::pair<uint32_t, uint32_t>> failed;
    for (uint32_t word = 0; word < words; word++) {
        uint32_t value = dram.read(word, wait);
        if (value != dram.charged(word)) failed.push_back({word, value ^ dram.charged(word)});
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

// The tail's share grows as fraction x t^exponent and levels off towards
// a thousandth of the cells: 1 - exp(-x) of what the power law gives.
TEST(DramTest, TailFailuresGrowWithTheExponent) {
    const DramModel model = dense_tail();
    const double cells = 32.0 * region * 4e-5;  // the power law's failures within 1 s
    auto levelled = [](double x) { return -std::expm1(-x) / x; };
    EXPECT_LT(bit_count(failures(model, 50 * MS)), cells * 0.01);
    EXPECT_NEAR(bit_count(failures(model, 1000 * MS)), cells * levelled(0.04), cells * 0.15);
    EXPECT_NEAR(bit_count(failures(model, 2000 * MS)), cells * 8 * levelled(0.32), cells * 8 * 0.1);
    EXPECT_NEAR(bit_count(failures(model, 20000 * MS)), 32.0 * region * 1e-3,
                32.0 * region * 1e-3 * 0.05);
}

// The drawn cells follow the distribution: over a sweep from 100 ms to
// 30 minutes, the failing cells of 256K words match the model's failing share
// within their statistical spread.
TEST(DramTest, DrawnFailuresFollowTheDistribution) {
    DramModel model;
    model.seed = 77;
    Dram dram(model);
    const uint32_t words = region;
    for (uint32_t word = 0; word < words; word++) dram.write(word, dram.charged(word), 0);
    for (double seconds : {0.1, 1.0, 10.0, 60.0, 300.0, 1800.0}) {
        SCOPED_TRACE(seconds);
        const double share = dram.failing_share(seconds * 1e9);
        int64_t bits = 0;
        for (uint32_t word = 0; word < words; word++)
            bits += __builtin_popcount(dram.read(word, std::llround(seconds * 1e9)) ^
                                       dram.charged(word));
        const double expected = 32.0 * words * share;
        EXPECT_NEAR(bits, expected, 5 * std::sqrt(expected) + 1);
    }
}

// The count of failing bits of the built-in board's first 32 columns, all
// written with their charged values (half as many charged cells as
// dramcheck's default 128 columns hold), rises at every step from 100 ms to
// 30 minutes.
TEST(DramTest, FailuresOfTheBuiltInBoardRiseAtEveryStepOfASweep) {
    const DramModel model = load_board(nullptr).dram;
    Dram dram(model);
    const uint32_t words = region;
    for (uint32_t word = 0; word < words; word++) dram.write(word, dram.charged(word), 0);
    int64_t last = -1;
    for (int64_t ms : {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 60000, 120000, 300000, 600000,
                       1200000, 1800000}) {
        int64_t bits = 0;
        for (uint32_t word = 0; word < words; word++)
            bits += __builtin_popcount(dram.read(word, ms * MS) ^ dram.charged(word));
        EXPECT_GT(bits, last) << ms << " ms";
        last = bits;
    }
    EXPECT_GT(last, 32 * words * 0.9);  // nearly all cells have failed at 30 minutes
}

// A cell reads its charged value up to its retention time and its
// discharged value after it, whether its time comes from the distribution
// or from a list.
TEST(DramTest, RetentionAgreesWithWhatReadsShow) {
    DramModel model;
    model.temperature = 45;
    model.weak_rows.push_back({0, 0, 200, 300});
    Dram dram(model);
    for (uint32_t word : {0u, 1u, 77777u, 0xfffffeu}) {
        for (int bit = 0; bit < 32; bit++) {
            SCOPED_TRACE(testing::Message() << word << " " << bit);
            const int64_t retention = dram.retention(word, bit);
            const uint32_t mask = 1u << bit;
            dram.write(word, ~0u, 0);
            EXPECT_EQ(dram.read(word, retention - retention / 1000) & mask, mask);
            EXPECT_EQ(dram.read(word, retention + retention / 1000 + 1) & mask, 0u);
        }
    }
}

// Every retention time halves for each 10 C above 25 C, listed ones too.
TEST(DramTest, HeatShortensEveryRetention) {
    DramModel cool;
    cool.weak_cells.push_back({0, 0, 0, 5, 640});
    DramModel hot = cool;
    hot.temperature = 85;
    Dram at25(cool), at85(hot);
    EXPECT_EQ(at85.retention(8192, 2), 10 * MS);
    EXPECT_EQ(at25.retention(8192, 2), 640 * MS);
    for (uint32_t word : {3u, 4096u, 999999u}) {
        const double t25 = static_cast<double>(at25.retention(word, 7));
        EXPECT_NEAR(static_cast<double>(at85.retention(word, 7)), t25 / 64, t25 / 64 * 1e-9 + 1);
    }
    EXPECT_DOUBLE_EQ(at85.failing_share(2e9), at25.failing_share(128e9));
    // At 2 s, a hot board fails far more than a cool one.
    const int64_t cool_bits = bit_count(failures(cool, 2000 * MS));
    const int64_t hot_bits = bit_count(failures(hot, 2000 * MS));
    EXPECT_GT(cool_bits, 0);
    EXPECT_GT(hot_bits, 100 * cool_bits);
}

}  // namespace
