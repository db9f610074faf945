// The Windows programs (run under wine) against this build's Linux programs:
// the same input gives the same bytes of output, the same messages and the
// same exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

// Every test built on this fixture compares a Windows program with a Linux one, so it has nothing
// to do unless a Windows build is at hand.
class SameOutput : public ::testing::Test {
protected:
    // An unset variable and an empty one count alike. GoogleTest does not run a test's body once
    // SetUp has skipped it, so the tests need no check of their own.
    void SetUp() override {
        const char* bin = getenv("BRONDEL_WINDOWS_BIN");
        if (!bin || !*bin) GTEST_SKIP() << "BRONDEL_WINDOWS_BIN names no Windows build";
    }
};

// kln2blif on each of the designs, from a file and, with Windows line ends,
// from standard input; returns the number of runs that wrote a model.
int expect_same_conversions(const std::vector<std::string>& designs) {
    // Counts runs, not designs or models: a design that converts both ways adds 2, and an output
    // holding several models still adds 1 for its run.
    int models = 0;
    for (const std::string& design : designs) {
        SCOPED_TRACE(design);
        std::string text = read_file(design);
        std::string crlf;
        // Each line feed gains a carriage return, so "a\nb" becomes "a\r\nb".
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (bool from_stdin : {false, true}) {
            // Fresh directories for each run keep an earlier out.blif from being mistaken for this
            // run's. Each program has its own, so both can be given identical relative names and
            // their messages can be compared byte for byte.
            TempDir linux_dir, windows_dir;
            std::vector<std::string> args = {"-output", "out.blif"};
            if (!from_stdin) args = {"-input", "in.kln", "-output", "out.blif"};
            std::vector<std::string> linux_args = args, windows_args = args;
            // The _BUILT macros name the Linux programs and the _PATH ones the Windows programs
            // under test; swapping them would turn the expected and actual sides round.
            linux_args.insert(linux_args.begin(), KLN2BLIF_BUILT);
            windows_args.insert(windows_args.begin(), KLN2BLIF_PATH);
            std::string in_file = from_stdin ? crlf : text;
            // in.kln is written in both modes: it is either named by -input or handed to
            // run_program as the source of standard input.
            std::string lin_in = linux_dir.write("in.kln", in_file);
            std::string win_in = windows_dir.write("in.kln", in_file);
            RunResult lin = run_program(linux_args, linux_dir.path(), from_stdin ? lin_in : "");
            RunResult win = run_program(windows_args, windows_dir.path(), from_stdin ? win_in : "");
            // A design that both programs refuse still passes, provided that status, messages and
            // output agree.
            EXPECT_EQ(win.status, lin.status);
            EXPECT_EQ(win.out, lin.out);
            EXPECT_EQ(win.err, lin.err);
            std::string lin_blif = read_file(linux_dir.file("out.blif"));
            models += lin_blif.find(".model") != std::string::npos;
            EXPECT_EQ(read_file(windows_dir.file("out.blif")), lin_blif);
        }
    }
    return models;
}

// The .kln files of the folders, sorted.
std::vector<std::string> designs_in(const std::vector<std::string>& dirs) {
    std::vector<std::string> designs;
    for (const std::string& dir : dirs)
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".kln") designs.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting makes the runs and their traces come in
    // the same order each time.
    std::sort(designs.begin(), designs.end());
    return designs;
}

// The examples (the x86 build's smoke runs these), then every fixture and
// the fuzzers' seeds.
TEST_F(SameOutput, Kln2blifOnTheExamples) {
    std::vector<std::string> designs = designs_in({EXAMPLES_DIR});
    // Without this check an empty list would pass the next one, as 0 equals 2 * 0.
    ASSERT_GE(designs.size(), 3u);
    // Each example must convert from the file and from standard input, so three designs must give
    // 6.
    EXPECT_EQ(expect_same_conversions(designs), 2 * static_cast<int>(designs.size()));
}

TEST_F(SameOutput, Kln2blifOnEveryFixtureAndSeed) {
    std::vector<std::string> designs = designs_in({FIXTURES_DIR, KLN_SEEDS_DIR});
    // Unlike the examples, these designs need not all convert. The lower bound only shows that
    // some runs wrote a model; the comparisons inside the helper do the real work.
    ASSERT_GE(designs.size(), 2u);
    EXPECT_GE(expect_same_conversions(designs), 2);
}

TEST_F(SameOutput, DramcheckStatisticsOnTheBuiltInBoard) {
    RunResult lin = run_program({DRAMCHECK_BUILT, "-s", "-l", "-t", "2000"});
    RunResult win = run_program({DRAMCHECK_PATH, "-s", "-l", "-t", "2000"});
    EXPECT_EQ(lin.status, 0);
    // Shows that statistics were really printed, since two outputs lacking them could also be
    // equal.
    EXPECT_NE(lin.out.find("temps : 2000 , erreurs bits : "), std::string::npos);
    EXPECT_EQ(win.status, lin.status);
    EXPECT_EQ(win.out, lin.out);
    EXPECT_EQ(win.err, lin.err);
}

// The helper programs write the same board and image files.
TEST_F(SameOutput, KivboardAndMkfwimageFiles) {
    // One command to run on both systems; file is the name, relative to the run's directory, of
    // what args makes the program write.
    struct Case {
        const char* name;
        std::string linux_program, windows_program;
        std::vector<std::string> args;
        const char* file;
    };
    const std::vector<Case> cases = {
        {"kivboard",
         KIVBOARD_BUILT,
         KIVBOARD_PATH,
         {"create", "made.board", "-board", "2", "1", "-fw", "1", "7", "-serial", "c0ffee"},
         "made.board"},
        {"mkfwimage", MKFWIMAGE_BUILT, MKFWIMAGE_PATH, {"new.rbt"}, "new.rbt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir linux_dir, windows_dir;
        std::vector<std::string> linux_args = c.args, windows_args = c.args;
        linux_args.insert(linux_args.begin(), c.linux_program);
        windows_args.insert(windows_args.begin(), c.windows_program);
        RunResult lin = run_program(linux_args, linux_dir.path());
        RunResult win = run_program(windows_args, windows_dir.path());
        EXPECT_EQ(lin.status, 0) << lin.err;
        EXPECT_EQ(win.status, lin.status);
        EXPECT_EQ(win.err, lin.err);
        std::string expected = read_file(linux_dir.file(c.file));
        // Two empty files would compare equal and prove nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(read_file(windows_dir.file(c.file)), expected);
    }
}

// A firmware update of a simulated board leaves the same board file.
TEST_F(SameOutput, FwburnUpdate) {
    TempDir linux_dir, windows_dir;
    // The Linux programs prepare both directories, with the same serial number, so that fwburn is
    // the only program that differs between the two sides.
    for (const TempDir* dir : {&linux_dir, &windows_dir}) {
        ASSERT_EQ(
            run_program({KIVBOARD_BUILT, "create", "made.board", "-serial", "c0ffee"}, dir->path())
                .status,
            0);
        ASSERT_EQ(run_program({MKFWIMAGE_BUILT, "-fw", "1", "12", "new.rbt"}, dir->path()).status,
                  0);
    }
    // Must be read before fwburn runs, because the update rewrites made.board in place.
    std::string before = read_file(linux_dir.file("made.board"));
    RunResult lin = run_program({FWBURN_BUILT, "-dev", "made.board", "new.rbt"}, linux_dir.path());
    RunResult win = run_program({FWBURN_PATH, "-dev", "made.board", "new.rbt"}, windows_dir.path());
    EXPECT_EQ(lin.status, 0) << lin.err;
    EXPECT_EQ(win.status, lin.status);
    EXPECT_EQ(win.out, lin.out);
    EXPECT_EQ(win.err, lin.err);
    std::string updated = read_file(linux_dir.file("made.board"));
    // If neither program changed its board, the comparison below would still succeed; this rules
    // that out.
    EXPECT_NE(updated, before);
    EXPECT_EQ(read_file(windows_dir.file("made.board")), updated);
}

// Windows file names, with a drive letter and backslashes (wine's drive Z:
// is the Linux root), for every file the programs open or create.
std::string windows_name(const std::string& path) {
    // The path must be absolute: "/tmp/x/in.kln" becomes "Z:\tmp\x\in.kln", whereas a relative one
    // would give "Z:in.kln", which Windows resolves against the drive's current directory.
    std::string name = "Z:" + path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Both programs share one directory here, so their outputs need different names.
TEST_F(SameOutput, FileNamesWithDriveLettersAndBackslashes) {
    TempDir dir;
    std::string design = dir.write("in.kln", read_file(std::string(EXAMPLES_DIR) + "/adder.kln"));
    RunResult lin =
        run_program({KLN2BLIF_BUILT, "-input", design, "-output", dir.file("linux.blif")});
    RunResult win = run_program({KLN2BLIF_PATH, "-input", windows_name(design), "-output",
                                 windows_name(dir.file("win.blif"))});
    EXPECT_EQ(lin.status, 0);
    EXPECT_EQ(win.status, 0) << win.err;
    EXPECT_EQ(read_file(dir.file("win.blif")), read_file(dir.file("linux.blif")));

    // From here on only Windows programs run, and the checks look for expected text instead of
    // comparing with a Linux run.
    std::string board = windows_name(dir.file("made.board"));
    std::string image = windows_name(dir.file("new.rbt"));
    EXPECT_EQ(run_program({KIVBOARD_PATH, "create", board, "-board", "1", "1", "-serial", "c0ffee"})
                  .status,
              0);
    EXPECT_EQ(run_program({MKFWIMAGE_PATH, "-board", "1", "1", "-fw", "1", "12", image}).status, 0);
    // Taken before the burn, so that the change from 1.10 to 1.12 can be seen.
    RunResult before = run_program({KIVBOARD_PATH, "show", board});
    RunResult burn = run_program({FWBURN_PATH, "-dev", board, image});
    EXPECT_EQ(burn.status, 0) << burn.err;
    RunResult after = run_program({KIVBOARD_PATH, "show", board});
    EXPECT_EQ(after.status, 0);
    EXPECT_NE(before.out.find("firmware:          1.10\n"), std::string::npos) << before.out;
    EXPECT_NE(after.out.find("firmware:          1.12\n"), std::string::npos) << after.out;
    // The serial number given as c0ffee is shown padded to eight digits, and must survive the
    // firmware update.
    EXPECT_NE(after.out.find("serial number 00c0ffee"), std::string::npos) << after.out;
}

}  // namespace
