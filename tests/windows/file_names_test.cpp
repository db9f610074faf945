// File and unit names as the programs meet them on Windows: names outside
// any 8-bit code page, look-alike names, paths longer than 260 characters,
// and unit names that Windows cannot hold as files. The same tests run
// against this build's programs and, under wine, against the Windows ones
// (tests/CMakeLists.txt); where the systems differ, each has its own
// expectation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

bool windows_programs() {
    const char* bin = std::getenv("BRONDEL_WINDOWS_BIN");
    return bin && *bin;
}

std::string example(const char* name) { return read_file(std::string(EXAMPLES_DIR) + "/" + name); }

// A unit named `unit`, with its nets' names ending in `suffix` (names of
// nets are unique throughout a design file).
std::string one_unit(const std::string& unit, const std::string& suffix = "") {
    return "Module: " + unit + "\nInputs: a" + suffix + "\nOutputs: y" + suffix +
           "\nInternals:\nLogic:\n  not: a" + suffix + " => y" + suffix +
           "\nCLBs:\nPlacement:\nEnd:\n";
}
const std::string version = "Version: 2 10\n";

// Cyrillic, Polish and Greek letters: no 8-bit code page holds all three,
// and 1252 holds none of the first or last.
const char* const unicode_names[] = {"схема плата", "Łódź", "Ελληνικά"};

class FileNames : public ::testing::Test {
protected:
    RunResult run(std::vector<std::string> argv) { return run_program(argv, dir_.path()); }
    // kln2blif, whose clean runs' BLIF files ABC and Yosys read back.
    RunResult convert(std::vector<std::string> args) { return run_kln2blif(args, dir_.path()); }
    TempDir dir_;
};

TEST_F(FileNames, NamesOutsideTheAnsiCodePageWorkForEveryProgram) {
    dir_.write("plain.kln", example("demo.kln"));
    RunResult reference = convert({"-input", "plain.kln", "-output", "plain.blif"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = read_file(dir_.file("plain.blif"));

    for (const std::string name : unicode_names) {
        SCOPED_TRACE(name);
        dir_.write(name + ".kln", example("demo.kln"));
        RunResult converted = convert({"-input", name + ".kln", "-output", name + ".blif"});
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(read_file(dir_.file(name + ".blif")), expected);

        RunResult missing = convert({"-input", name + " none.kln"});
        EXPECT_EQ(missing.status, 1);
        // File names in messages are the UTF-8 bytes of the name, as on Linux.
        EXPECT_NE(
            missing.err.find("cannot open file " + name + " none.kln: No such file or directory\n"),
            std::string::npos)
            << missing.err;

        RunResult created = run({KIVBOARD_PATH, "create", name + ".board", "-board", "2", "1"});
        EXPECT_EQ(created.status, 0) << created.err;
        RunResult image =
            run({MKFWIMAGE_PATH, "-board", "2", "1", "-fw", "1", "12", name + ".rbt"});
        EXPECT_EQ(image.status, 0) << image.err;
        RunResult burnt = run({FWBURN_PATH, "-dev", name + ".board", name + ".rbt"});
        EXPECT_EQ(burnt.status, 0) << burnt.err;
        RunResult shown = run({KIVBOARD_PATH, "show", name + ".board"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find("board file:        " + name + ".board\n"), std::string::npos);
        EXPECT_NE(shown.out.find("firmware:          1.12\n"), std::string::npos) << shown.out;
        RunResult checked =
            run({DRAMCHECK_PATH, "-dev", name + ".board", "-s", "-t", "500", "-c", "16"});
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out.rfind("temps : 500 , erreurs bits : ", 0), 0u) << checked.out;

        RunResult no_board = run({DRAMCHECK_PATH, "-dev", name + " none.board"});
        EXPECT_EQ(no_board.status, 1);
        EXPECT_NE(no_board.err.find("cannot open board file " + name + " none.board"),
                  std::string::npos)
            << no_board.err;
    }
}

// Two names that a code page's "best fit" would make one: each stays its own
// file.
TEST_F(FileNames, LookAlikeNamesStayApart) {
    dir_.write("Łódź.kln", example("demo.kln"));
    dir_.write("Lódz.kln", example("adder.kln"));
    RunResult r = convert({"-input", "Łódź.kln", "-output", "Łódź.blif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir_.file("Łódź.blif")).find(".model counter"), std::string::npos);
    EXPECT_FALSE(file_exists(dir_.file("Lódz.blif")));
    r = convert({"-input", "Lódz.kln", "-output", "Lódz.blif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir_.file("Lódz.blif")).find(".model adder2"), std::string::npos);
    EXPECT_EQ(read_file(dir_.file("Łódź.kln")), example("demo.kln"));
    EXPECT_EQ(read_file(dir_.file("Lódz.kln")), example("adder.kln"));
}

// A path of about 300 characters as input and output; the output may not
// be the input under any spelling of its name.
TEST_F(FileNames, LongPathsOpenAndTheGuardHoldsOnThem) {
    std::string folder = "folder-" + std::string(90, 'a');
    std::string deep = folder + "/" + folder + "/" + folder;
    std::filesystem::create_directories(dir_.file(deep));
    std::string input = deep + "/design.kln";
    ASSERT_GT(dir_.file(input).size(), 300u);
    const std::string design = example("demo.kln");
    dir_.write(input, design);

    RunResult r = convert({"-input", input, "-output", deep + "/design.blif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir_.file(deep + "/design.blif")).find(".model counter"),
              std::string::npos);

    // A board file and a firmware image there too: the board is read,
    // updated and saved in place.
    const std::string board = deep + "/made.board", image = deep + "/new.rbt";
    EXPECT_EQ(run({KIVBOARD_PATH, "create", board, "-board", "2", "1"}).status, 0);
    EXPECT_EQ(run({MKFWIMAGE_PATH, "-board", "2", "1", "-fw", "1", "12", image}).status, 0);
    RunResult burnt = run({FWBURN_PATH, "-dev", board, image});
    EXPECT_EQ(burnt.status, 0) << burnt.err;
    EXPECT_NE(run({KIVBOARD_PATH, "show", board}).out.find("firmware:          1.12\n"),
              std::string::npos);
    EXPECT_EQ(list_dir(dir_.file(deep)),
              (std::vector<std::string>{"design.blif", "design.kln", "made.board", "new.rbt"}));

    std::vector<std::string> same_file = {input, dir_.file(input), deep + "/./design.kln",
                                          folder + "/../" + input};
    if (windows_programs()) same_file.push_back(deep + "/DESIGN.KLN");
    for (const std::string& output : same_file) {
        SCOPED_TRACE(output);
        r = convert({"-input", input, "-output", output});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is the input file; refusing to overwrite it"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir_.file(input)), design);
    }
}

// A unit's name becomes its output file's name. Windows cannot hold some of
// them as plain files in the current directory: there the unit is refused and
// nothing is written; elsewhere they are ordinary names.
TEST_F(FileNames, UnitNamesWindowsCannotHold) {
    const char* const refused[] = {"nul",   "NUL",  "aux",        "Con",   "prn",      "com1",
                                   "COM9",  "lpt1", "LpT9",       "nul.x", "con.blif", "CONIN$",
                                   "z:esc", "a*b",  "a?b",        "a<b",   "a>b",      "a|b",
                                   "a\"b",  "top.", "com1.tar.gz"};
    for (const std::string unit : refused) {
        SCOPED_TRACE(unit);
        TempDir dir;
        dir.write("design.kln", version + one_unit(unit));
        RunResult r = run_kln2blif({"-input", "design.kln"}, dir.path());
        if (windows_programs()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("ERROR: unit name \"" + unit + "\" "), std::string::npos) << r.err;
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"design.kln"});
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            std::vector<std::string> files{unit + ".blif", "design.kln"};
            std::sort(files.begin(), files.end());
            EXPECT_EQ(list_dir(dir.path()), files);
        }
    }
    // Names that only look like device names are files.
    for (const std::string unit : {"com10", "lpt0", "console", "nul_x", "auxiliary"}) {
        SCOPED_TRACE(unit);
        TempDir dir;
        dir.write("design.kln", version + one_unit(unit));
        RunResult r = run_kln2blif({"-input", "design.kln"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file(dir.file(unit + ".blif")).find(".model " + unit + "\n"),
                  std::string::npos);
    }
}

// Two units whose names differ only in letter case: one file on Windows.
TEST_F(FileNames, UnitNamesDifferingOnlyInCase) {
    dir_.write("design.kln", version + one_unit("Top") + one_unit("TOP", "2"));
    RunResult r = convert({"-input", "design.kln"});
    if (windows_programs()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(
            r.err.find("ERROR: unit name \"TOP\" differs from the earlier unit \"Top\" only in "
                       "letter case"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"Top.blif", "design.kln"}));
        EXPECT_NE(read_file(dir_.file("Top.blif")).find(".model Top\n"), std::string::npos);
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file(dir_.file("Top.blif")).find(".model Top\n"), std::string::npos);
        EXPECT_NE(read_file(dir_.file("TOP.blif")).find(".model TOP\n"), std::string::npos);
    }
}

}  // namespace
