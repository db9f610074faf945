#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "exact_text.h"
#include "program.h"
#include "string_table.h"
#include "subprocess.h"
#include "utilities.h"

namespace {

class TestProgram : public Program {
public:
    TestProgram() { name = NameTable.intern("kln2blif"); }
    void end() override {}
    void print_header(std::ostream&, const char*) override {}
    void print_tail(std::ostream&) override {}
};

// Runs begin on `words` (the program name is added in front). Returns the
// word that begin threw, or "" when it returned; `err` receives standard error.
std::string run_begin(Program& program, const std::vector<std::string>& words, std::string& err) {
    std::vector<std::string> store = {"kln2blif"};
    store.insert(store.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : store) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::string thrown;
    testing::internal::CaptureStderr();
    try {
        program.begin(static_cast<int>(store.size()), argv.data());
    } catch (char* word) {
        thrown = word;
    }
    err = testing::internal::GetCapturedStderr();
    return thrown;
}

TEST(Program, ConstructorSetsDefaultsAndTheProgram) {
    TestProgram program;
    EXPECT_EQ(TheProgram, &program);
    EXPECT_STREQ(program.version, "<unknown>");
    EXPECT_EQ(program.input_file_name, nullptr);
    EXPECT_EQ(program.forced_output_file, 0);
    EXPECT_EQ(program.no_output_generated, 1);
    EXPECT_EQ(program.output_file_name, nullptr);
    EXPECT_EQ(program.verbosity_level, 0);
}

TEST(Program, Options) {
    const struct {
        std::vector<std::string> words;
        const char* input;   // expected input_file_name (null: none)
        const char* output;  // expected output_file_name (null: none)
        int verbosity;
    } cases[] = {
        {{}, nullptr, nullptr, 0},
        {{"-input", "a.kln"}, "a.kln", nullptr, 0},
        {{"-output", "a", "-output", "b"}, nullptr, "b", 0},
        {{"-verbosity", "3x"}, nullptr, nullptr, 3},
        {{"-verbosity", "x"}, nullptr, nullptr, 0},
        {{"-verbosity", "  -12"}, nullptr, nullptr, -12},
        {{"-verbosity", "99999999999"}, nullptr, nullptr, 2147483647},
        {{"-verbosity", "1", "-input", "x.kln", "-verbosity", "4", "-output", "o.blif"},
         "x.kln",
         "o.blif",
         4},
        // An option word may be a value.
        {{"-input", "-output"}, "-output", nullptr, 0},
    };
    for (const auto& c : cases) {
        TestProgram program;
        std::string err;
        std::string thrown = run_begin(program, c.words, err);
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(thrown, "");
        EXPECT_EQ(err, "");
        EXPECT_EQ(program.input_file_name, c.input ? NameTable.intern(c.input) : nullptr);
        EXPECT_EQ(program.output_file_name, c.output ? NameTable.intern(c.output) : nullptr);
        EXPECT_EQ(program.forced_output_file, c.output ? 1 : 0);
        EXPECT_EQ(program.verbosity_level, c.verbosity);
    }
}

TEST(Program, BadArgumentsNameTheOptionWord) {
    const struct {
        std::vector<std::string> words;
        const char* offending;
    } cases[] = {
        {{"-input"}, "-input"},
        {{"-output"}, "-output"},
        {{"-input", "a.kln", "-verbosity"}, "-verbosity"},
        {{"design.kln"}, "design.kln"},
        {{"-limit", "5"}, "-limit"},
        {{"-Input", "a.kln"}, "-Input"},
        {{"-input", "a.kln", "-bogus", "-output", "b"}, "-bogus"},
        {{""}, ""},
    };
    for (const auto& c : cases) {
        TestProgram program;
        std::string err;
        std::string thrown = run_begin(program, c.words, err);
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(thrown, c.offending);
        EXPECT_EQ(err, "ERROR: bad argument -> ");
    }
}

TEST(Program, UsageText) {
    TestProgram program;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    program.usage(std::cerr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err,
              "usage: kln2blif [-input filename] [-output filename] [options ...]\n"
              "       kln2blif --help | --version\n"
              "\tOptions:\n"
              "\t [-verbosity n]       application dependent debug verbosity level\n");
}

// Output file selection, in a scratch directory that is the current one.
class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        program.no_output_generated = 0;
        program.output_file_name_extension = NameTable.intern("blif");
        original_cout = std::cout.rdbuf();
    }
    void TearDown() override {
        free_the_output_stream();
        EXPECT_EQ(std::cout.rdbuf(), original_cout);
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }
    std::string file(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    std::string old_cwd;
    TestProgram program;
    std::streambuf* original_cout = nullptr;
};

TEST_F(OutputFiles, EachUnitGetsItsOwnFile) {
    allocate_the_output_stream("top");
    ASSERT_NE(TheOutputStream, nullptr);
    EXPECT_STREQ(program.output_file_name, "top.blif");
    std::cout << ".model top\n";
    free_the_output_stream();
    EXPECT_EQ(TheOutputStream, nullptr);
    EXPECT_EQ(std::cout.rdbuf(), original_cout);
    allocate_the_output_stream("sub");
    std::cout << ".model sub\r\n";
    free_the_output_stream();
    free_the_output_stream();  // nothing open: does nothing
    EXPECT_STREQ(program.output_file_name, "sub.blif");
    EXPECT_EQ(read_file(file("top.blif")), ".model top\n");
    EXPECT_EQ(read_file(file("sub.blif")), ".model sub\r\n");
}

TEST_F(OutputFiles, UnitBuiltWhileAFileIsOpenWritesIntoIt) {
    dir.write("chip.blif", "stale contents that are truncated\n");
    allocate_the_output_stream("chip");
    std::cout << "a\n";
    allocate_the_output_stream("mod");
    std::cout << "b\n";
    EXPECT_STREQ(program.output_file_name, "chip.blif");
    free_the_output_stream();
    EXPECT_EQ(read_file(file("chip.blif")), "a\nb\n");
    EXPECT_FALSE(file_exists(file("mod.blif")));
}

TEST_F(OutputFiles, NoFileWhenForcedOrNotGenerated) {
    program.forced_output_file = 1;
    program.output_file_name = NameTable.intern("all.blif");
    // Names that are not used for a file are not restricted.
    for (const char* unit : {"top", "../x"}) {
        allocate_the_output_stream(unit);
        EXPECT_EQ(TheOutputStream, nullptr);
        EXPECT_EQ(program.output_file_name, NameTable.intern("all.blif"));
    }
    program.forced_output_file = 0;
    program.no_output_generated = 1;
    allocate_the_output_stream("top");
    EXPECT_EQ(TheOutputStream, nullptr);
    EXPECT_FALSE(file_exists(file("top.blif")));
    EXPECT_FALSE(file_exists(file("all.blif")));
}

// A unit's file replaces the old one only when the unit is complete: a
// stop while it is written, or output given up, leaves the old file as it
// was, and no other file beside it.
TEST_F(OutputFiles, OldFileStaysUntilTheUnitIsComplete) {
    dir.write("top.blif", "old\n");
    ASSERT_EQ(chmod(file("top.blif").c_str(), 0640), 0);
    EXPECT_EXIT(
        {
            allocate_the_output_stream("top");
            std::cout << ".model top\n";
            ErrorHandler::user_assert(0, "stop");
        },
        testing::ExitedWithCode(1), exact_text("ERROR: stop\n"));
    EXPECT_EQ(read_file(file("top.blif")), "old\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"top.blif"});

    allocate_the_output_stream("top");
    std::cout << ".model top\n";
    discard_output_file();
    EXPECT_EQ(std::cout.rdbuf(), original_cout);
    EXPECT_EQ(TheOutputStream, nullptr);
    EXPECT_EQ(read_file(file("top.blif")), "old\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"top.blif"});

    // The complete file takes the old one's place and its permissions.
    open_output_file("top.blif");
    std::cout << ".model top\n";
    EXPECT_EQ(read_file(file("top.blif")), "old\n");
    close_output_file();
    EXPECT_EQ(read_file(file("top.blif")), ".model top\n");
    struct stat st;
    ASSERT_EQ(stat(file("top.blif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"top.blif"});
}

// The name of the unit's file stays readable after the unit's names are
// given back (a later chip does so before it opens its own file).
TEST_F(OutputFiles, FileNameOutlivesTheUnitsNames) {
    StringTableMark mark = NameTable.mark();
    allocate_the_output_stream(NameTable.intern("unit_of_names"));
    free_the_output_stream();
    NameTable.release_since(mark);
    NameTable.intern("names_of_the_next_chip_take_the_released_place");
    EXPECT_STREQ(program.output_file_name, "unit_of_names.blif");
}

// Two units of one name would write one file (or, with "-output", two
// models of one name into the file): the second is refused.
TEST_F(OutputFiles, SecondUnitOfOneNameIsRefused) {
    for (int forced : {0, 1}) {
        SCOPED_TRACE(forced);
        program.forced_output_file = forced;
        program.units.clear();
        allocate_the_output_stream("top");
        allocate_the_output_stream("mod");  // inside top: not a unit of its own
        free_the_output_stream();
        allocate_the_output_stream("mod");
        free_the_output_stream();
        EXPECT_EXIT(allocate_the_output_stream("top"), testing::ExitedWithCode(1),
                    exact_text("ERROR: unit name \"top\" is already the name of an earlier unit; "
                               "each unit needs a name of its own\n"));
    }
}

TEST_F(OutputFiles, UnitNameWithPathSeparatorIsRefused) {
    ASSERT_EQ(mkdir(file("work").c_str(), 0755), 0);
    ASSERT_EQ(chdir(file("work").c_str()), 0);
    const struct {
        const char* unit;
        const char* file;  // what it would have created, relative to dir
    } cases[] = {{"../x", "x.blif"}, {"sub/y", "work/sub/y.blif"}, {"..\\z", "work/..\\z.blif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EXIT(allocate_the_output_stream(c.unit), testing::ExitedWithCode(1),
                    exact_text(std::string("ERROR: unit name \"") + c.unit +
                               "\" contains a path separator; cannot derive an output file "
                               "name from it\n"));
        EXPECT_FALSE(file_exists(file(c.file)));
    }
}

TEST_F(OutputFiles, UncreatableFileStops) {
    ASSERT_EQ(mkdir(file("top.blif").c_str(), 0755), 0);
    EXPECT_EXIT(allocate_the_output_stream("top"), testing::ExitedWithCode(1),
                exact_text("ERROR: cannot create output file \"top.blif\": Is a directory\n"));
}

// A file written in place after one that replaced its old file (a unit's
// file that leads to a device) is not taken for a new file beside it.
TEST_F(OutputFiles, DeviceAfterAReplacedFile) {
    ASSERT_EQ(symlink("/dev/zero", file("dev.blif").c_str()), 0);
    allocate_the_output_stream("top");
    std::cout << ".model top\n";
    free_the_output_stream();
    allocate_the_output_stream("dev");
    std::cout << ".model dev\n";
    free_the_output_stream();
    EXPECT_EQ(read_file(file("top.blif")), ".model top\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"dev.blif", "top.blif"}));
}

// A replacement that fails (the folder gone, or a file of another owner in
// a sticky folder) is reported with the reason of the call that failed.
TEST_F(OutputFiles, FailedReplacementGivesItsReason) {
    ASSERT_EQ(mkdir(file("folder").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            open_output_file("folder/top.blif");
            std::cout << ".model top\n";
            std::rename(file("folder").c_str(), file("moved").c_str());
            close_output_file();
        },
        testing::ExitedWithCode(1),
        exact_text("ERROR: cannot replace output file \"folder/top.blif\": No such file or "
                   "directory\n"));
}

TEST_F(OutputFiles, OutputThatCannotBeWrittenStops) {
    ASSERT_EQ(symlink("/dev/full", file("top.blif").c_str()), 0);
    EXPECT_EXIT(
        {
            allocate_the_output_stream("top");
            std::cout << ".model top\n";
            free_the_output_stream();
        },
        testing::ExitedWithCode(1),
        exact_text("ERROR: cannot write output file \"top.blif\": No space left on device\n"));
}

}  // namespace
