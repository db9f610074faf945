// dramcheck and fwburn on hostile board files and raw-bits files: each is
// refused with a message naming the file and the problem and exit status 1,
// and nothing is written (the board file stays as it was, no file appears).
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

}  // namespace
