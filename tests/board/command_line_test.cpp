// The command lines of the board programs and the simulator's tools:
// --help and --version, strict numbers, and kivboard's and mkfwimage's
// options and defaults agreeing with each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "subprocess.h"

namespace {

struct Program {
    const char* name;
    std::string path;
};

const std::vector<Program>& programs() {
    static const std::vector<Program> list = {
        {"dramcheck", DRAMCHECK_PATH},
        {"fwburn", FWBURN_PATH},
        {"kivboard", KIVBOARD_PATH},
        {"mkfwimage", MKFWIMAGE_PATH},
    };
    return list;
}

// The usage text that a program prints after a bad command line, without
// the error line before it and the empty line that ends dramcheck's.
std::string usage_of(const Program& p, const std::string& dir) {
    RunResult r = run_program({p.path, "-no-such-option", "-no-such-option"}, dir);
    EXPECT_EQ(r.status, 1) << p.name;
    std::string usage = r.out + r.err;
    usage.erase(0, usage.find(p.name == std::string("dramcheck") ? "\nDRAM" : "Usage: "));
    if (usage.size() > 1 && usage.compare(usage.size() - 2, 2, "\n\n") == 0) usage.pop_back();
    return usage;
}

// --help prints the usage text and at least --help and --version besides.
TEST(CommandLine, HelpShowsTheUsageOnStandardOutput) {
    TempDir dir;
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        RunResult help = run_program({p.path, "--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        const std::string usage = usage_of(p, dir.path());
        EXPECT_GT(usage.size(), 20u);
        EXPECT_EQ(help.out.compare(0, usage.size(), usage), 0) << help.out;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_TRUE(list_dir(dir.path()).empty());  // no file named --help
    }
}

TEST(CommandLine, VersionIsTheProgramAndTheProjectVersion) {
    for (const Program& p : programs()) {
        RunResult r = run_program({p.path, "--version"});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out, std::string(p.name) + " " BRONDEL_VERSION "\n");
        EXPECT_EQ(r.err, "") << p.name;
    }
}

// /? is --help on Windows (elsewhere an ordinary argument, for mkfwimage a
// file name).
TEST(CommandLine, SlashQuestionMarkOnWindows) {
    if (windows_build_dir().empty()) GTEST_SKIP() << "Windows programs only";
    TempDir dir;
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        RunResult slash = run_program({p.path, "/?"}, dir.path());
        RunResult help = run_program({p.path, "--help"}, dir.path());
        EXPECT_EQ(slash.status, 0);
        EXPECT_EQ(slash.out, help.out);
        EXPECT_EQ(slash.err, "");
    }
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// A numeric value is a whole number in its range (decimal unless the option
// says hexadecimal); anything else is named with its option, followed by the
// usage text, status 1, and nothing is written.
TEST(CommandLine, KivboardAndMkfwimageNumbers) {
    TempDir dir;
    const struct Case {
        std::vector<std::string> args;
        std::string err;  // the first line
    } cases[] = {
        {{KIVBOARD_PATH, "create", "b.board", "-board", "2s", "1"},
         "kivboard: -board value '2s' is not a number from 0 to 254"},
        {{KIVBOARD_PATH, "create", "b.board", "-board", " 2", "1"},
         "kivboard: -board value ' 2' is not a number from 0 to 254"},
        {{KIVBOARD_PATH, "create", "b.board", "-fw", "1", "+10"},
         "kivboard: -fw value '+10' is not a number from 0 to 255"},
        {{KIVBOARD_PATH, "create", "b.board", "-fw", "1", "-0"},
         "kivboard: -fw value '-0' is not a number from 0 to 255"},
        {{KIVBOARD_PATH, "create", "b.board", "-fw", "1e1", "0"},
         "kivboard: -fw value '1e1' is not a number from 0 to 255"},
        {{KIVBOARD_PATH, "create", "b.board", "-serial", "12g"},
         "kivboard: -serial value '12g' is not a hexadecimal number from 0 to ffffffff"},
        {{KIVBOARD_PATH, "create", "b.board", "-serial", "100000000"},
         "kivboard: -serial value '100000000' is not a hexadecimal number from 0 to ffffffff"},
        {{MKFWIMAGE_PATH, "-seed", "1.5", "f.rbt"},
         "mkfwimage: -seed value '1.5' is not a number from 0 to 1000000000"},
        {{MKFWIMAGE_PATH, "-at", "1", "-2", "f.rbt"},
         "mkfwimage: -at value '-2' is not a number from 0 to 1000"},
        {{MKFWIMAGE_PATH, "-board", "255", "1", "f.rbt"},
         "mkfwimage: -board value '255' is not a number from 0 to 254"},
        {{MKFWIMAGE_PATH, "-length", "08", "f.rbt"},
         "mkfwimage: -length value '08' is not a number from 0 to 16777215"},
        {{MKFWIMAGE_PATH, "-length", " 100", "f.rbt"},
         "mkfwimage: -length value ' 100' is not a number from 0 to 16777215"},
        {{MKFWIMAGE_PATH, "-wiring", "0", "0", "0", "0", "0", "0", "0", "+10", "f.rbt"},
         "mkfwimage: -wiring value '+10' is not a hexadecimal number from 0 to ffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult r = run_program(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        EXPECT_NE(r.err.find("Usage: "), std::string::npos);
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

// kivboard's and mkfwimage's defaults make a board and an image that fit,
// and -board V R means board version V, revision R in both.
TEST(CommandLine, KivboardAndMkfwimageAgree) {
    TempDir dir;
    auto run = [&](std::vector<std::string> args) { return run_program(args, dir.path()); };
    ASSERT_EQ(run({KIVBOARD_PATH, "create", "b.board"}).status, 0);
    ASSERT_EQ(run({MKFWIMAGE_PATH, "-fw", "1", "12", "def.rbt"}).status, 0);
    RunResult r = run({FWBURN_PATH, "-dev", "b.board", "def.rbt"});
    EXPECT_EQ(r.status, 0) << r.err;

    ASSERT_EQ(run({KIVBOARD_PATH, "create", "v3.board", "-board", "3", "4"}).status, 0);
    ASSERT_EQ(run({MKFWIMAGE_PATH, "-board", "3", "4", "v3r4.rbt"}).status, 0);
    ASSERT_EQ(run({MKFWIMAGE_PATH, "-board", "3", "5", "v3r5.rbt"}).status, 0);
    r = run({FWBURN_PATH, "-dev", "v3.board", "v3r5.rbt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Target board V3R4 is not compatible with new firmware V3R5\nOperation aborted\n");
    r = run({FWBURN_PATH, "-dev", "v3.board", "v3r4.rbt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(run({KIVBOARD_PATH, "show", "v3.board"}).out.find("board:             V3R4,"),
              std::string::npos);
}

// kivboard(1)'s example of a board with one weak cell: with no random weak
// tail, dramcheck lists that cell alone, and only once it has failed.
TEST(CommandLine, KivboardWeakCellExample) {
    TempDir dir;
    ASSERT_EQ(run_program({KIVBOARD_PATH, "create", "weak.board"}, dir.path()).status, 0);
    dir.write("weak.board", read_file(dir.file("weak.board")) +
                                "dram-tail 0 3\n"
                                "weak-cell 0 0 0 5 200\n");
    RunResult r =
        run_program({DRAMCHECK_PATH, "-dev", "weak.board", "-b", "-t", "300"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 0 0 5\n");
    EXPECT_EQ(
        run_program({DRAMCHECK_PATH, "-dev", "weak.board", "-b", "-t", "100"}, dir.path()).out, "");
}

// A board file that cannot be written: one line that ends with the
// system's reason, no usage text.
TEST(CommandLine, KivboardCannotWrite) {
    TempDir dir;
    const std::string path = dir.file("no-such-folder/b.board");
    RunResult r = run_program({KIVBOARD_PATH, "create", path});
    EXPECT_EQ(r.status, 1);
    const std::string head = "kivboard: cannot write " + path + ": ";
    ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    // The system's text (wine's differs from Windows' own).
    if (windows_build_dir().empty()) {
        EXPECT_EQ(r.err, head + "No such file or directory\n");
    } else {
        EXPECT_GT(r.err.size(), head.size() + 1);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    }
    EXPECT_EQ(r.out, "");
}

// A write that fails part way (here at a file-size limit of 100 bytes,
// below the board text's length) leaves the previous board file as it was
// and no partial new file beside it.
TEST(CommandLine, KivboardFailedWriteKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the file-size limit that makes the write fail is a POSIX one";
#else
    TempDir dir;
    ASSERT_EQ(run_program({KIVBOARD_PATH, "create", "b.board"}, dir.path()).status, 0);
    const std::string old_text = read_file(dir.file("b.board"));
    ASSERT_GT(old_text.size(), 100u);

    // Past the limit a write fails with EFBIG once SIGXFSZ is ignored; both
    // are inherited by the child.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunResult r = run_program({KIVBOARD_PATH, "create", "b.board", "-fw", "2", "0"}, dir.path());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, 1);
    const std::string head = "kivboard: cannot write b.board: ";
    EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    if (windows_build_dir().empty()) {
        EXPECT_EQ(r.err, head + "File too large\n");
    }
    EXPECT_EQ(read_file(dir.file("b.board")), old_text);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"b.board"});
#endif
}

}  // namespace
