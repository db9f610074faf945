// Converts a large generated design (several chips and stand-alone modules,
// hundreds of thousands of cells) and checks every BLIF model it writes with
// ABC: the counts of inputs, outputs, latches and nodes must be the ones the
// generator reports, and ABC must read each model without a complaint.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

struct UnitCounts {
    std::string file, model;
    long inputs = 0, outputs = 0, latches = 0, nodes = 0;
    long tbufs = 0, pulls = 0, wired = 0, opaques = 0;
};

// Reads the generator's "-counts" file: one line per unit of the form
// "unit FILE MODEL inputs I outputs O latches L nodes N cells C tbufs T
// pulls P wired W opaques Q".
std::vector<UnitCounts> read_counts(const std::string& path) {
    std::vector<UnitCounts> units;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        UnitCounts u;
        words >> tag >> u.file >> u.model;
        std::map<std::string, long> values;
        std::string key;
        long value;
        while (words >> key >> value) values[key] = value;
        u.inputs = values["inputs"];
        u.outputs = values["outputs"];
        u.latches = values["latches"];
        u.nodes = values["nodes"];
        u.tbufs = values["tbufs"];
        u.pulls = values["pulls"];
        u.wired = values["wired"];
        u.opaques = values["opaques"];
        units.push_back(u);
    }
    return units;
}

long count_lines(const std::string& text, const std::string& line) {
    long n = 0;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) n += l == line;
    return n;
}

TEST(LargeDesign, ConvertsAndAbcReadsEveryModel) {
    TempDir dir;
    const std::string design = dir.file("design.kln");
    const std::string counts = dir.file("design.counts");
    RunResult gen = run_program({GEN_KLN_PATH, "-cells", std::to_string(LARGE_DESIGN_CELLS),
                                 "-seed", "11", "-output", design, "-counts", counts});
    ASSERT_EQ(gen.status, 0) << gen.err;
    std::vector<UnitCounts> units = read_counts(counts);
    ASSERT_GE(units.size(), 2u);

    // Without "-output" every unit goes to its own file in the working directory.
    RunResult conv = run_kln2blif({"-input", design}, dir.path());
    ASSERT_EQ(conv.status, 0) << conv.err.substr(0, 2000);
    for (const char* bad : {"ERROR", "WARNING", "multiply defined", "sourceless", "syntax error"})
        EXPECT_EQ(conv.err.find(bad), std::string::npos)
            << bad << " in: " << conv.err.substr(0, 2000);
    EXPECT_EQ(conv.out, "");

    // Cells that BLIF cannot express are left out, each with one notice.
    long tbufs = 0, pulls = 0, wired = 0, opaques = 0;
    for (const UnitCounts& u : units) {
        tbufs += u.tbufs;
        pulls += u.pulls;
        wired += u.wired;
        opaques += u.opaques;
    }
    EXPECT_GT(tbufs * pulls * wired * opaques, 0);
    EXPECT_EQ(count_lines(conv.err, "Not implemented - blif TBuf"), tbufs);
    EXPECT_EQ(count_lines(conv.err, "Not implemented - blif Pullup"), pulls);
    EXPECT_EQ(count_lines(conv.err, "Not implemented - blif Wired"), wired);
    EXPECT_EQ(count_lines(conv.err, "Not implemented - blif Opaque"), opaques);

    // One ABC run reads every model and prints its statistics.
    std::string script;
    for (const UnitCounts& u : units) {
        ASSERT_TRUE(file_exists(dir.file(u.file))) << u.file;
        script += "read_blif " + dir.file(u.file) + "; print_stats; ";
    }
    RunResult abc = run_program({ABC_PATH, "-c", script});
    ASSERT_EQ(abc.status, 0) << abc.err;
    std::string abc_text = abc.out + abc.err;
    for (const char* bad : {"Error", "error", "Warning", "failed"})
        EXPECT_EQ(abc_text.find(bad), std::string::npos)
            << bad << " in: " << abc_text.substr(0, 2000);

    // print_stats: "MODEL : i/o = I/ O lat = L nd = N ...", with terminal
    // colour codes around the name.
    abc_text = std::regex_replace(abc_text, std::regex("\x1b\\[[0-9;]*m"), "");
    std::regex stats(
        R"((?:^|\n)([A-Za-z0-9_]+)\s*:\s*i/o =\s*(\d+)/\s*(\d+)\s+lat =\s*(\d+)\s+nd =\s*(\d+))");
    std::vector<std::smatch> found;
    for (std::sregex_iterator it(abc_text.begin(), abc_text.end(), stats), end; it != end; ++it)
        found.push_back(*it);
    ASSERT_EQ(found.size(), units.size()) << abc_text.substr(0, 2000);
    for (size_t i = 0; i < units.size(); i++) {
        const UnitCounts& u = units[i];
        SCOPED_TRACE(u.model);
        EXPECT_EQ(found[i][1].str(), u.model);
        EXPECT_EQ(std::stol(found[i][2]), u.inputs);
        EXPECT_EQ(std::stol(found[i][3]), u.outputs);
        EXPECT_EQ(std::stol(found[i][4]), u.latches);
        EXPECT_EQ(std::stol(found[i][5]), u.nodes);
    }
}

}  // namespace
