// The BLIF writer: whole models, net lists, every cell kind, wide gates
// (checked by evaluating the covers, and by real BLIF readers) and names
// that BLIF would misread.
#include "netlist_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

using BlifTest = NetlistTest;

// Empty pieces between separators are kept, but an empty last one is dropped: "a\n\nb\n" split at
// newlines gives "a", "" and "b", and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Runs of spaces count as one separator, because split leaves empty pieces between them and these
// are skipped. Only the space separates; a tab would stay inside a word.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    for (const std::string& w : split(line, ' '))
        if (!w.empty()) result.push_back(w);
    return result;
}

// A BLIF model read back: its net lists and its covers by output name.
struct Cover {
    std::vector<std::string> inputs;
    // A plane has one character per input, in the order of `inputs`: 1, 0, or - for an input that
    // does not matter.
    std::vector<std::pair<std::string, char>> rows;  // input plane, output value
};

// The constructor parses the whole text once; eval then computes nets on demand from the covers.
// Format errors are reported as test failures during parsing.
struct BlifModel {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    // Only .names lines enter here. The output of a .latch has no cover, so eval can use it only
    // if the caller gives its value.
    std::map<std::string, Cover> covers;

    // The text is taken by value because joining the continuation lines changes it.
    explicit BlifModel(std::string text) {
        // Join continuation lines, then read line by line.
        for (size_t p; (p = text.find("\\\n")) != std::string::npos;) text.replace(p, 2, " ");
        // The cover that the next rows belong to, or null outside a .names block. It points into
        // the map, whose elements stay in place when others are added.
        Cover* current = nullptr;
        for (const std::string& line : split(text, '\n')) {
            // Everything from a # on is cut off as a comment; without one, find returns npos and
            // the whole line is kept. A net name that contains # can therefore not be read back
            // here.
            std::vector<std::string> w = words(line.substr(0, line.find('#')));
            if (w.empty()) continue;
            if (w[0] == ".inputs") {
                inputs.assign(w.begin() + 1, w.end());
            } else if (w[0] == ".outputs") {
                outputs.assign(w.begin() + 1, w.end());
            } else if (w[0] == ".names") {
                // The count has to come before the operator[] below, which creates the entry.
                EXPECT_EQ(covers.count(w.back()), 0u) << "two covers drive " << w.back();
                current = &covers[w.back()];
                current->inputs.assign(w.begin() + 1, w.end() - 1);
            } else if (w[0][0] == '.') {
                // Any other directive, such as .model, .latch or .end, closes the cover, so that a
                // stray row after it is reported instead of being added to the previous gate.
                current = nullptr;
            } else {
                EXPECT_NE(current, nullptr) << line;
                // EXPECT_NE does not stop the parsing, so the null pointer must be skipped here.
                if (!current) continue;
                // A row like "11 1" has a plane and a value. A constant's row is just "1" or "0":
                // its plane is empty, which fits only a cover without inputs.
                std::string plane = w.size() == 2 ? w[0] : "";
                EXPECT_EQ(plane.size(), current->inputs.size()) << line;
                current->rows.push_back({plane, w.back()[0]});
            }
        }
    }

    // The value of `net`; `values` holds the primary inputs and receives
    // every value computed.
    bool eval(const std::string& net, std::map<std::string, bool>& values) const {
        // Nets already in `values` are not computed again, so a shared internal net is evaluated
        // once per input vector. The covers must not form a loop: a net is stored only after its
        // cover has returned, and a loop would recurse without end.
        auto given = values.find(net);
        if (given != values.end()) return given->second;
        return values[net] = eval_cover(net, values);
    }

    bool eval_cover(const std::string& net, std::map<std::string, bool>& values) const {
        auto found = covers.find(net);
        if (found == covers.end()) {
            ADD_FAILURE() << "no driver for " << net;
            return false;
        }
        const Cover& cover = found->second;
        if (cover.rows.empty()) return false;  // a cover without rows is constant 0
        // Rows ending in 1 list where the output is 1, rows ending in 0 where it is 0, and a cover
        // may hold only one of the two sorts. The first row therefore decides for the whole cover.
        char polarity = cover.rows[0].second;
        for (const auto& row : cover.rows) {
            EXPECT_EQ(row.second, polarity) << "mixed on-set and off-set rows for " << net;
            bool match = true;
            // The loop ends at the first input that differs, so the nets after it are not
            // evaluated for this row.
            for (size_t i = 0; i < cover.inputs.size() && match; i++) {
                char c = row.first[i];
                if (c == '-') continue;
                match = eval(cover.inputs[i], values) == (c == '1');
            }
            if (match) return polarity == '1';
        }
        // No row matched, so the output is the opposite of what the rows list. For "00 0" over s
        // and t with s = 1, the row fails and the result is 1, as an OR needs.
        return polarity != '1';
    }
};

// The lines of `text` between the net lists and ".end": the cell blocks.
std::string cell_blocks(const std::string& text) {
    // `start` moves to the newline that ends the .outputs list: as long as the character before it
    // is a backslash, the list goes on in the next line.
    size_t start = text.find(".outputs");
    start = text.find('\n', start);
    while (text.compare(start - 1, 1, "\\") == 0) start = text.find('\n', start + 1);
    // The search runs from the back, and whatever follows .end, such as the warning about iobs, is
    // left out. If .end comes right after the net lists, the result is empty.
    size_t end = text.rfind(".end\n");
    return text.substr(start + 1, end - start - 1);
}

// Each directive line is joined with the rows below it before sorting, so that comparisons do not
// depend on the order in which cells are written while rows stay with their gate.
std::vector<std::string> sorted_blocks(const std::string& blocks) {
    std::vector<std::string> result;
    for (const std::string& line : split(blocks, '\n')) {
        // The test for an empty result makes sure that back() below has a block to append to, even
        // if the text began with a row.
        if (line[0] == '.' || result.empty()) result.push_back("");
        result.back() += line + "\n";
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(BlifTest, ChipExample) {
    KlnChip* chip = new KlnChip("c1", "XC4005E", 10);
    // The inputs are given as b, a and expected as a, b. The nets q and clk are in neither list,
    // though the register uses them.
    chip->module = make_module("m", {"b", "a"}, {"y"}, {"q", "clk"});
    Module* m = chip->module;
    DynArray<Net*> ab(1);
    ab += net("a");
    ab += net("b");
    m->cells += new And(ab, net("y"));
    m->cells += new Reg(net("y"), net("clk"), net("q"));
    m->cells += new Clock(0, net("clk"));
    // One pad is enough to bring the closing iobs warning, which a chip without pads does not
    // print.
    chip->iobs += IOB::get("pad", FIRST_OCCUR);

    std::ostringstream out;
    chip->print(out);
    const std::string text = out.str();
    const std::string head =
        "# chip c1\n"
        "# file generated by kln2blif\n"
        "# WARNING: only one clock supported\n"
        ".model m\n"
        ".inputs\\\n"
        "  a\\\n"
        "  b\n"
        ".outputs\\\n"
        "  y\n";
    const std::string tail = ".end\n# WARNING: iobs not supported\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // A text shorter than the tail would make the subtraction below wrap around and substr throw,
    // so the test stops here first.
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(sorted_blocks(cell_blocks(text)),
              sorted_blocks(".names a b y\n11 1\n.latch y q 0\n"));
    EXPECT_EQ(errors.str(), "");
    delete chip;
}

TEST_F(BlifTest, ChipWithoutIOBsEndsWithTheModel) {
    KlnChip* chip = new KlnChip("c2", "XC3090", 10);
    chip->module = make_module("m", {}, {});
    std::ostringstream out;
    chip->print(out);
    EXPECT_EQ(out.str(),
              "# chip c2\n# file generated by kln2blif\n# WARNING: only one clock supported\n"
              ".model m\n.inputs\n.outputs\n.end\n");
    delete chip;
}

// A module printed on its own has the same header as a chip except for the "# chip" line.
TEST_F(BlifTest, EmptyModule) {
    Module* m = make_module("empty", {}, {});
    std::ostringstream out;
    m->print(out);
    EXPECT_EQ(out.str(),
              "# file generated by kln2blif\n# WARNING: only one clock supported\n"
              ".model empty\n.inputs\n.outputs\n.end\n");
    delete m;
}

// In byte order capitals come before the underscore and that before small letters, so Y, _, y.
// Digits compare one by one, which puts net10 before net2.
TEST_F(BlifTest, NetListsAreSortedByteWise) {
    Module* m = make_module("m", {"a", "B", "C", "net2", "net10"}, {"y", "Y", "_"});
    std::ostringstream out;
    m->print(out);
    EXPECT_NE(out.str().find(".inputs\\\n  B\\\n  C\\\n  a\\\n  net10\\\n  net2\n"
                             ".outputs\\\n  Y\\\n  _\\\n  y\n"),
              std::string::npos)
        << out.str();
    delete m;
}

// One module per cell kind, from the inputs s, t, e to the output o.
TEST_F(BlifTest, EachCellKind) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        Cell* (*make)();
        const char* blocks;
        const char* notice;
    };
    // Being static, `two` can be used in those lambdas without a capture. It looks the nets up at
    // each call, since the tables are reset after every case.
    static auto two = [] {
        static DynArray<Net*> st(1);
        // The array is the same one at each call; without this the second gate would get s t s t.
        st.n_elts = 0;
        st += Net::get("s", OTHER_OCCUR);
        st += Net::get("t", OTHER_OCCUR);
        return &st;
    };
    // OR is expected as its single off-set row, 00 0. In the mux the first input selects: with s =
    // 1 the output is t (row 11-), with s = 0 it is e (row 0-1). A floating net is written like a
    // constant 0. A clock gives no block and no notice, whereas the unsupported kinds give no
    // block but one notice.
    const Case cases[] = {
        {"or", []() -> Cell* { return new Or(*two(), net("o")); }, ".names s t o\n00 0\n", ""},
        {"and", []() -> Cell* { return new And(*two(), net("o")); }, ".names s t o\n11 1\n", ""},
        {"xor", []() -> Cell* { return new Xor(*two(), net("o")); }, ".names s t o\n01 1\n10 1\n",
         ""},
        {"not", []() -> Cell* { return new Not(net("s"), net("o")); }, ".names s o\n0 1\n", ""},
        {"buf", []() -> Cell* { return new Buf(net("s"), net("o")); }, ".names s o\n1 1\n", ""},
        {"mux", []() -> Cell* { return new Mux(net("s"), net("t"), net("e"), net("o")); },
         ".names s t e o\n11- 1\n0-1 1\n", ""},
        {"one", []() -> Cell* { return new One(net("o")); }, ".names o\n1\n", ""},
        {"zero", []() -> Cell* { return new Zero(net("o")); }, ".names o\n0\n", ""},
        {"floating", []() -> Cell* { return new Floating(net("o")); }, ".names o\n0\n", ""},
        {"reg", []() -> Cell* { return new Reg(net("s"), net("t"), net("o")); }, ".latch s o 0\n",
         ""},
        {"clock", []() -> Cell* { return new Clock(2, net("o")); }, "", ""},
        {"tbuf", []() -> Cell* { return new TBuf(net("s"), net("t"), net("o"), 0); }, "",
         "Not implemented - blif TBuf\n"},
        {"pullup", []() -> Cell* { return new Pullup(net("o"), 1); }, "",
         "Not implemented - blif Pullup\n"},
        {"wired", []() -> Cell* { return new Wired(*two(), net("o")); }, "",
         "Not implemented - blif Wired\n"},
        {"opaque",
         []() -> Cell* {
             OpaqueDef::get("box", FIRST_OCCUR);
             DynArray<char*> params(1);
             DynArray<Net*> outs(1);
             outs += net("o");
             return new Opaque("box:", params, *two(), outs);
         },
         "", "Not implemented - blif Opaque\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Module* m = make_module(c.what, {"s", "t", "e"}, {"o"});
        m->cells += c.make();
        std::ostringstream out;
        // Cleared for each case, so that only this cell's notice is compared.
        errors.str("");
        m->print(out);
        EXPECT_EQ(cell_blocks(out.str()), c.blocks);
        EXPECT_EQ(errors.str(), c.notice);
        delete m;
        // The next case uses the same net names again, so the tables are emptied once the module
        // that used them is gone.
        KlnChip::reset_all_tables();
    }
}

// The two cells share one definition and still give two notices: they are counted by cell, not by
// kind.
TEST_F(BlifTest, NoticeOncePerUnsupportedCell) {
    Module* m = make_module("m", {"a", "b"}, {"y", "z"});
    OpaqueDef::get("box", FIRST_OCCUR);
    DynArray<char*> params(1);
    DynArray<Net*> ins(1);
    ins += net("a");
    for (const char* o : {"y", "z"}) {
        DynArray<Net*> outs(1);
        outs += net(o);
        m->cells += new Opaque("box:", params, ins, outs);
    }
    std::ostringstream out;
    m->print(out);
    EXPECT_EQ(errors.str(), "Not implemented - blif Opaque\nNot implemented - blif Opaque\n");
    EXPECT_EQ(cell_blocks(out.str()), "");
    delete m;
}

// The gate `kind` over the inputs i0 ... i(n-1), driving `output`.
Cell* make_gate(CellType kind, int n, const std::string& output) {
    DynArray<Net*> ins(1);
    // The nets are looked up as already known, so the caller must have created i0 to i(n-1) and
    // the output beforehand.
    for (int i = 0; i < n; i++) ins += Net::get(("i" + std::to_string(i)).c_str(), OTHER_OCCUR);
    Net* out = Net::get(output.c_str(), OTHER_OCCUR);
    if (kind == CELL_OR) return new Or(ins, out);
    if (kind == CELL_AND) return new And(ins, out);
    return new Xor(ins, out);
}

// The reference value of a gate over the lowest n bits. With n = 0 the mask is 0 and so are the
// bits: OR and XOR give 0, and AND gives 1 because 0 == 0.
bool gate_value(CellType kind, int n, uint64_t bits) {
    // A shift by 64 would be undefined, hence the separate case.
    uint64_t used = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    // Callers pass all 64 bits, as with ~0 or random numbers; those above n must not count.
    bits &= used;
    if (kind == CELL_OR) return bits != 0;
    if (kind == CELL_AND) return bits == used;
    return __builtin_parityll(bits);
}

// The number of inputs that the reader test declares. No width in its list may be larger, or a
// gate would ask for an undeclared net.
const int max_test_inputs = 40;

TEST_F(BlifTest, WideGateCoversComputeTheGate) {
    const struct {
        CellType kind;
        const char* name;
    } kinds[] = {{CELL_OR, "or"}, {CELL_AND, "and"}, {CELL_XOR, "xor"}};
    // The fixed seed gives the same samples in every run, so a failure can be repeated.
    std::mt19937_64 random(12345);
    for (const auto& k : kinds) {
        // The widths lie closely around 12, the most inputs allowed to one cover below, and around
        // twice that, where a gate has to be divided further.
        for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 14, 16, 23, 24, 25, 40}) {
            SCOPED_TRACE(std::string(k.name) + " of " + std::to_string(n));
            Module* m = make_module(k.name, {}, {"y"});
            for (int i = 0; i < n; i++) {
                Net* in = Net::get(("i" + std::to_string(i)).c_str(), FIRST_OCCUR);
                m->inputs += in;
                m->cells += new PI(in);
            }
            m->cells += make_gate(k.kind, n, "y");
            std::ostringstream out;
            m->print(out);
            BlifModel model(out.str());

            size_t rows = 0;
            for (const auto& [name, cover] : model.covers) {
                EXPECT_LE(cover.inputs.size(), 12u) << name;
                rows += cover.rows.size();
                // Internal names must be new: not one of the design's nets.
                if (name != "y") {
                    // The design's own names here begin with i or y, so an internal net must begin
                    // with something else.
                    EXPECT_FALSE(name[0] == 'i' || name[0] == 'y') << name;
                }
            }
            // The added 1 leaves room for the one row of an AND without inputs. For 40 inputs the
            // limit is 321 rows, while a single flat XOR cover would need 2^39.
            EXPECT_LE(rows, size_t(8 * n + 1));  // linear in the input count

            auto check = [&](uint64_t bits) {
                // A fresh map for each vector, because eval stores its results in it and old ones
                // would be taken as given.
                std::map<std::string, bool> values;
                for (int i = 0; i < n; i++) values["i" + std::to_string(i)] = (bits >> i) & 1;
                EXPECT_EQ(model.eval("y", values), gate_value(k.kind, n, bits))
                    << "inputs " << bits;
            };
            // Small gates are checked on every input vector, at most 256 of them for the widths
            // above.
            if (n <= 10) {
                for (uint64_t bits = 0; bits < (uint64_t(1) << n); bits++) check(bits);
            } else {
                check(0);
                check(~uint64_t(0));
                // One input set alone and one input cleared alone show whether a wide OR or AND
                // has lost that input; random vectors would hardly ever hit these cases.
                for (int i = 0; i < n; i++) {
                    check(uint64_t(1) << i);
                    check(~(uint64_t(1) << i));
                }
                for (int sample = 0; sample < 300; sample++) check(random());
            }
            EXPECT_EQ(errors.str(), "");
            delete m;
            KlnChip::reset_all_tables();
        }
    }
}

// Real BLIF readers take the covers of every width with their default
// options, and find them equivalent to plain reference covers.
TEST_F(BlifTest, WideGatesSatisfyBlifReaders) {
    const int widths[] = {0, 1, 2, 3, 5, 12, 13, 25, 40};
    Module* m = make_module("gates", {}, {});
    std::string reference_inputs, reference;
    for (int i = 0; i < max_test_inputs; i++) {
        std::string name = "i" + std::to_string(i);
        Net* in = Net::get(name.c_str(), FIRST_OCCUR);
        m->inputs += in;
        m->cells += new PI(in);
        reference_inputs += " " + name;
    }
    std::string reference_outputs;
    for (const char* kind : {"or", "and", "xor"}) {
        for (int n : widths) {
            std::string output = std::string(kind) + std::to_string(n);
            m->outputs += Net::get(output.c_str(), FIRST_OCCUR);
            // The first letter is enough to tell or, and and xor apart.
            CellType type = kind[0] == 'o' ? CELL_OR : kind[0] == 'a' ? CELL_AND : CELL_XOR;
            m->cells += make_gate(type, n, output);
            reference_outputs += " " + output;
            if (type == CELL_XOR) {
                // A chain of two-input XORs through x<k>_<output>.
                std::string previous = n == 0 ? "" : "i0";
                // For n = 3 this writes x1_xor3 from i0 and i1, then xor3 from x1_xor3 and i2. For
                // n below 2 the loop does not run, and the two lines after it write the gate.
                for (int i = 1; i < n; i++) {
                    std::string next = i == n - 1 ? output : "x" + std::to_string(i) + "_" + output;
                    reference += ".names " + previous + " i" + std::to_string(i) + " " + next +
                                 "\n01 1\n10 1\n";
                    previous = next;
                }
                // No rows means constant 0, the XOR of nothing.
                if (n == 0) reference += ".names " + output + "\n";
                if (n == 1) reference += ".names i0 " + output + "\n1 1\n";
            } else {
                reference += ".names";
                for (int i = 0; i < n; i++) reference += " i" + std::to_string(i);
                reference += " " + output + "\n";
                char value = type == CELL_OR ? '1' : '0';
                // OR as its on-set rows, AND as its off-set rows.
                for (int i = 0; i < n; i++) {
                    // Row i fixes input i alone: for n = 3, OR gets 1--, -1-, --1 with value 1 and
                    // AND gets 0--, -0-, --0 with value 0. That is n rows, where an OR written by
                    // full input vectors would need 2^n - 1.
                    for (int j = 0; j < n; j++) reference += i == j ? value : '-';
                    reference += std::string(" ") + value + "\n";
                }
                // Without inputs the loop wrote no row, which means 0. That is right for OR, but
                // the AND of nothing is 1 and needs this row.
                if (n == 0 && type == CELL_AND) reference += "1\n";
            }
        }
    }
    std::ostringstream out;
    m->print(out);
    delete m;

    TempDir dir;
    std::string ours = dir.write("ours.blif", out.str());
    std::string theirs =
        dir.write("reference.blif", ".model gates\n.inputs" + reference_inputs + "\n.outputs" +
                                        reference_outputs + "\n" + reference + ".end\n");
    RunResult yosys = run_program({YOSYS_PATH, "-q", "-p", "read_blif " + ours});
    EXPECT_EQ(yosys.status, 0) << yosys.out << yosys.err;
    // With -q yosys keeps to warnings and errors, so empty output here means that it read the
    // covers without complaint.
    EXPECT_EQ(yosys.err, "");
    RunResult abc = run_program({ABC_PATH, "-c", "cec " + ours + " " + theirs});
    EXPECT_EQ(abc.status, 0) << abc.err;
    // The verdict of cec is in the printed text, so the status alone is not enough.
    EXPECT_NE(abc.out.find("Networks are equivalent"), std::string::npos) << abc.out;
}

// The net a#b is an input and is read by two cells, yet one warning is expected. A # starts a
// comment and a backslash at the end of a name can join lines; the backslash inside d\e does
// neither and is not reported.
TEST_F(BlifTest, NamesThatBlifWouldMisreadAreReportedOnce) {
    Module* m = make_module("m#1", {"a#b", "ok"}, {"c\\", "d\\e"});
    m->cells += new Buf(net("a#b"), net("c\\"));
    m->cells += new Not(net("a#b"), net("d\\e"));
    std::ostringstream out;
    m->print(out);
    EXPECT_EQ(errors.str(),
              "WARNING: model name \"m#1\" cannot be written faithfully in BLIF\n"
              "WARNING: net name \"a#b\" cannot be written faithfully in BLIF\n"
              "WARNING: net name \"c\\\" cannot be written faithfully in BLIF\n");
    // The names are written as they are.
    EXPECT_NE(out.str().find(".model m#1\n"), std::string::npos);
    EXPECT_NE(out.str().find(".names a#b c\\\n1 1\n"), std::string::npos);
    delete m;
}

// Once in a run, also when a later chip uses the name again: its text is
// then interned anew, here at another address (the second chip reads one
// input more before it), so that a set of addresses would report it again.
TEST_F(BlifTest, AMisreadNameIsReportedOnceAcrossChips) {
    // Kept as integers, since they are compared after the chips are deleted, when the pointers may
    // no longer be valid.
    std::vector<uintptr_t> copies;
    for (int second = 0; second < 2; second++) {
        KlnChip* chip = new KlnChip("chip", "XC4005E", 10);
        chip->module = second ? make_module("m", {"in", "input_of_the_second_chip"}, {"x#y"})
                              : make_module("m", {"in"}, {"x#y"});
        chip->module->cells += new Buf(net("in"), net("x#y"));
        // Taken while the chip still exists, so this is the address of the text that the chip
        // itself uses.
        copies.push_back(reinterpret_cast<uintptr_t>(SaveString("x#y")));
        std::ostringstream out;
        chip->print(out);
        EXPECT_NE(out.str().find(".names in x#y\n"), std::string::npos);
        delete chip;
    }
    // If both addresses were equal, the check below would also pass with a set of addresses and
    // prove nothing.
    ASSERT_NE(copies[0], copies[1]);
    // The messages are not cleared between the chips, so this one line covers both.
    EXPECT_EQ(errors.str(), "WARNING: net name \"x#y\" cannot be written faithfully in BLIF\n");
}

}  // namespace
