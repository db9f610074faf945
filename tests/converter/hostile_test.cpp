// kln2blif on hostile design files: huge names, very long lines, numbers
// beyond 32 bits. Each must end with its message and exit status, and
// nothing may be written but the intended file.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

struct Conversion {
    int status;
    std::string diagnostics;  // standard error after the banner
    std::string blif;         // the -output file, empty when there is none
};

// Converts `design` (written to in.kln in `dir`) with "-output out.blif".
Conversion convert(const TempDir& dir, const std::string& design) {
    dir.write("in.kln", design);
    RunResult r = run_kln2blif({"-input", "in.kln", "-output", "out.blif"}, dir.path());
    EXPECT_EQ(r.out, "");
    Conversion c{r.status, diagnostics(r), ""};
    if (file_exists(dir.file("out.blif"))) c.blif = read_file(dir.file("out.blif"));
    return c;
}

std::string error_line(int line, const std::string& msg, const std::string& token) {
    return ::error_line("in.kln", line, msg, token);
}

// A stand-alone module with input a and output y; `logic` and `placement`
// are its statements (a buf from a to y when `logic` is empty).
std::string module(const std::string& logic = "buf: a => y\n", const std::string& placement = "") {
    return "Version: 2 10\nModule: m\nInputs: a\nOutputs: y\nInternals: w\nLogic:\n" + logic +
           "CLBs: c1\nPlacement:\n" + placement + "End:\n";
}

TEST(HostileInputs, IdentifierOfSeveralMegabytes) {
    const std::string huge(6 << 20, 'n');

    TempDir dir;
    Conversion c =
        convert(dir, "Version: 2 10\nModule: m\nInputs: a\nOutputs: " + huge +
                         "\nInternals:\nLogic:\nbuf: a => " + huge + "\nCLBs:\nPlacement:\nEnd:\n");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.diagnostics, "");
    EXPECT_NE(c.blif.find(".outputs\\\n  " + huge + "\n.names a " + huge + "\n1 1\n"),
              std::string::npos);

    // The same name at the end of a file that ends inside a module: the
    // whole of it is the last token of the syntax error, and the unit's
    // file is not left behind.
    TempDir cut;
    cut.write("in.kln", "Version: 2 10\nModule: m\nInputs: " + huge);
    RunResult r = run_kln2blif({"-input", "in.kln"}, cut.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(diagnostics(r), error_line(3, "syntax error", huge));
    EXPECT_EQ(list_dir(cut.path()), std::vector<std::string>{"in.kln"});
}

TEST(HostileInputs, MillionTokensOnOneLine) {
    std::string strings;
    for (int i = 0; i < 1000000; i++) strings += " \"p\"";

    TempDir dir;
    Conversion c = convert(dir, module("buf: a => y\n", "net_parameter: y" + strings + "\n"));
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.diagnostics, "WARNING: net \"w\" declared but not used\n");
    EXPECT_NE(c.blif.find(".names a y\n1 1\n"), std::string::npos);

    // A bad token at the end of that line: the line count is still right.
    TempDir bad;
    c = convert(bad, module("buf: a => y\n", "net_parameter: y" + strings + " 5\n"));
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.diagnostics, error_line(10, "syntax error", "5"));
}

TEST(HostileInputs, NumbersBeyond32Bits) {
    struct Case {
        const char* name;
        std::string design;
        std::string diagnostics;
        int status;
        bool written;  // the module reached the output file
    };
    const std::string wide = "number does not fit in 32 bits";
    const std::vector<Case> cases = {
        {"version numbers that would wrap to 2.10", "Version: 4294967298 4294967306\n",
         error_line(1, wide, "4294967298") + error_line(1, wide, "4294967306") +
             error_line(1, "version mismatch, expected 2.10, found 2147483647.2147483647",
                        "4294967306"),
         3, false},
        {"clock index", module("buf: a => y\nclock: 99999999999999999999 => w\n"),
         error_line(8, wide, "99999999999999999999"), 1, true},
        {"negative placement", module("buf: a => y\n", "place_clb: c1 -2147483649 3\n"),
         error_line(10, wide, "-2147483649") + "WARNING: net \"w\" declared but not used\n", 1,
         true},
        {"largest numbers that fit",
         module("clock: 2147483647 => w\nbuf: a => y\n", "place_clb: c1 -2147483648 2147483647\n"),
         "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Conversion r = convert(dir, c.design);
        EXPECT_EQ(r.diagnostics, c.diagnostics);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.blif.find(".model m\n") != std::string::npos, c.written) << r.blif;
    }
}

}  // namespace

// Too little address space. From the lowest limit at which the loader
// starts the program up to the lowest at which the design converts, in
// steps of 10 KiB, every run ends with a complete conversion or with the
// out-of-memory stop (status 1), never with a crash: also while static
// objects are made before main, where a heap allocation fails first. A
// design that needs tens of megabytes is run at coarser steps up to where it
// converts. The bounds are found by bisection, so that the sweep follows the
// binary's size. The sanitizers need terabytes of address space, and
// jemalloc fails inside itself when it cannot start, so the test is skipped
// in those builds.
TEST(HostileInputs, TooLittleAddressSpace) {
#if defined(KLN2BLIF_UNDER_SANITIZERS) || defined(KLN2BLIF_WITH_JEMALLOC)
    GTEST_SKIP() << "kln2blif runs under the sanitizers or on jemalloc";
#else
    TempDir dir;
    // A chain of 60000 buffers.
    const int n = 60000;
    std::string chain =
        "Version: 2 10\nModule: m\nInputs: n0\nOutputs: n" + std::to_string(n) + "\nInternals:";
    for (int i = 1; i < n; i++) chain += " n" + std::to_string(i);
    chain += "\nLogic:\n";
    for (int i = 0; i < n; i++)
        chain += "buf: n" + std::to_string(i) + " => n" + std::to_string(i + 1) + "\n";
    chain += "CLBs:\nPlacement:\nEnd:\n";
    dir.write("chain.kln", chain);
    dir.write("small.kln", module());

    auto run = [&](const std::string& design, long kib) {
        std::remove(dir.file("out.blif").c_str());
        return run_kln2blif({"-input", design + ".kln", "-output", "out.blif"}, dir.path(), "", {},
                            kib);
    };
    const long plenty = 1L << 20;  // 1 GiB
    const std::string out_of_memory = "kln2blif is out of memory\n";

    for (const auto& sweep : {std::pair<std::string, long>{"small", 10}, {"chain", 500}}) {
        const std::string& design = sweep.first;
        const long step = sweep.second;
        RunResult unlimited = run(design, 0);
        ASSERT_EQ(unlimited.status, 0) << unlimited.err;
        const std::string blif = read_file(dir.file("out.blif"));
        // 127: the loader could not map the program or its libraries.
        long started =
            lowest_limit(1024, plenty, [&](long kib) { return run(design, kib).status != 127; });
        long converts = lowest_limit(started - 1, plenty,
                                     [&](long kib) { return run(design, kib).status == 0; });
        ASSERT_GT(converts, started) << design;
        for (long kib = started; kib <= converts; kib += step) {
            SCOPED_TRACE(design + " at " + std::to_string(kib) + " KiB");
            RunResult r = run(design, kib);
            if (r.status == 0) {
                EXPECT_EQ(read_file(dir.file("out.blif")), blif);
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            ASSERT_GE(r.err.size(), out_of_memory.size()) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - out_of_memory.size()), out_of_memory) << r.err;
        }
    }
#endif
}
