// dramcheck and fwburn on hostile board files and raw-bits files: each is
// refused with a message naming the file and the problem and exit status 1,
// and nothing is written (the board file stays as it was, no file appears).
// And every board program with too little memory.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

const std::string kBoard =
    "user-part XC4028EX\n"
    "pci-part XC4010E\n"
    "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
    "firmware-version 1\n"
    "revision 9\n";

struct Case {
    const char* what;
    std::string text;     // written to the file under test
    std::string message;  // standard error after "kivrt: ... file <name>"
};

TEST(HostileBoardFiles, BothProgramsRefuseThemUnchanged) {
    const std::string long_word(3 << 20, 'x');
    const std::vector<Case> cases = {
        {"missing field", "user-part XC4010E\npci-part XC4010E\n",
         ": missing field 'info-block'\n"},
        {"value out of range", kBoard + "weak-cell 0 0 0 8192 5\n",
         ", line 6: weak-cell value '8192' is not a whole number from 0 to 8191\n"},
        {"revision beyond 32 bits",
         kBoard.substr(0, kBoard.find("revision")) + "revision 99999999999\n",
         ", line 5: revision value '99999999999' is not a whole number from -2147483648 to "
         "2147483647\n"},
        {"NUL byte inside a value", "user-part XC40" + std::string(1, '\0') + "28EX\n",
         ", line 1: unknown part 'XC40\\x0028EX' (known parts: XC4010E, XC4020E, XC4028EX, "
         "XC4010XL, XC4028XLA, XC4044XL, XC4044XLA, XC4085XLA)\n"},
        {"line of megabytes", long_word + "\n", ", line 1: unknown field '" + long_word + "'\n"},
        {"empty file", "", ": missing field 'user-part'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("bad.board", c.text);
        const std::vector<std::vector<std::string>> commands = {
            {DRAMCHECK_PATH, "-dev", "bad.board", "-s"},
            {FWBURN_PATH, "-dev", "bad.board", "new.rbt"},
        };
        for (const auto& command : commands) {
            RunResult r = run_program(command, dir.path());
            EXPECT_EQ(r.status, 1) << command[0];
            EXPECT_EQ(r.out, "") << command[0];
            EXPECT_EQ(r.err, "kivrt: board file bad.board" + c.message) << command[0];
            EXPECT_EQ(read_file(dir.file("bad.board")), c.text);
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"bad.board"});
        }
    }

    // A directory in place of the file cannot be read at all.
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("board")));
    RunResult r = run_program({DRAMCHECK_PATH, "-dev", "board", "-s"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivrt: board file board: read error: Is a directory\n");
}

const std::string too_long =
    "longer than 1924984 characters, the most that a line of a raw-bits file holds\n";

TEST(HostileRawBitsFiles, FwburnRefusesThemBeforeTheBoardIsTouched) {
    const std::string header = "Xilinx ASCII Bitstream\nPart: XC4010E\nBits: 178136\n";
    const std::vector<Case> cases = {
        {"bit count beyond any number", "Part: XC4010E\nBits: 99999999999999999999\n",
         ", line 2: bit count '99999999999999999999' is too large\n"},
        {"negative bit count", "Part: XC4010E\nBits: -178136\n",
         ", line 2: bit count '-178136' is not a positive number\n"},
        {"one bit too many", header + std::string(178137, '1') + "\n",
         ", line 4: more bits than the 178136 declared\n"},
        {"carriage return inside a part name", "Part: XC40\r10E\n",
         ", line 1: unknown part 'XC40\\x0d10E'\n"},
        {"bit count of another part", "Part: XC4010E\nBits: 178137\n",
         ": the XC4010E has 178136 configuration bits, not 178137\n"},
        {"NUL byte in a bit line", header + "0101" + std::string(1, '\0') + "1\n",
         ", line 4: a bit line may hold only '0' and '1'\n"},
        {"byte above 127 in a bit line",
         header + "01\xb1"
                  "1\n",
         ", line 4: a bit line may hold only '0' and '1'\n"},
        {"blank inside a bit line", header + "0101 0101\n",
         ", line 4: a bit line may hold only '0' and '1'\n"},
        // No raw-bits line is longer than all bits of the largest part, the
        // XC4085XLA's 1924984 (and a carriage return).
        {"header line longer than any bit line",
         "Xilinx ASCII Bitstream\nCreated by " + std::string(1924974, 'x') + "\n" + header,
         ", line 2: " + too_long},
        {"bit line longer than the largest part's bits", header + std::string(1924985, '1') + "\n",
         ", line 4: " + too_long},
        {"long line without a line end", "Part: XC4010E\n" + std::string(1924986, '\0'),
         ", line 2: " + too_long},
        {"longest line, with a carriage return", header + std::string(1924984, '1') + "\r\n",
         ", line 4: more bits than the 178136 declared\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("my.board", kBoard);
        dir.write("new.rbt", c.text);
        RunResult r = run_program({FWBURN_PATH, "-dev", "my.board", "new.rbt"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kivrt: raw-bits file new.rbt" + c.message);
        EXPECT_EQ(read_file(dir.file("my.board")), kBoard);
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"my.board", "new.rbt"}));
    }

    TempDir dir;
    dir.write("my.board", kBoard);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("new.rbt")));
    RunResult r = run_program({FWBURN_PATH, "-dev", "my.board", "new.rbt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivrt: raw-bits file new.rbt: read error: Is a directory\n");
    EXPECT_EQ(read_file(dir.file("my.board")), kBoard);
}

// A file without line ends is refused once the line is longer than any
// raw-bits file has, not read until the memory runs out (here: 256 MiB of
// address space, where the whole line could not be held for long).
TEST(HostileRawBitsFiles, EndlessLineIsRefusedAtOnce) {
    TempDir dir;
    dir.write("my.board", kBoard);
#ifdef SANITIZED
    const long limit = 0;  // the sanitizers reserve more address space
#else
    const long limit = 256 * 1024;
#endif
    RunResult r =
        run_program({FWBURN_PATH, "-dev", "my.board", "/dev/zero"}, dir.path(), "", {}, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivrt: raw-bits file /dev/zero, line 1: " + too_long);
    EXPECT_EQ(read_file(dir.file("my.board")), kBoard);
}

// Too little address space. From the lowest limit at which the loader
// starts a program up to the lowest at which its run completes, in steps of
// 20 KiB, every run completes as without a limit or ends with the
// program's out-of-memory line on standard error and status 1, never with
// an abort: also where memory runs out before main, inside the simulator
// (the runtime and its board file), and where not even an exception could
// be made. The sanitizers need terabytes of address space: skipped there.
TEST(TooLittleAddressSpace, EveryBoardProgramEndsWithItsMessage) {
#ifdef SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than a limit allows";
#else
    TempDir dir;
    ASSERT_EQ(run_program({KIVBOARD_PATH, "create", "b.board"}, dir.path()).status, 0);
    ASSERT_EQ(run_program({MKFWIMAGE_PATH, "-fw", "1", "12", "fw.rbt"}, dir.path()).status, 0);
    const std::string board = read_file(dir.file("b.board"));
    const struct Command {
        std::vector<std::string> argv;
        std::string out_of_memory;
        std::string output;  // a file the run writes, removed before each run
    } commands[] = {
        {{DRAMCHECK_PATH, "-c", "16", "-s"}, "not enough memory\n", ""},
        {{FWBURN_PATH, "-dev", "b.board", "fw.rbt"}, "fwburn: not enough memory\n", ""},
        {{KIVBOARD_PATH, "show", "b.board"}, "kivboard: not enough memory\n", ""},
        {{KIVBOARD_PATH, "power-cycle", "b.board"}, "kivboard: not enough memory\n", ""},
        {{KIVBOARD_PATH, "create", "new.board"}, "kivboard: not enough memory\n", "new.board"},
        {{MKFWIMAGE_PATH, "-part", "XC4085XLA", "big.rbt"},
         "mkfwimage: not enough memory\n",
         "big.rbt"},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        auto run = [&](long kib) {
            dir.write("b.board", board);
            if (!c.output.empty()) std::filesystem::remove(dir.file(c.output));
            return run_program(c.argv, dir.path(), "", {}, kib);
        };
        const long plenty = 1L << 20;  // 1 GiB
        const RunResult unlimited = run(0);
        ASSERT_EQ(unlimited.status, 0) << unlimited.err;
        const std::string written = c.output.empty() ? "" : read_file(dir.file(c.output));
        // The loader could not map the program or its libraries: status 127,
        // or it crashes in the attempt, before it has written a word.
        auto loaded = [&](const RunResult& r) {
            return r.status != 127 && !(r.status >= 128 && r.err.empty());
        };
        const long started = lowest_limit(1024, plenty, [&](long kib) { return loaded(run(kib)); });
        const long completes =
            lowest_limit(started - 1, plenty, [&](long kib) { return run(kib).status == 0; });
        ASSERT_GT(completes, started);
        int out_of_memory = 0;
        for (long kib = started; kib <= completes; kib += 20) {
            SCOPED_TRACE(std::to_string(kib) + " KiB");
            RunResult r = run(kib);
            if (r.status == 0) {
                EXPECT_EQ(r.out, unlimited.out);
                EXPECT_EQ(r.err, unlimited.err);
                if (!c.output.empty()) {
                    EXPECT_EQ(read_file(dir.file(c.output)), written);
                }
                continue;
            }
            out_of_memory++;
            EXPECT_EQ(r.status, 1) << r.err;
            ASSERT_GE(r.err.size(), c.out_of_memory.size()) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - c.out_of_memory.size()), c.out_of_memory)
                << r.err;
            // Nothing half-written is left behind.
            EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"b.board", "fw.rbt"}));
        }
        EXPECT_GT(out_of_memory, 0);
    }
#endif
}

}  // namespace
