// The command lines of the board programs and the simulator's tools:
// --help and --version, strict numbers, and kivboard's and mkfwimage's
// options and defaults agreeing with each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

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

// Runs `argv` with its standard output on what the shell's `redirect` makes
// of it (">/dev/full": a device that is always full, wine's handle of it
// too; ">&-": no handle at all).
RunResult run_with_standard_output(const std::vector<std::string>& argv,
                                   const std::string& redirect, const std::string& dir) {
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" " + redirect, "sh"};
    for (const std::string& arg : launch_command(argv)) command.push_back(arg);
    RunResult r = run_program(command, dir);
    // A wine start that fails writes nothing (see run_program); once more.
    if (r.status != 0 && r.err.empty()) r = run_program(command, dir);
    return r;
}

// Standard output that cannot be written, at once (the short texts leave
// the program only at its end) or while the program writes (dramcheck's
// bit list is many buffers long): each program says so on standard error
// with the reason and ends with status 1, after what it did otherwise.
TEST(CommandLine, StandardOutputThatCannotBeWritten) {
    TempDir dir;
    ASSERT_EQ(run_program({KIVBOARD_PATH, "create", "b.board"}, dir.path()).status, 0);
    ASSERT_EQ(run_program({MKFWIMAGE_PATH, "-fw", "1", "12", "fw.rbt"}, dir.path()).status, 0);
    const std::string full = "No space left on device\n";
    const std::string closed = "Bad file descriptor\n";
    const struct Case {
        std::vector<std::string> argv;
        std::string redirect;
        std::string reason;
    } cases[] = {
        {{DRAMCHECK_PATH, "--help"}, ">/dev/full", full},
        {{DRAMCHECK_PATH, "-s"}, ">/dev/full", full},
        {{DRAMCHECK_PATH, "-b", "-c", "1", "-t", "60000"}, ">/dev/full", full},
        {{DRAMCHECK_PATH, "-s"}, ">&-", closed},
        {{FWBURN_PATH, "--help"}, ">/dev/full", full},
        {{FWBURN_PATH, "--version"}, ">&-", closed},
        {{FWBURN_PATH, "-verbose", "-dev", "b.board", "fw.rbt"}, ">/dev/full", full},
        {{KIVBOARD_PATH, "--help"}, ">/dev/full", full},
        {{KIVBOARD_PATH, "show", "b.board"}, ">/dev/full", full},
        {{MKFWIMAGE_PATH, "--help"}, ">/dev/full", full},
        {{MKFWIMAGE_PATH, "--version"}, ">/dev/full", full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv) + " " + c.redirect);
        std::string name = c.argv[0].substr(c.argv[0].find_last_of("/\\") + 1);
        name = name.substr(0, name.find('.'));
        const std::string message = name + ": cannot write standard output: " + c.reason;
        RunResult r = run_with_standard_output(c.argv, c.redirect, dir.path());
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_GE(r.err.size(), message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
    }
    // fwburn's update went on to its end.
    EXPECT_NE(run_program({KIVBOARD_PATH, "show", "b.board"}, dir.path()).out.find("1.12"),
              std::string::npos);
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

// Options that mkfwimage cannot honour together are refused, not one of
// them ignored: a message naming them, the usage text, status 1, nothing
// written.
TEST(CommandLine, MkfwimageRefusesOptionsItCannotHonourTogether) {
    TempDir dir;
    const struct Case {
        std::vector<std::string> options;
        std::string err;  // the first line
    } cases[] = {
        {{"-permuted", "-bad-check"},
         "mkfwimage: -permuted and -bad-check cannot be given together: the permuted layout has "
         "no check byte"},
        {{"-no-block", "-second", "3", "3"},
         "mkfwimage: -no-block and -second cannot be given together: there is no block for "
         "-second"},
        {{"-at", "2", "2", "-no-block"},
         "mkfwimage: -no-block and -at cannot be given together: there is no block for -at"},
        {{"-no-block", "-fw", "1", "12"},
         "mkfwimage: -no-block and -fw cannot be given together: there is no block for -fw"},
        {{"-no-block", "-bad-check"},
         "mkfwimage: -no-block and -bad-check cannot be given together: there is no block for "
         "-bad-check"},
        {{"-wiring", "0", "10", "0", "0", "0", "0", "0", "0"},
         "mkfwimage: -wiring needs -permuted: the plain layout reads its LUTs without "
         "permutation"},
        {{"-second", "0", "3"},
         "mkfwimage: a second block at (0,3) overlaps the block at (0,0): each takes CLBs y to "
         "y+3 of its column"},
        {{"-at", "5", "6", "-second", "5", "3"},
         "mkfwimage: a second block at (5,3) overlaps the block at (5,6): each takes CLBs y to "
         "y+3 of its column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> argv = {MKFWIMAGE_PATH};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back("f.rbt");
        RunResult r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        EXPECT_NE(r.err.find("Usage: "), std::string::npos);
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
    // Blocks that only touch, and the permuted layout with its wiring, are
    // made.
    EXPECT_EQ(
        run_program({MKFWIMAGE_PATH, "-at", "5", "6", "-second", "5", "2", "f.rbt"}, dir.path())
            .status,
        0);
    EXPECT_EQ(run_program({MKFWIMAGE_PATH, "-permuted", "-wiring", "0", "10", "0", "0", "0", "0",
                           "0", "0", "g.rbt"},
                          dir.path())
                  .status,
              0);
}

// mkfwimage's image that cannot be written: the reason, and no file.
// `err` is the one line `head` followed by the system's reason: `reason` on
// Linux, any text of one line under wine, whose texts differ from Windows'
// own.
void expect_reason(const std::string& err, const std::string& head, const std::string& reason) {
    ASSERT_EQ(err.compare(0, head.size(), head), 0) << err;
    if (windows_build_dir().empty()) {
        EXPECT_EQ(err, head + reason + "\n");
    } else {
        EXPECT_GT(err.size(), head.size() + 1);
        EXPECT_EQ(err.find('\n'), err.size() - 1);
    }
}

TEST(CommandLine, MkfwimageCannotWrite) {
    TempDir dir;
    RunResult r = run_program({MKFWIMAGE_PATH, "no-such-folder/f.rbt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    expect_reason(r.err,
                  "mkfwimage: cannot write no-such-folder/f.rbt: ", "No such file or directory");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

#ifndef _WIN32
// What is not a file (here a named pipe; as root, a device such as
// /dev/full the same) is not replaced by the image, and nothing is written
// beside it.
TEST(CommandLine, MkfwimageReplacesOnlyAFile) {
    if (!windows_build_dir().empty()) GTEST_SKIP() << "a named pipe is a POSIX file";
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.rbt").c_str(), 0600), 0);
    RunResult r = run_program({MKFWIMAGE_PATH, "pipe.rbt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkfwimage: cannot write pipe.rbt: it is not a regular file\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("pipe.rbt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"pipe.rbt"});
}
#endif

// A board file that cannot be written: one line that ends with the
// system's reason, no usage text.
TEST(CommandLine, KivboardCannotWrite) {
    TempDir dir;
    const std::string path = dir.file("no-such-folder/b.board");
    RunResult r = run_program({KIVBOARD_PATH, "create", path});
    EXPECT_EQ(r.status, 1);
    expect_reason(r.err, "kivboard: cannot write " + path + ": ", "No such file or directory");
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

// mkfwimage the same: an image that cannot be written whole (a file-size
// limit below its length, as a full disk) leaves the previous image as it
// was, and nothing beside it.
TEST(CommandLine, MkfwimageFailedWriteKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the file-size limit that makes the write fail is a POSIX one";
#else
    TempDir dir;
    ASSERT_EQ(run_program({MKFWIMAGE_PATH, "f.rbt"}, dir.path()).status, 0);
    const std::string old_image = read_file(dir.file("f.rbt"));
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100000;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunResult r = run_program({MKFWIMAGE_PATH, "-seed", "2", "f.rbt"}, dir.path());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r.status, 1);
    expect_reason(r.err, "mkfwimage: cannot write f.rbt: ", "File too large");
    EXPECT_EQ(read_file(dir.file("f.rbt")), old_image);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f.rbt"});
#endif
}

}  // namespace
