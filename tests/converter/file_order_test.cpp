// The order of what kln2blif writes follows the design file: a model's cell
// blocks come in the order of the unit's logic statements, and the notices
// on cells that BLIF leaves out and the warnings on unused nets in the
// order of their statements and declarations, whatever the size of the
// unit and whatever was taken out of its sets on the way.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

// Per model (a unit's module), names in order.
using Orders = std::map<std::string, std::vector<std::string>>;

// The whitespace-separated words of a design file, without its comments
// ("%" to the end of the line).
std::vector<std::string> design_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words_of_line(line.substr(0, line.find('%')));
        for (std::string word; words_of_line >> word;) words.push_back(word);
    }
    return words;
}

// The output of each logic statement ("kind: inputs => output"), per module,
// in the order of the file.
Orders statement_outputs(const std::string& design) {
    Orders orders;
    std::string module;
    std::vector<std::string> words = design_words(design);
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] == "Module:") module = words[i + 1];
        if (words[i] == "=>") orders[module].push_back(words[i + 1]);
    }
    return orders;
}

// The net each cell block of a BLIF text drives, per model, in the order of
// the text. A stage of a wide gate ("N$out") counts as its gate ("out").
Orders block_outputs(const std::string& blif) {
    Orders orders;
    std::string model;
    std::istringstream in(blif);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        std::string output;
        if (w[0] == ".model") model = w[1];
        if (w[0] == ".names") output = w.back();
        if (w[0] == ".latch") output = w[2];
        if (output.empty()) continue;
        size_t stage = output.find('$');
        if (stage != std::string::npos) output = output.substr(stage + 1);
        std::vector<std::string>& blocks = orders[model];
        if (blocks.empty() || blocks.back() != output) blocks.push_back(output);
    }
    return orders;
}

// Checks that every model's blocks come in the order of its statements:
// the statements whose outputs the model writes, in the file's order, are
// the model's blocks.
void expect_file_order(const std::string& design, const std::string& blif) {
    Orders statements = statement_outputs(design);
    Orders blocks = block_outputs(blif);
    ASSERT_FALSE(blocks.empty());
    for (const auto& [model, written] : blocks) {
        SCOPED_TRACE("model " + model);
        std::set<std::string> in_model(written.begin(), written.end());
        std::vector<std::string> expected;
        for (const std::string& output : statements[model])
            if (in_model.count(output)) expected.push_back(output);
        EXPECT_EQ(written.size(), in_model.size()) << "a block written twice";
        EXPECT_TRUE(written == expected);
    }
}

RunResult convert(const TempDir& dir, const std::string& design) {
    return run_kln2blif({"-input", design, "-output", "out.blif"}, dir.path());
}

TEST(FileOrder, ExamplesAndFixtures) {
    for (const std::string& design :
         {std::string(EXAMPLES_DIR) + "/adder.kln", std::string(EXAMPLES_DIR) + "/demo.kln",
          std::string(EXAMPLES_DIR) + "/bus.kln", std::string(FIXTURES_DIR) + "/gates.kln",
          std::string(FIXTURES_DIR) + "/input_taken_by_cell.kln",
          std::string(FIXTURES_DIR) + "/input_taken_by_iob.kln"}) {
        SCOPED_TRACE(design);
        TempDir dir;
        RunResult r = convert(dir, design);
        ASSERT_EQ(r.status, 0) << r.err;
        expect_file_order(read_file(design), read_file(dir.file("out.blif")));
    }
}

// A design of many units (chips and stand-alone modules, from gen_kln).
TEST(FileOrder, EveryUnitOfAGeneratedDesign) {
    TempDir dir;
    RunResult gen = run_program({GEN_KLN_PATH, "-cells", "30000", "-unit-cells", "2500", "-output",
                                 dir.file("design.kln")});
    ASSERT_EQ(gen.status, 0) << gen.err;
    RunResult r = convert(dir, "design.kln");
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    Orders blocks = block_outputs(read_file(dir.file("out.blif")));
    EXPECT_GE(blocks.size(), 10u);
    expect_file_order(read_file(dir.file("design.kln")), read_file(dir.file("out.blif")));
}

// One unit of `cells` cells from which the converter takes members out of
// its sets: every 50th cell takes over a primary input (whose PI then
// leaves the unit's cells), and every 7th internal net is declared but
// never used (it leaves the unit's internal nets, with a warning).
TEST(FileOrder, ALargeUnitWithRemovals) {
    const int cells = LARGE_ORDER_CELLS;
    const char* kinds[] = {"and", "or", "xor", "not", "buf", "reg"};
    std::string inputs = " i0 i1", internals, logic, expected_warnings;
    int unused = 0;
    for (int i = 0; i < cells; i++) {
        std::string in1 = i ? "n" + std::to_string(i - 1) : "i0";
        std::string in2 = i > 1 ? "n" + std::to_string(i / 2) : "i1";
        if (i % 50 == 49) {
            // Inputs i2 and up are read by no cell: taking one over makes
            // no loop.
            std::string taken = "i" + std::to_string(i / 50 + 2);
            inputs += " " + taken;
            logic += "not: " + in1 + " => " + taken + "\n";
        }
        std::string kind = kinds[i % 6];
        bool two_inputs = kind == "and" || kind == "or" || kind == "xor";
        std::string out = "n" + std::to_string(i);
        logic += kind + ": " + in1 + (two_inputs ? " " + in2 : "") + (kind == "reg" ? " i1" : "") +
                 " => " + out + "\n";
        if (i + 1 < cells) internals += " " + out;
        if (i % 7 == 0) {
            std::string name = "u" + std::to_string(unused++);
            internals += " " + name;
            expected_warnings += "WARNING: net \"" + name + "\" declared but not used\n";
        }
    }
    TempDir dir;
    dir.write("big.kln", "Version: 2 10\nModule: big\nInputs:" + inputs + "\nOutputs: n" +
                             std::to_string(cells - 1) + "\nInternals:" + internals + "\nLogic:\n" +
                             logic + "CLBs:\nPlacement:\nEnd:\n");
    RunResult r = convert(dir, "big.kln");
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    expect_file_order(read_file(dir.file("big.kln")), read_file(dir.file("out.blif")));
    std::string warnings;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        if (line.find("declared but not used") != std::string::npos) warnings += line + "\n";
    EXPECT_TRUE(warnings == expected_warnings) << warnings.substr(0, 500);
    // The inputs taken over are no inputs of the model.
    std::string blif = read_file(dir.file("out.blif"));
    EXPECT_EQ(blif.find("  i2\\\n"), std::string::npos);
    EXPECT_NE(blif.find(".names n48 i2\n0 1\n"), std::string::npos);
}

}  // namespace
