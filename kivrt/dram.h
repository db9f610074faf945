// The board's DRAM: 4 banks of 8 chips, 2048 rows and 2048 columns, 16M
// 32-bit words, without refresh. A cell written with its charged value keeps
// it until its retention time has passed and then reads its discharged value
// (the other one); a cell written with its discharged value keeps it.
//
// Retention times come from the board's DRAM model: a distribution of
// retention times (a small tail of weak cells and a log-normal main
// distribution) that every cell draws from, and a deterministic list of
// cells with times of their own (the weak rows and columns, the listed
// cells). A cell's draw is a hash of the seed and its address: its place u
// in the distribution, so the cell fails once the distribution's share of
// cells failing within the elapsed time exceeds u. Nothing is stored per
// cell; reads cost a hash per word, a bitmap test and a page lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Word index -> row; bank, row, column -> word index; data bit -> chip
// within the bank and sub-column. The same wiring that the board's users
// see.
inline int dram_row(uint32_t word) { return (word >> 2) & 0x7ff; }
inline uint32_t dram_word(int bank, int row, int column) {
    return static_cast<uint32_t>(bank) | static_cast<uint32_t>(row) << 2 |
           static_cast<uint32_t>(column) << 13;
}
extern const int dram_chip_of_bit[32];
extern const int dram_column_of_bit[32];
// The data bit wired to chip `chip` (0 to 7) of a bank at sub-column `sub`.
int dram_bit_of(int chip, int sub);

enum class Polarity {
    HIGH,         // the charged value of every cell is 1
    LOW,          // ... is 0
    ALTERNATING,  // 1 in rows whose bit 1 is 0 (rows 0, 1, 4, 5, ...), else 0
};

// A weak row or column of one chip (0 to 31, chip within the bank + 8 x
// bank); its cells get retention times spread log-uniformly between min and
// max.
struct WeakLine {
    int chip;
    int index;
    double min_ms;
    double max_ms;
};

// One cell with an exact retention time, in the coordinates of the bit
// listing: bank, chip within the bank, row, column x 4 + sub-column.
struct WeakCellSpec {
    int bank;
    int chip;
    int row;
    int column;
    double ms;
};

// All times of the model are those at 25 C; at a temperature T they are
// divided by 2^((T - 25) / 10), so they halve for every 10 C above 25 C.
struct DramModel {
    uint64_t seed = 1;
    double tail_fraction = 2e-5;  // fraction of cells failing within 1 s in the tail
    double tail_exponent = 1.5;   // the tail grows as time^exponent at first
    double hold_ms = 300000;      // median retention of the main distribution
    double spread = 1;            // its standard deviation of the log of the time
    double temperature = 25;      // degrees Celsius
    Polarity polarity = Polarity::HIGH;
    std::vector<WeakLine> weak_rows;
    std::vector<WeakLine> weak_columns;
    std::vector<WeakCellSpec> weak_cells;
};

class Dram {
public:
    static constexpr uint32_t WORDS = 1u << 24;
    // Share of the cells that belong to the weak tail: the tail's failures
    // level off towards it.
    static constexpr double TAIL_SHARE = 1e-3;

    explicit Dram(const DramModel& model);

    // Times are the simulator's clock in nanoseconds.
    void write(uint32_t word, uint32_t value, int64_t now);
    uint32_t read(uint32_t word, int64_t now);

    // The charged value of each bit of a word.
    uint32_t charged(uint32_t word) const;
    // Retention time of one cell in nanoseconds, at the board's temperature.
    int64_t retention(uint32_t word, int bit);
    // Share of the cells (weak rows, columns and listed cells aside) that
    // fail within `ns` nanoseconds at the board's temperature.
    double failing_share(double ns) const;
    // Number of cells with a retention of their own (weak rows and columns,
    // listed cells).
    size_t weak_cell_count();

private:
    struct WeakCell {
        uint32_t word;
        uint8_t bit;
        uint8_t listed;  // 0 for a listed cell, so it sorts first and wins
        int64_t retention;
    };
    static constexpr int PAGE_BITS = 12;
    static constexpr uint32_t PAGE_WORDS = 1u << PAGE_BITS;
    // Words written so far, one page of 4096 words at a time. Words of a
    // page written at one instant share its time; a page written at several
    // instants keeps a time per word.
    struct Page {
        uint32_t value[PAGE_WORDS];
        int64_t time;
        std::unique_ptr<int64_t[]> times;
    };
    // The draws of a word's 32 cells from the distribution: the smallest u
    // of the 32 comes from one hash of the word, and only when it lies below
    // the share failing are the others drawn. `limit` holds the thresholds
    // of the last elapsed time asked for.
    struct Limit {
        int64_t elapsed = -1;
        double share = 0;     // u below this fails
        uint64_t word_limit;  // a word hash below this has a failing cell
    };

    void build_weak_cells();
    // Index range of the weak cells of a word.
    std::pair<size_t, size_t> weak_range(uint32_t word) const;
    // The bits among `bits` of a word whose draw fails after `elapsed`.
    uint32_t drawn_failures(uint32_t word, uint32_t bits, int64_t elapsed);
    // The draw u of one cell.
    double draw(uint32_t word, int bit) const;
    uint64_t word_hash(uint32_t word) const;

    DramModel model_;
    uint64_t key_;  // the hash key from the seed
    double speed_;  // how much faster cells discharge than at 25 C
    Limit limit_;
    bool built_ = false;
    std::vector<WeakCell> weak_;
    std::vector<uint64_t> weak_words_;  // bitmap over the words
    std::vector<std::unique_ptr<Page>> pages_;
};
