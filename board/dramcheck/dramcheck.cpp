// dramcheck: measures how long the board's DRAM keeps its contents without
// refresh. It loads its DRAM test configuration into the user FPGAs, writes a
// pattern of four all-ones words and four zero words over the tested columns,
// waits, reads back and counts the failing bits per chip, row and column.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command_line.h"
#include "configurations.h"
#include "kivrt.h"

namespace {

#define OPTIONS                                                                                           \
    "\nDRAM timing utility, options are :\n-v\tverbose\n-c n\tset number of columns to test\n-s\tshow "   \
    "statistics\n-l\tlist colums and rows\n-b\tlist coordinates of bits\n-t ms\ttime without refresh in " \
    "ms\n-dev n\tuse kiv named <n>\n"
// Printed after a bad command line.
const char usage_text[] = OPTIONS "\n";
// Printed for --help: the same, and the options that show it and the version.
const char help_text[] = OPTIONS "--help\tshow these options\n--version\tshow the version\n\n";
#undef OPTIONS

// Registers of the DRAM test configuration (it starts on REG_START, kivrt.h).
enum : uint32_t {
    REG_INIT = 0x20000,
    REG_WRITE_ADDRESS = 0x20004,
    REG_WRITE_DATA = 0x20008,
    REG_READ_ADDRESS = 0x2000c,
    REG_READ_DATA = 0x20020,
};

const int CHIPS = 32;
const int ROWS = 2048;
const int MAX_COLUMNS = 2048;

// Data bit -> memory chip within the bank, and sub-column of the bit
// listing.
constexpr int chip_of_bit[32] = {
    0, 4, 0, 4, 0, 4, 0, 4,  //
    1, 5, 1, 5, 1, 5, 1, 5,  //
    2, 6, 2, 6, 2, 6, 2, 6,  //
    3, 7, 7, 3, 7, 3, 7, 3,
};
const int column_of_bit[32] = {
    0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3,
};

int bank(uint32_t i) { return i & 3; }
int row(uint32_t i) { return (i >> 2) & 0x7ff; }
int column(uint32_t i) { return (i >> 13) & 0x7ff; }

struct Settings {
    bool verbose = false;
    int columns = 128;
    bool statistics = false;
    bool list = false;
    bool bits = false;
    bool read_only = false;
    int time_ms = 1000;
    const char* device = nullptr;
};

// The value of -c or -t: a whole decimal number from `low` to `high`, else
// an error line naming the option and the value.
bool read_number(const char* option, const char* text, int low, int high, int& value) {
    long long number;
    if (!whole_number(text, 10, low, high, number)) {
        report_not_a_number("dramcheck", option, text, 10, low, high);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// Returns false when any argument is invalid; the whole line is read first.
bool parse(int argc, char** argv, Settings& s) {
    bool valid = true;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "-v") == 0) {
            s.verbose = true;
        } else if (std::strcmp(arg, "-s") == 0) {
            s.statistics = true;
        } else if (std::strcmp(arg, "-l") == 0) {
            s.list = true;
        } else if (std::strcmp(arg, "-b") == 0) {
            s.bits = true;
        } else if (std::strcmp(arg, "-r") == 0) {
            s.read_only = true;
        } else if (std::strcmp(arg, "-c") == 0 && has_value) {
            // The column field of a word index is 11 bits wide.
            valid &= read_number(arg, argv[++i], 1, MAX_COLUMNS, s.columns);
        } else if (std::strcmp(arg, "-t") == 0 && has_value) {
            valid &= read_number(arg, argv[++i], 0, INT_MAX, s.time_ms);
        } else if (std::strcmp(arg, "-dev") == 0 && has_value) {
            s.device = argv[++i];
        } else {
            valid = false;
        }
    }
    return valid;
}

// Error counters per chip and row, per chip and column.
uint32_t row_errors[CHIPS][ROWS];
uint32_t column_errors[CHIPS][MAX_COLUMNS];

void print_statistics(const Settings& s, uint32_t bit_errors, uint32_t word_errors) {
    std::printf("temps : %i , erreurs bits : %i , erreurs dwords : %i\n", s.time_ms,
                static_cast<int>(bit_errors), static_cast<int>(word_errors));
    for (int chip = 0; chip < CHIPS; chip++) {
        uint32_t words = 0;
        int rows = 0;
        for (int r = 0; r < ROWS; r++) {
            words += row_errors[chip][r];
            if (row_errors[chip][r]) rows++;
        }
        int columns = 0;
        for (int c = 0; c < s.columns; c++)
            if (column_errors[chip][c]) columns++;
        std::printf("chip %i:\n", chip);
        std::printf("  total erreurs dwords : %i\n", static_cast<int>(words));
        std::printf("  total erreurs lignes : %i (%.4f%%)\n", rows, 100.0 * rows / ROWS);
        std::printf("  total erreurs colonnes : %i (%.4f%%)\n", columns,
                    static_cast<double>(columns) / s.columns * 100);
        if (s.list) {
            std::printf("  lignes foireuses :");
            for (int r = 0; r < ROWS; r++)
                if (row_errors[chip][r])
                    std::printf(" %i (%i)", r, static_cast<int>(row_errors[chip][r]));
            std::printf("\n");
            std::printf("  colonnes foireuses :");
            for (int c = 0; c < s.columns; c++)
                if (column_errors[chip][c])
                    std::printf(" %i (%i)", c, static_cast<int>(column_errors[chip][c]));
            std::printf("\n");
        }
        std::printf("\n");
    }
}

// Returns false when a buffer cannot be allocated.
bool allocate_buffers(const Settings& s, uint32_t words, uint32_t*& pattern, uint32_t*& read_back) {
    pattern = new (std::nothrow) uint32_t[words];
    read_back = s.read_only ? new (std::nothrow) uint32_t[words] : nullptr;
    return pattern && (!s.read_only || read_back);
}

// Groups of eight words: four with all bits set, then four of 0.
void fill_pattern(const Settings& s, uint32_t* pattern, uint32_t words) {
    if (s.verbose) std::printf("initializing ...\n");
    for (uint32_t i = 0; i < words; i++) pattern[i] = (i & 4) ? 0 : 0xffffffffu;
}

// Loads the DRAM test configuration, starts it and lets it initialise the
// DRAM.
void load_test_configuration(KivHandle board) {
    KivDownloadBitstream(board, dramtest_chain, 30.0);
    kiv_write32(board, REG_START, 3);
    for (int i = 0; i < 8; i++) {
        kiv_write32(board, REG_INIT, 0);
        KivMicroDelay(10);
    }
}

// A board that does not answer reads all ones in its whole register window
// (so does one whose PCI configuration space is lost, or whose test
// configuration did not load) and would show every charged bit failing. The
// running test design shows the write address just set, which is 0.
bool test_design_answers(KivHandle board) {
    kiv_write32(board, REG_WRITE_ADDRESS, 0);
    return kiv_read32(board, REG_WRITE_ADDRESS) != 0xffffffffu;
}

void write_pattern(const Settings& s, KivHandle board, const uint32_t* pattern, uint32_t words) {
    if (s.verbose) std::printf("writing ...\n");
    kiv_write32(board, REG_WRITE_ADDRESS, 0);
    kiv_write32(board, REG_WRITE_DATA, 0x12345678);
    kiv_write32(board, REG_WRITE_ADDRESS, 0);
    kiv_write32(board, REG_WRITE_DATA, 0x12345678);
    kiv_write32(board, REG_WRITE_ADDRESS, 0);
    for (uint32_t i = 0; i < words; i++) kiv_write32(board, REG_WRITE_DATA, pattern[i]);
}

void wait_without_refresh(const Settings& s) {
    if (s.verbose) std::printf("waiting ...\n");
    KivSleep(s.time_ms * 0.001);
}

// Clears the error counters and sets the read address to the first word.
void start_reading(const Settings& s, KivHandle board) {
    if (s.verbose) std::printf("reading ...\n");
    std::memset(row_errors, 0, sizeof row_errors);
    std::memset(column_errors, 0, sizeof column_errors);
    kiv_write32(board, REG_READ_ADDRESS, 0);
    kiv_read32(board, REG_READ_DATA);
    kiv_write32(board, REG_READ_ADDRESS, 0);
    KivSleep(0.001);
}

// The set bits of byte k of a word per chip within the bank: of[k][v]
// holds, for the byte value v, the count of chip c in bits 8c to 8c + 7.
struct ChipBitCounts {
    uint64_t of[4][256];
};

constexpr ChipBitCounts make_chip_bit_counts() {
    ChipBitCounts counts = {};
    for (int k = 0; k < 4; k++)
        for (int v = 0; v < 256; v++)
            for (int b = 0; b < 8; b++)
                if ((v >> b) & 1) counts.of[k][v] += 1ull << (8 * chip_of_bit[8 * k + b]);
    return counts;
}

// Made once, when the program is compiled.
constexpr ChipBitCounts chip_bit_counts = make_chip_bit_counts();
// A byte's eight bits lie on two chips, four each (byte 3: chips 3 and 7).
static_assert(chip_bit_counts.of[0][0xff] == (4ull | 4ull << 32), "byte 0: chips 0 and 4");
static_assert(chip_bit_counts.of[3][0xff] == (4ull << 24 | 4ull << 56), "byte 3: chips 3 and 7");
static_assert(chip_bit_counts.of[3][0x06] == (2ull << 56), "bits 25 and 26: chip 7");

// Reads every word and counts its failing bits per chip, row and column:
// each chip's bits of a word at once, as a long wait fails nearly all 32.
void count_errors(const Settings& s, KivHandle board, const uint32_t* pattern, uint32_t words,
                  uint32_t& bit_errors, uint32_t& word_errors) {
    if (s.bits && s.verbose) std::printf("bank,chip,row,col\n");
    const auto& of = chip_bit_counts.of;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t x = kiv_read32(board, REG_READ_DATA) ^ pattern[i];
        if (!x) continue;
        word_errors++;
        const uint64_t counts =
            of[0][x & 0xff] + of[1][(x >> 8) & 0xff] + of[2][(x >> 16) & 0xff] + of[3][x >> 24];
        for (int c = 0; c < 8; c++) {
            const uint32_t n = (counts >> (8 * c)) & 0xff;
            if (!n) continue;
            int chip = c + 8 * bank(i);
            row_errors[chip][row(i)] += n;
            column_errors[chip][column(i)] += n;
            bit_errors += n;
        }
        if (!s.bits) continue;
        for (int b = 0; b < 32; b++)
            if ((x >> b) & 1)
                std::printf("%i %i %i %i\n", bank(i), chip_of_bit[b], row(i),
                            column(i) * 4 + column_of_bit[b]);
    }
}

// The read-only pass: every word is read back and kept, nothing compared.
void read_words(KivHandle board, uint32_t* read_back, uint32_t words) {
    for (uint32_t i = 0; i < words; i++) read_back[i] = kiv_read32(board, REG_READ_DATA);
}

// After the read-only pass: 1025 windows of 256 words (wrapping around the
// words read), each folded with exclusive-or, and a line holding 0 after
// every window but the first. The folded value is never used or shown: the
// read-only pass is defined so (it only reads and folds, and compares
// nothing). `folded` is volatile so that the compiler keeps the folding.
void fold_read_words(const uint32_t* read_back, uint32_t words) {
    volatile uint32_t folded = 0;
    for (uint32_t window = 0; window < 1025; window++) {
        uint32_t x = 0;
        for (uint32_t k = 0; k < 256; k++) x ^= read_back[(window * 256 + k) % words];
        folded = x;
        if (window > 0) std::printf("%u\n", 0u);
    }
    (void)folded;
}

}  // namespace

int main(int argc, char** argv) {
    start_board_program("dramcheck", "not enough memory");
    if (help_or_version(argc, argv, "dramcheck", help_text)) return 0;
    Settings s;
    if (!parse(argc, argv, s)) {
        std::fputs(usage_text, stdout);
        return 1;
    }
    refuse_stand_ins_without_the_simulator("dramcheck");

    const uint32_t words = static_cast<uint32_t>(s.columns) << 13;
    uint32_t* pattern;
    uint32_t* read_back;
    if (!allocate_buffers(s, words, pattern, read_back)) {
        std::fputs("not enough memory\n", stderr);
        return 1;
    }
    fill_pattern(s, pattern, words);

    KivHandle board = KivOpen(s.device, 2);
    load_test_configuration(board);
    if (!test_design_answers(board)) {
        std::fputs("dramcheck: the board does not respond: its registers read all ones\n", stderr);
        delete[] pattern;
        delete[] read_back;
        return 1;
    }
    write_pattern(s, board, pattern, words);
    wait_without_refresh(s);
    start_reading(s, board);
    uint32_t bit_errors = 0;
    uint32_t word_errors = 0;
    if (s.read_only) {
        read_words(board, read_back, words);
        fold_read_words(read_back, words);
    } else {
        count_errors(s, board, pattern, words, bit_errors, word_errors);
    }
    if (s.statistics || s.list) print_statistics(s, bit_errors, word_errors);

    KivClose(board);
    delete[] pattern;
    delete[] read_back;
    return 0;
}
