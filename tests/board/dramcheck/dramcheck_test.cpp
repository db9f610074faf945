// End-to-end runs of dramcheck against simulated boards.
#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "subprocess.h"

namespace {

const std::string usage =
    "\nDRAM timing utility, options are :\n-v\tverbose\n-c n\tset number of columns to test\n-s\tshow "
    "statistics\n-l\tlist colums and rows\n-b\tlist coordinates of bits\n-t ms\ttime without refresh in "
    "ms\n-dev n\tuse kiv named <n>\n\n";

const std::string board_head =
    "user-part XC4028EX\n"
    "pci-part XC4010E\n"
    "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
    "firmware-version 1\n"
    "revision 9\n";

// A board whose cells all hold for minutes but the ones it lists: no weak
// tail, and the main distribution so far out that no cell fails within two
// minutes.
const std::string quiet_board = board_head +
                                "dram-tail 0 3\n"
                                "dram-hold 1e9\n";

// Three listed cells and a weak row. With the pattern (rows 0, 2, 4, 6 ...
// all ones, odd rows zero) and the charged value 1:
//   bank 0 chip 0 row 0 column 5: fails after 200 ms
//   bank 2 chip 7 row 3 column 13: holds a 0, never fails
//   bank 3 chip 3 row 2 column 8: fails after 500 ms
//   chip 12 (bank 1, chip 4) row 6: every cell fails after 100 ms
const std::string weak_board = quiet_board +
                               "weak-cell 0 0 0 5 200\n"
                               "weak-cell 2 7 3 13 500\n"
                               "weak-cell 3 3 2 8 500\n"
                               "weak-row 12 6 100 100\n";

// The -b lines of the weak row in columns first to last.
std::string row_bits(int first, int last) {
    std::string lines;
    for (int c = first * 4; c < (last + 1) * 4; c++) lines += "1 4 6 " + std::to_string(c) + "\n";
    return lines;
}

const std::string weak_board_bits =
    row_bits(0, 0) + "0 0 0 5\n" + row_bits(1, 1) + "3 3 2 8\n" + row_bits(2, 3);

std::string quiet_chip(int chip, bool list) {
    return "chip " + std::to_string(chip) +
           ":\n"
           "  total erreurs dwords : 0\n"
           "  total erreurs lignes : 0 (0.0000%)\n"
           "  total erreurs colonnes : 0 (0.0000%)\n" +
           (list ? "  lignes foireuses :\n  colonnes foireuses :\n" : "") + "\n";
}

// Statistics with the given blocks for some chips and quiet ones for the
// others.
std::string statistics(const std::string& head,
                       const std::vector<std::pair<int, std::string>>& blocks, bool list) {
    std::string text = head;
    for (int chip = 0; chip < 32; chip++) {
        std::string block = quiet_chip(chip, list);
        for (const auto& b : blocks)
            if (b.first == chip) block = b.second;
        text += block;
    }
    return text;
}

class DramcheckTest : public testing::Test {
protected:
    RunResult run(const std::string& board_text, std::vector<std::string> args) {
        std::string board = dir_.write("test.board", board_text);
        args.insert(args.begin(), {DRAMCHECK_PATH, "-dev", board});
        return run_program(args);
    }
    TempDir dir_;
};

TEST_F(DramcheckTest, RunWithoutOptionsPrintsNothing) {
    RunResult r = run(weak_board, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(DramcheckTest, BuiltInBoard) {
    RunResult r = run_program({DRAMCHECK_PATH, "-s", "-c", "1", "-t", "100"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("temps : 100 , erreurs bits : ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(DramcheckTest, NoWeakCellsGivesZeroStatistics) {
    RunResult r = run(quiet_board, {"-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              statistics("temps : 1000 , erreurs bits : 0 , erreurs dwords : 0\n", {}, false));
    EXPECT_EQ(r.err, "");
    r = run(quiet_board, {"-l", "-c", "3", "-t", "60000"});
    EXPECT_EQ(r.out,
              statistics("temps : 60000 , erreurs bits : 0 , erreurs dwords : 0\n", {}, true));
}

TEST_F(DramcheckTest, BitListing) {
    RunResult r = run(weak_board, {"-b", "-c", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, weak_board_bits);
    EXPECT_EQ(r.err, "");
}

TEST_F(DramcheckTest, VerboseProgressAndListingHeader) {
    const std::string progress = "initializing ...\nwriting ...\nwaiting ...\nreading ...\n";
    EXPECT_EQ(run(weak_board, {"-v", "-c", "4"}).out, progress);
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-v"}).out,
              progress + "bank,chip,row,col\n" + weak_board_bits);
}

TEST_F(DramcheckTest, StatisticsAndLists) {
    const std::string head = "temps : 1000 , erreurs bits : 18 , erreurs dwords : 6\n";
    const std::vector<std::pair<int, std::string>> chips = {
        {0,
         "chip 0:\n  total erreurs dwords : 1\n  total erreurs lignes : 1 (0.0488%)\n"
         "  total erreurs colonnes : 1 (25.0000%)\n  lignes foireuses : 0 (1)\n  colonnes foireuses : 1 (1)\n\n"},
        {12,
         "chip 12:\n  total erreurs dwords : 16\n  total erreurs lignes : 1 (0.0488%)\n"
         "  total erreurs colonnes : 4 (100.0000%)\n  lignes foireuses : 6 (16)\n"
         "  colonnes foireuses : 0 (4) 1 (4) 2 (4) 3 (4)\n\n"},
        {27,
         "chip 27:\n  total erreurs dwords : 1\n  total erreurs lignes : 1 (0.0488%)\n"
         "  total erreurs colonnes : 1 (25.0000%)\n  lignes foireuses : 2 (1)\n  colonnes foireuses : 2 (1)\n\n"},
    };
    RunResult r = run(weak_board, {"-s", "-l", "-c", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, statistics(head, chips, true));

    // Without -l the lists are left out.
    std::vector<std::pair<int, std::string>> short_chips;
    for (auto chip : chips) {
        std::string& b = chip.second;
        b.erase(b.find("  lignes foireuses"), b.size());
        b += "\n";
        short_chips.push_back(chip);
    }
    EXPECT_EQ(run(weak_board, {"-c", "4", "-s"}).out, statistics(head, short_chips, false));

    // -b and -s together: the bits first, then the statistics.
    EXPECT_EQ(run(weak_board, {"-c", "4", "-s", "-b", "-l"}).out,
              weak_board_bits + statistics(head, chips, true));
}

TEST_F(DramcheckTest, TimeWithoutRefresh) {
    // The read pass starts 1 ms after the wait.
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-t", "99"}).out, "");
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-t", "199"}).out, row_bits(0, 3));
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-t", "200"}).out,
              row_bits(0, 0) + "0 0 0 5\n" + row_bits(1, 3));
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-t", "499"}).out,
              row_bits(0, 0) + "0 0 0 5\n" + row_bits(1, 3));
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-t", "500"}).out, weak_board_bits);
    // The last value wins.
    EXPECT_EQ(run(weak_board, {"-s", "-c", "1", "-t", "5", "-t", "250"}).out.substr(0, 15),
              "temps : 250 , e");
    EXPECT_EQ(run(weak_board, {"-s", "-c", "1", "-t", "0"}).out.substr(0, 13), "temps : 0 , e");
}

TEST_F(DramcheckTest, ColumnCount) {
    EXPECT_EQ(run(weak_board, {"-b", "-c", "1"}).out, row_bits(0, 0));
    EXPECT_EQ(run(weak_board, {"-b", "-c", "4", "-c", "2"}).out,
              row_bits(0, 0) + "0 0 0 5\n" + row_bits(1, 1));
    // Without -c: 128 columns, the whole weak row.
    EXPECT_EQ(run(weak_board, {"-b"}).out, weak_board_bits + row_bits(4, 127));
    // The column percentage divides by the tested columns.
    std::string out = run(weak_board, {"-s", "-c", "3"}).out;
    EXPECT_NE(out.find("chip 0:\n  total erreurs dwords : 1\n  total erreurs lignes : 1 (0.0488%)\n"
                       "  total erreurs colonnes : 1 (33.3333%)\n"),
              std::string::npos)
        << out;
}

TEST_F(DramcheckTest, PolarityOfTheBoard) {
    // With the charged value 0 the zero words decay and the ones hold.
    std::string board =
        quiet_board + "dram-polarity low\nweak-cell 2 7 3 13 500\nweak-cell 0 0 0 5 200\n";
    EXPECT_EQ(run(board, {"-b", "-c", "4"}).out, "2 7 3 13\n");
}

// 16M register writes and reads: too slow under the sanitizers.
#ifndef SANITIZED
TEST_F(DramcheckTest, LastColumnOfAFullTest) {
    std::string board = quiet_board + "dram-polarity low\nweak-cell 3 7 2047 8191 10\n";
    RunResult r = run(board, {"-b", "-c", "2048", "-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out.rfind("3 7 2047 8191\ntemps : 1000 , erreurs bits : 1 , erreurs dwords : 1\n", 0),
        0u);
    EXPECT_NE(
        r.out.find("chip 31:\n  total erreurs dwords : 1\n  total erreurs lignes : 1 (0.0488%)\n"
                   "  total erreurs colonnes : 1 (0.0488%)\n"),
        std::string::npos);
}
#endif

// The same board hot and at room temperature: at 85 C every retention is
// 64 times shorter, so far more bits fail after the same wait.
TEST_F(DramcheckTest, HotBoardFailsMoreThanACoolOne) {
    auto failing_bits = [&](const std::string& temperature) {
        RunResult r = run(board_head + temperature, {"-s", "-c", "8", "-t", "2000"});
        EXPECT_EQ(r.status, 0);
        const std::string head = "temps : 2000 , erreurs bits : ";
        EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
        return std::stol(r.out.substr(head.size()));
    };
    const long cool = failing_bits("");
    EXPECT_EQ(failing_bits("temperature 25\n"), cool);
    const long hot = failing_bits("temperature 85\n");
    EXPECT_GT(cool, 10);
    EXPECT_GT(hot, 100 * cool);
    EXPECT_GT(failing_bits("temperature 40\n"), cool);
}

TEST_F(DramcheckTest, SeveralFailingBitsOfOneWordCountOneWord) {
    // Four bits of one word: bank 0, chips 0 and 4, row 0, column 0.
    std::string board = quiet_board +
                        "weak-cell 0 0 0 0 5\nweak-cell 0 4 0 0 5\nweak-cell 0 0 0 1 5\n"
                        "weak-cell 0 4 0 3 5\n";
    RunResult r = run(board, {"-s", "-l", "-b", "-c", "1"});
    EXPECT_EQ(
        r.out.substr(0, r.out.find("chip 1:")),
        "0 0 0 0\n0 4 0 0\n0 0 0 1\n0 4 0 3\n"
        "temps : 1000 , erreurs bits : 4 , erreurs dwords : 1\n"
        "chip 0:\n  total erreurs dwords : 2\n  total erreurs lignes : 1 (0.0488%)\n"
        "  total erreurs colonnes : 1 (100.0000%)\n  lignes foireuses : 0 (2)\n  colonnes foireuses : 0 (2)\n\n");
}

TEST_F(DramcheckTest, ReadOnlyPass) {
    std::string zeros;
    for (int i = 0; i < 1024; i++) zeros += "0\n";
    RunResult r = run(weak_board, {"-r", "-c", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, zeros);
    // Nothing is compared: no bits listed, zero totals.
    EXPECT_EQ(run(weak_board, {"-r", "-b", "-c", "4"}).out, zeros);
    EXPECT_EQ(
        run(weak_board, {"-s", "-r", "-c", "4"}).out,
        zeros + statistics("temps : 1000 , erreurs bits : 0 , erreurs dwords : 0\n", {}, false));
    EXPECT_EQ(run(weak_board, {"-r", "-b", "-v", "-c", "1"}).out,
              "initializing ...\nwriting ...\nwaiting ...\nreading ...\n" + zeros);
}

// A runtime without the simulator's accessors (the maker's, here the plain
// runtime of tests/helpers): dramcheck, built from a configuration folder
// (here the stand-ins' own), reaches the registers as plain memory of the
// window. The window file holds all ones; the test configuration is
// not loaded, so the registers are memory cells: the read-data register
// keeps its all ones, and every word written with 0 (the odd rows of each
// bank) fails all 32 bits, 4 per chip.
TEST_F(DramcheckTest, RuntimeWithoutTheSimulatorsAccessors) {
    std::string window = dir_.write("window", std::string(0x40000, '\xff'));
    RunResult r = run_with_plain_runtime(DRAMCHECK_ANY_RUNTIME_PATH,
                                         {"-s", "-c", "1", "-dev", window}, dir_.path());
    std::string expected = "temps : 1000 , erreurs bits : 131072 , erreurs dwords : 4096\n";
    for (int chip = 0; chip < 32; chip++)
        expected += "chip " + std::to_string(chip) +
                    ":\n"
                    "  total erreurs dwords : 4096\n"
                    "  total erreurs lignes : 1024 (50.0000%)\n"
                    "  total erreurs colonnes : 1 (100.0000%)\n\n";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // The registers as dramcheck left them: the start value, the last
    // address and data words written (the pattern ends with a word of 0),
    // and the untouched read-data register.
    std::string after = read_file(window);
    auto reg = [&after](uint32_t offset) { return window_register(after, offset); };
    EXPECT_EQ(reg(0x30), 3u);
    for (uint32_t offset : {0x20000u, 0x20004u, 0x20008u, 0x2000cu})
        EXPECT_EQ(reg(offset), 0u) << offset;
    EXPECT_EQ(reg(0x20020), 0xffffffffu);
}

// The default build carries the simulator's stand-in configurations, which a
// real board cannot load: with a runtime that is not the simulator it says
// so and stops before it opens the board (which would make the window file
// the window's size).
TEST_F(DramcheckTest, StandInsRefuseARuntimeThatIsNotTheSimulator) {
    std::string window = dir_.write("window", "no board opened");
    RunResult r =
        run_with_plain_runtime(DRAMCHECK_PATH, {"-s", "-c", "1", "-dev", window}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "dramcheck: this build carries the board simulator's stand-in configurations, and "
              "the loaded KivRT is not the simulator: the stand-ins run only on the simulator and "
              "would not configure a real board's FPGAs\n"
              "dramcheck: build the programs with the board's configurations "
              "(BOARD_CONFIGURATIONS, see the README)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(window), "no board opened");
}

TEST_F(DramcheckTest, InvalidCommandLines) {
    const std::vector<std::vector<std::string>> lines = {
        {"-x"},
        {"-verbose"},
        {"-v", "extra"},
        {"-c"},
        {"-s", "-t"},
        {"-dev"},
        {"-x", "-c"},
        {"-V"},
        {""},
        // --help and --version only as the only argument.
        {"--help"},
        {"--version"},
    };
    for (const auto& line : lines) {
        std::vector<std::string> args = {DRAMCHECK_PATH, "-v", "-dev", dir_.file("missing.board")};
        args.insert(args.end(), line.begin(), line.end());
        RunResult r = run_program(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");  // the board was not opened
    }
}

// A value of -c or -t is a whole decimal number in its range; anything else
// names the option and the value, prints the usage text and touches no board.
TEST_F(DramcheckTest, ValuesThatAreNoNumbersOrOutOfRange) {
    const std::string t_range = " is not a number from 0 to 2147483647\n";
    const std::string c_range = " is not a number from 1 to 2048\n";
    const struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-t", "2s"}, "dramcheck: -t value '2s'" + t_range},
        {{"-t", "1e3"}, "dramcheck: -t value '1e3'" + t_range},
        {{"-t", "abc"}, "dramcheck: -t value 'abc'" + t_range},
        {{"-t", "0x10"}, "dramcheck: -t value '0x10'" + t_range},
        {{"-t", "1.5"}, "dramcheck: -t value '1.5'" + t_range},
        {{"-t", " 5"}, "dramcheck: -t value ' 5'" + t_range},
        {{"-t", "+5"}, "dramcheck: -t value '+5'" + t_range},
        {{"-t", "-1"}, "dramcheck: -t value '-1'" + t_range},
        {{"-t", ""}, "dramcheck: -t value ''" + t_range},
        {{"-t", "2147483648"}, "dramcheck: -t value '2147483648'" + t_range},
        {{"-t", "99999999999999999999"}, "dramcheck: -t value '99999999999999999999'" + t_range},
        // -t does not swallow the next option as its value unnoticed.
        {{"-t", "-s"}, "dramcheck: -t value '-s'" + t_range},
        {{"-c", "0"}, "dramcheck: -c value '0'" + c_range},
        {{"-c", "2049"}, "dramcheck: -c value '2049'" + c_range},
        {{"-c", "-3"}, "dramcheck: -c value '-3'" + c_range},
        {{"-c", "2x"}, "dramcheck: -c value '2x'" + c_range},
        // Every value counts, not only the last.
        {{"-c", "0", "-c", "5"}, "dramcheck: -c value '0'" + c_range},
        {{"-c", "many", "-t", "1s"},
         "dramcheck: -c value 'many'" + c_range + "dramcheck: -t value '1s'" + t_range},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {DRAMCHECK_PATH, "-dev", dir_.file("missing.board")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, c.err);
    }
    // Leading zeros are still decimal.
    EXPECT_EQ(run(weak_board, {"-s", "-c", "01", "-t", "0250"}).out.substr(0, 15),
              "temps : 250 , e");
}

// A board that does not answer: its PCI configuration space is lost (as
// after an update whose driver could not restore it), so the whole window
// reads all ones. dramcheck stops before it writes the pattern, instead of
// reporting every charged bit failing.
TEST_F(DramcheckTest, BoardThatDoesNotRespond) {
    const std::string lost = weak_board + "pci-config lost\n";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-s", "-c", "1"}, {"-b"}, {"-r"}}) {
        RunResult r = run(lost, args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "dramcheck: the board does not respond: its registers read all ones\n");
    }
    RunResult r = run(lost, {"-v", "-s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "initializing ...\n");
    // A board whose driver restored the space answers again.
    EXPECT_EQ(run(weak_board + "pci-config ok\n", {"-b", "-c", "4"}).out, weak_board_bits);
}

#ifndef SANITIZED
TEST_F(DramcheckTest, NotEnoughMemory) {
    std::string board = dir_.write("test.board", quiet_board);
    RunResult r = run_program(
        {"/bin/sh", "-c",
         std::string("ulimit -v 60000; exec ") + DRAMCHECK_PATH + " -v -c 2048 -dev " + board});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "not enough memory\n");
}
#endif

// The window path against the board model: dramcheck with the trapping
// runtime of tests/helpers, which has only the interface's operations and
// serves every access of its window from the simulator's board, gives the
// simulator's bytes for every case of the tests above that tests a few
// columns. Every access went through the window: a column is 8192 reads
// and 8192 writes (the data words), and the start and the address
// registers take 2 reads and 17 writes; a board that does not respond is
// left after its first read.
TEST_F(DramcheckTest, WindowPathAgainstTheBoardModel) {
    const std::string polarity =
        quiet_board + "dram-polarity low\nweak-cell 2 7 3 13 500\nweak-cell 0 0 0 5 200\n";
    const std::string several = quiet_board +
                                "weak-cell 0 0 0 0 5\nweak-cell 0 4 0 0 5\nweak-cell 0 0 0 1 5\n"
                                "weak-cell 0 4 0 3 5\n";
    const std::string lost = weak_board + "pci-config lost\n";
    const struct Case {
        std::string board;  // empty: the built-in board
        std::vector<std::string> args;
        int columns;  // tested; 0 when the run stops before the test
    } cases[] = {
        {"", {"-s", "-c", "1", "-t", "100"}, 1},
        {quiet_board, {"-l", "-c", "3", "-t", "60000"}, 3},
        {weak_board, {"-b", "-c", "4"}, 4},
        {weak_board, {"-v", "-c", "4"}, 4},
        {weak_board, {"-b", "-c", "4", "-v"}, 4},
        {weak_board, {"-s", "-l", "-c", "4"}, 4},
        {weak_board, {"-c", "4", "-s"}, 4},
        {weak_board, {"-c", "4", "-s", "-b", "-l"}, 4},
        {weak_board, {"-b", "-c", "4", "-t", "99"}, 4},
        {weak_board, {"-b", "-c", "4", "-t", "199"}, 4},
        {weak_board, {"-b", "-c", "4", "-t", "200"}, 4},
        {weak_board, {"-b", "-c", "4", "-t", "499"}, 4},
        {weak_board, {"-b", "-c", "4", "-t", "500"}, 4},
        {weak_board, {"-s", "-c", "1", "-t", "5", "-t", "250"}, 1},
        {weak_board, {"-s", "-c", "1", "-t", "0"}, 1},
        {weak_board, {"-b", "-c", "1"}, 1},
        {weak_board, {"-b", "-c", "4", "-c", "2"}, 2},
        {weak_board, {"-s", "-c", "3"}, 3},
        {polarity, {"-b", "-c", "4"}, 4},
        {board_head, {"-s", "-c", "8", "-t", "2000"}, 8},
        {board_head + "temperature 85\n", {"-s", "-c", "8", "-t", "2000"}, 8},
        {board_head + "temperature 40\n", {"-s", "-c", "8", "-t", "2000"}, 8},
        {several, {"-s", "-l", "-b", "-c", "1"}, 1},
        {weak_board, {"-r", "-c", "4"}, 4},
        {weak_board, {"-r", "-b", "-c", "4"}, 4},
        {weak_board, {"-s", "-r", "-c", "4"}, 4},
        {weak_board, {"-r", "-b", "-v", "-c", "1"}, 1},
        {lost, {"-s", "-c", "1"}, 0},
        {lost, {"-b"}, 0},
        {lost, {"-r"}, 0},
        {lost, {"-v", "-s"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (!c.board.empty()) {
            std::string board = dir_.write("test.board", c.board);
            args.insert(args.begin(), {"-dev", board});
        }
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), DRAMCHECK_PATH);
        RunResult simulator = run_program(argv);
        TrapCounts counts;
        RunResult trap =
            run_with_trap_runtime(DRAMCHECK_ANY_RUNTIME_PATH, args, dir_.path(), &counts);
        EXPECT_EQ(trap.status, simulator.status) << trap.err;
        EXPECT_EQ(trap.out, simulator.out);
        EXPECT_EQ(trap.err, simulator.err);
        if (c.columns) {
            EXPECT_EQ(counts.reads, 8192 * c.columns + 2);
            EXPECT_EQ(counts.writes, 8192 * c.columns + 17);
        } else {
            EXPECT_GT(counts.reads, 0);
        }
        EXPECT_EQ(counts.byte_reads, 0);
    }
}

}  // namespace
