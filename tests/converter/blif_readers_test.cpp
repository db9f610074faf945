// What kln2blif writes, read back by two real BLIF readers (ABC and Yosys),
// and checked for logic equivalence against hand-written references. Every
// clean conversion of the converter's tests is read back by both
// (run_kln2blif, common/kln2blif_run.h); here every design file of the
// source tree is converted.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;
const std::string kFixtures = FIXTURES_DIR;

// Converts `design` into out.blif in `dir`; the conversion must succeed.
std::string convert(const TempDir& dir, const std::string& design) {
    std::string out = dir.file("out.blif");
    RunResult r = run_kln2blif({"-input", design, "-output", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

// With `check_drivers`, Yosys also checks that no signal has more than one
// driver, and none that is read lacks one.
void expect_readers_accept(const std::string& blif, const std::string& model, bool check_drivers) {
    RunResult abc = run_program({ABC_PATH, "-c", "read_blif " + blif + "; print_stats"});
    std::string abc_output = abc.out + abc.err;
    EXPECT_EQ(abc.status, 0) << abc_output;
    EXPECT_FALSE(abc_complains(abc_output)) << abc_output;
    EXPECT_NE(abc_output.find(model), std::string::npos) << abc_output;
    EXPECT_NE(abc_output.find("i/o ="), std::string::npos) << abc_output;

    std::string script = "read_blif " + blif + (check_drivers ? "; check -assert" : "");
    RunResult yosys = run_program({YOSYS_PATH, "-q", "-p", script});
    EXPECT_EQ(yosys.status, 0) << yosys.out << yosys.err;
    EXPECT_EQ((yosys.out + yosys.err).find("ERROR"), std::string::npos) << yosys.out << yosys.err;
}

TEST(BlifReaders, ReadExamplesAndFixtures) {
    struct Case {
        std::string design;
        std::string model;
        bool check_drivers;
    };
    // The cells left out of bus.kln's model leave nets without a driver.
    const std::vector<Case> cases = {
        {kExamples + "/demo.kln", "counter", true},
        {kExamples + "/adder.kln", "adder2", true},
        {kExamples + "/bus.kln", "bus_unit", false},
        {kFixtures + "/gates.kln", "gates", true},
        {kFixtures + "/input_taken_by_cell.kln", "taken_input", true},
        {kFixtures + "/input_taken_by_iob.kln", "top", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        TempDir dir;
        expect_readers_accept(convert(dir, c.design), c.model, c.check_drivers);
    }
}

// Every design of the examples, the fixtures and the fuzzers' seeds, each
// into one "-output" file and into a file per unit: each clean conversion
// is read by both readers (run_kln2blif). The examples and fixtures convert
// cleanly; some seeds are meant to fail.
TEST(BlifReaders, EveryDesignOfTheFoldersIsReadBack) {
    struct Folder {
        std::string path;
        bool clean;
    };
    int converted = 0;
    for (const Folder& folder :
         {Folder{kExamples, true}, Folder{kFixtures, true}, Folder{KLN_SEEDS_DIR, false}}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            if (entry.path().extension() != ".kln") continue;
            SCOPED_TRACE(entry.path().string());
            for (bool forced : {true, false}) {
                TempDir dir;
                std::vector<std::string> args = {"-input", entry.path().string()};
                if (forced) args.insert(args.end(), {"-output", "out.blif"});
                RunResult r = run_kln2blif(args, dir.path());
                if (folder.clean) {
                    EXPECT_EQ(r.status, 0) << r.err;
                }
                converted += r.status == 0 && !list_dir(dir.path()).empty();
            }
        }
    }
    EXPECT_GE(converted, 2 * 10);
}

TEST(BlifReaders, EquivalentToHandWrittenReferences) {
    struct Case {
        std::string design;
        std::string reference;
    };
    const std::vector<Case> cases = {
        {kExamples + "/adder.kln", kFixtures + "/adder_ref.blif"},
        {kFixtures + "/gates.kln", kFixtures + "/gates_ref.blif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        TempDir dir;
        std::string ours = convert(dir, c.design);
        RunResult cec = run_program({ABC_PATH, "-c", "cec " + ours + " " + c.reference});
        EXPECT_NE(cec.out.find("Networks are equivalent"), std::string::npos) << cec.out << cec.err;
    }
}

TEST(BlifReaders, EquivalenceCheckDetectsADifference) {
    // The same check on a reference of another function must fail, or the
    // test above proves nothing.
    TempDir dir;
    std::string ours = convert(dir, kExamples + "/adder.kln");
    std::string ref = read_file(kFixtures + "/adder_ref.blif");
    ref.replace(ref.find("11- 1\n1-1 1\n-11 1\n.end"), 4, "10- ");
    std::string wrong = dir.write("wrong.blif", ref);
    RunResult cec = run_program({ABC_PATH, "-c", "cec " + ours + " " + wrong});
    EXPECT_EQ(cec.out.find("Networks are equivalent"), std::string::npos) << cec.out;
    EXPECT_NE(cec.out.find("Networks are NOT EQUIVALENT"), std::string::npos) << cec.out;
}

}  // namespace
