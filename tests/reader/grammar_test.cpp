// The design file grammar through the built converter: accepted files,
// rejected files with their exact error lines and exit statuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kln2blif_run.h"
#include "subprocess.h"

namespace {

// What a test checks of one converter run. The blif files are not held here: a test that cares
// about them reads them from the directory it passed to convert.
struct Conversion {
    int status;
    std::string diagnostics;  // standard error after the banner
};

// Converts `design` from design.kln in `dir`, with each unit in its own file.
Conversion convert(const TempDir& dir, const std::string& design) {
    // The design goes in under a fixed name, so a second call with the same directory replaces the
    // first design. The name must match the one in error_line below, since the converter's
    // messages quote it.
    dir.write("design.kln", design);
    RunResult r = run_kln2blif({"-input", "design.kln"}, dir.path());
    // Standard output must stay empty for accepted and rejected designs alike. This is an EXPECT,
    // so a failure here still lets the caller compare the diagnostics and the status.
    EXPECT_EQ(r.out, "");
    return {r.status, diagnostics(r)};
}

// Fixes the file name to the one convert writes. This function hides the global error_line inside
// the namespace, so the call in its body needs the leading :: to reach the four-argument one.
std::string error_line(int line, const std::string& msg, const std::string& token) {
    return ::error_line("design.kln", line, msg, token);
}

// Lines 1-6 of a module; a logic statement goes on line 7.
const std::string kHead =
    "Version: 2 10\n"
    "Module: m\n"
    "Inputs: a b\n"
    "Outputs: y\n"
    "Internals: s\n"
    "Logic:\n";
// The module's internal net s, unless a statement uses it, is reported
// when the module is complete.
const std::string kUnusedS = "WARNING: net \"s\" declared but not used\n";

std::string module_with(const std::string& logic, const std::string& placement = "") {
    return kHead + logic + "CLBs: c1 c2\nPlacement:\n" + placement + "End:\n";
}

// The text must not be empty, as pop_back needs a last character. It removes that character
// without looking at it, so the caller passes text that ends in a newline.
std::string without_final_newline(std::string text) {
    text.pop_back();
    return text;
}

const std::string kChipHead =
    "Version: 2 10\n"
    "Chip: XC4010E u1 50\n"
    "Module: top\n"
    "Inputs: a\n"
    "Outputs: q\n"
    "Internals:\n"
    "Logic:\n"
    "buf: a => q\n"
    "CLBs:\n"
    "Placement:\n"
    "End:\n"
    "IOBs: p\n"
    "Placement:\n";  // line 13; an IOB statement goes on line 14

// A design that must be refused. `diagnostics` is the complete text after the banner, so a warning
// printed before the error belongs in it too, in the order of printing.
struct Rejection {
    const char* name;
    std::string design;
    std::string diagnostics;
    int status;
};

TEST(Grammar, Rejections) {
    const std::vector<Rejection> cases = {
        {"empty file", "", error_line(1, "Empty input file", "Start of file"), 1},
        {"only a comment", "% nothing here\n", error_line(2, "Empty input file", "Start of file"),
         1},
        {"no version line", "Design: d\n",
         error_line(1, "No version number in .kln file, use kln2xnf-V1", "Design:"), 1},
        {"minor version too new", "Version: 2 11\n",
         error_line(1, "version mismatch, expected 2.10, found 2.11", "11"), 1},
        {"major version differs", "Version: 3 4\nModule: m\n",
         error_line(1, "version mismatch, expected 2.10, found 3.4", "4"), 1},
        {"minor version too old", "Version: 2 2\n",
         error_line(1, "version mismatch, expected 2.10, found 2.2", "2"), 1},
        {"missing Internals: section",
         "Version: 2 10\nModule: m\nInputs: a\nOutputs: y\nLogic:\nbuf: a => y\n"
         "CLBs:\nPlacement:\nEnd:\n",
         error_line(5, "syntax error", "Logic:"), 1},
        {"final End: without Design:", module_with("buf: a => y\n") + "End:\n",
         kUnusedS + error_line(11, "syntax error", "End:"), 1},
        {"mux with two inputs", module_with("mux: a b => y\n"), error_line(7, "syntax error", "=>"),
         1},
        {"mux with four inputs", module_with("mux: a b s a => y\n"),
         error_line(7, "syntax error", "a"), 1},
        {"not with two inputs", module_with("not: a b => y\n"), error_line(7, "syntax error", "b"),
         1},
        {"missing arrow", module_with("and: a b y\n"), error_line(8, "syntax error", "CLBs:"), 1},
        {"number where a net belongs", module_with("reg: a 5 => y\n"),
         error_line(7, "syntax error", "5"), 1},
        {"net where the clock index belongs", module_with("clock: a => y\n"),
         error_line(7, "syntax error", "a"), 1},
        {"#EMPTY# outside iob_config:", module_with("and: #EMPTY# a => y\n"),
         error_line(7, "syntax error", "#EMPTY#"), 1},
        {"place_clb: with one number", module_with("buf: a => y\n", "place_clb: c1 3\n"),
         error_line(11, "syntax error", "End:"), 1},
        {"iob_config: with 8 connections",
         kChipHead + "iob_config: a q #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# => p\n"
                     "End:\n",
         error_line(14, "syntax error", "=>"), 1},
        {"iob_config: with 5 connections",
         kChipHead + "iob_config: a q #EMPTY# #EMPTY# #EMPTY# => p\nEnd:\n",
         error_line(14, "syntax error", "=>"), 1},
        {"string cut by the end of the input", kChipHead + "iob_place: p \"P1",
         error_line(14, "syntax error", "P1"), 1},
        {"byte above 127 outside a string", module_with("buf: a \xb5 => y\n"),
         error_line(7, "syntax error", "\xb5"), 1},
        {"control character", module_with("buf: a \x01 => y\n"),
         error_line(7, "syntax error", "\x01"), 1},
        {"NUL byte outside a string", module_with(std::string("buf: a \0 => y\n", 14)),
         error_line(7, "syntax error", ""), 1},
        {"end of the file inside a statement", kHead + "buf: a => y",
         error_line(7, "syntax error", "y"), 1},
        {"end of the file right after a section keyword",
         kHead + "buf: a => y\nCLBs:", error_line(8, "syntax error", "CLBs:"), 1},
        {"undefined macro instance", module_with("nand: a b => y\n"),
         "ERROR: def nand: used before being declared\n", 1},
        {"bus placement on a net not driven by a tbuf",
         module_with("buf: a => y\n", "place_bus_input: y \"TBUF_R1C1\"\n"),
         "ERROR: placed_bus_input y is not driven by tbuf\n", 1},
        {"place_logic: with a net list names the CLB last",
         module_with("and: a b => s\nbuf: s => y\n", "place_logic: s y c3\n"),
         "ERROR: clb c3 used before being declared\n", 1},
        {"place_logic: adds its nets to the CLB",
         module_with("and: a b => s\nbuf: s => y\n", "place_logic: s c1\nplace_logic: s c2\n"),
         "cell s assigned to more than one CLBs\n", 1},
    };
    for (const Rejection& c : cases) {
        // All rows fail at the same source lines, so the trace is what tells which case it was.
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps files written for one design away from the next.
        TempDir dir;
        Conversion r = convert(dir, c.design);
        EXPECT_EQ(r.diagnostics, c.diagnostics);
        EXPECT_EQ(r.status, c.status);
    }
}

// A design the grammar takes to its end. That does not mean silence or success: `diagnostics` may
// hold warnings or "Not implemented" messages with status 0, and `status` is 1 where an error is
// reported but parsing goes on.
struct Acceptance {
    const char* name;
    std::string design;
    std::string diagnostics;
    int status;
};

TEST(Grammar, Acceptances) {
    const std::string iob_place_numeric =
        "Chip: XC4010E u1 50\nModule: top\nInputs: a\nOutputs: q\nInternals:\nLogic:\n"
        "buf: a => q\nCLBs:\nPlacement:\nEnd:\nIOBs: p\nPlacement:\niob_place: p 12\nEnd:\n";
    // "Version: 2 10\n" is 14 characters long, so substr(14) drops exactly that line and another
    // header can replace it. Version 2.3 is the lower limit: the table above has 2.2 refused. The
    // numeric iob_place is silent under 2.8 and an error under 2.9, yet no syntax error follows
    // it, which shows that the parser read on. In "every statement form" the statement "or: => s"
    // drives s, which is enough to keep the unused-net warning away.
    const std::vector<Acceptance> cases = {
        {"oldest accepted version", "Version: 2 3\n" + module_with("buf: a => y\n").substr(14),
         kUnusedS, 0},
        {"numeric iob_place: in a 2.8 file", "Version: 2 8\n" + iob_place_numeric, "", 0},
        {"numeric iob_place: in a 2.9 file is reported, parse goes on",
         "Version: 2 9\n" + iob_place_numeric,
         error_line(14, "encountered old style iob_place statement", "12"), 1},
        {"every statement form",
         kHead + "or: => s\nand: a b => y\n"
                 "CLBs: c1 c2\nPlacement:\n"
                 "place_logic: c1\n"
                 "place_logic: a b y c1\n"
                 "place_clb_input: a c1 A\n"
                 "place_clb_output: y c1 X\n"
                 "place_clb: c1 \"CLB_R1C1\"\n"
                 "place_clb: c1 3 4\n"
                 "place_clb: c2 3 4 \"RPM\"\n"
                 "net_parameter: y \"p1\" \"p2\"\n"
                 "net_parameter: a\n"
                 "global_buf: BUFG1 a\n"
                 "clock_buf: BUFG2 b\n"
                 "End:\n",
         "", 0},
        {"worand: drives a placed bus input",
         kHead + "worand: a b => s\nbuf: s => y\n" +
             "CLBs:\nPlacement:\n"
             "place_bus_input: s 1 2 3\nplace_bus_input: s \"TBUF_R1C1.1\"\nEnd:\n",
         "Not implemented - blif TBuf\n", 0},
        {"every IOB statement form",
         "Version: 2 10\nChip: XC4005XL u1 40\nModule: top\nInputs: a g\nOutputs: q\n"
         "Internals: t\nLogic:\nnot: a => q\nzero: => t\nCLBs:\nPlacement:\nEnd:\n"
         "IOBs: p1 p2 p3\nPlacement:\n"
         "iob_config: #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# => p1\n"
         "iob_config: a #EMPTY# q t #EMPTY# #EMPTY# g => p2\n"
         "iob_config: #EMPTY# #EMPTY# q #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# #EMPTY# => p3\n"
         "iob_output_inverted: p1\niob_output_clk_inverted: p1\n"
         "iob_output_enable_active_low: p1\niob_input_latched: p1\n"
         "iob_input_clk_inverted: p1\niob_output_slow: p1\niob_input_nodelay: p1\n"
         "iob_input_is_preset: p1\niob_output_is_preset: p1\niob_pullup: p2\n"
         "iob_pulldown: p2\niob_place: p1 \"P7\"\n"
         "End:\n",
         "", 0},
        // A name at the very end of the file ends there, as before white
        // space (Notepad saves no newline after the last line).
        {"End: without a newline", without_final_newline(module_with("buf: a => y\n")), kUnusedS,
         0},
        {"design's End: without a newline",
         "Version: 2 10\nDesign: d\n" + module_with("buf: a => y\n").substr(14) + "End:", kUnusedS,
         0},
        // A comment on the last line ends with the file, as a name does.
        {"comment without a newline at the end", module_with("buf: a => y\n") + "% bye", kUnusedS,
         0},
        {"design's End: and a comment without a newline",
         "Version: 2 10\nDesign: d\n" + module_with("buf: a => y\n").substr(14) + "End: % bye",
         kUnusedS, 0},
        {"macro definitions and instances",
         "Version: 2 10\nModule: m\nInputs: a b\nOutputs: y z\nInternals:\n"
         "Opaques:\nDefine: M2 => k1 \"f1\" k2 \"f2\"\nDefine: M0 =>\n"
         "Logic:\nM2: \"x\" \"y\" a b => y z\nM0: =>\nCLBs:\nPlacement:\nEnd:\n",
         "Not implemented - blif Opaque\nNot implemented - blif Opaque\n", 0},
    };
    for (const Acceptance& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Conversion r = convert(dir, c.design);
        // Compared in full, so an unexpected warning fails the case even when the status is right.
        EXPECT_EQ(r.diagnostics, c.diagnostics);
        EXPECT_EQ(r.status, c.status);
    }
}

// Every keyword of the table of cell kinds starts a statement of the
// "Logic:" section: the statement cut short after it is a syntax error at
// the token that follows, not at the keyword itself.
TEST(Grammar, EveryCellKindKeywordStartsALogicStatement) {
    // The two macros reduce each entry of the table to its keyword and a comma, so a kind added to
    // cell_kinds.def is tested without a change here.
    const std::vector<std::string> keywords = {
#define CELL_KIND(word, token, Class) word,
#define COVER_KIND(word, token, Class, cover) word,
#include "cell_kinds.def"
    };
    // One directory serves all keywords: each run overwrites design.kln, and no output file is
    // looked at.
    TempDir dir;
    for (const std::string& keyword : keywords) {
        SCOPED_TRACE(keyword);
        Conversion r = convert(dir, kHead + keyword + " End:\n");
        EXPECT_EQ(r.status, 1);
        // kHead declares s and nothing uses it, but no warning is expected: the parse stops before
        // the module is complete.
        EXPECT_EQ(r.diagnostics, error_line(7, "syntax error", "End:"));
    }
}

TEST(Grammar, SmallestDesignFile) {
    TempDir dir;
    // Every list is empty but every section keyword is present, as the grammar demands. The first
    // "End:" closes the module and the second the design.
    Conversion r = convert(dir,
                           "Version: 2 10\nDesign: d\nModule: m\nInputs:\nOutputs:\nInternals:\n"
                           "Logic:\nCLBs:\nPlacement:\nEnd:\nEnd:\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.diagnostics, "");
    // The output is named after the module m, not the design d. The ".inputs" and ".outputs" lines
    // are written even with no nets to list.
    EXPECT_EQ(read_file(dir.file("m.blif")),
              "# file generated by kln2blif\n# WARNING: only one clock supported\n"
              ".model m\n.inputs\n.outputs\n.end\n");
}

TEST(Grammar, UnitsBeforeASyntaxErrorAreWritten) {
    // Without the design's closing "End:" the parse fails at the end of the
    // input, after the module has been written.
    TempDir dir;
    Conversion r = convert(dir,
                           "Version: 2 10\nDesign: d\nModule: m\nInputs: a\nOutputs: y\n"
                           "Internals:\nLogic:\nbuf: a => y\nCLBs:\nPlacement:\nEnd:\n");
    EXPECT_EQ(r.status, 1);
    // The end of the input has no text of its own, so the message shows the last real token,
    // "End:", with the line number the scanner had reached.
    EXPECT_EQ(r.diagnostics, error_line(12, "syntax error", "End:"));
    // Finding the buffer's cover followed by ".end" shows that the module was written out to its
    // end, not just begun.
    EXPECT_NE(read_file(dir.file("m.blif")).find(".names a y\n1 1\n.end\n"), std::string::npos);
}

TEST(Grammar, StringCutShortAfterAUnitIsReported) {
    // A string that a NUL byte or the end of the file cuts short ends the
    // input. Between units, or after the last one, the end of the input
    // would be accepted; the cut must be reported all the same, and the
    // units before it are written.
    const std::string first =
        "Version: 2 10\nModule: m1\nInputs: a\nOutputs: y\nInternals:\nLogic:\n"
        "buf: a => y\nCLBs:\nPlacement:\nEnd:\n";
    // Complete and correct in itself, so m2.blif would appear if the parser went on after the cut
    // string.
    const std::string second =
        "Module: m2\nInputs: b\nOutputs: z\nInternals:\nLogic:\nnot: b => z\n"
        "CLBs:\nPlacement:\nEnd:\n";
    struct Case {
        const char* name;
        std::string design;
        int line;
    };
    // The NUL is added as std::string(1, '\0') because appending a literal would stop at it and
    // leave the byte out.
    const std::vector<Case> cases = {
        {"NUL byte in a string between two modules",
         first + "\"x" + std::string(1, '\0') + "\n" + second, 11},
        {"end of the file in a string after the last module", first + "\"x", 11},
        {"NUL byte in a string after a design's closing End:",
         "Version: 2 10\nDesign: d\n" + first.substr(14) + "End:\n\"x" + std::string(1, '\0') +
             "\n",
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Conversion r = convert(dir, c.design);
        EXPECT_EQ(r.status, 1);
        // The token text is what the string held before the cut, without its opening quote.
        EXPECT_EQ(r.diagnostics, error_line(c.line, "syntax error", "x"));
        EXPECT_NE(read_file(dir.file("m1.blif")).find(".names a y\n1 1\n.end\n"),
                  std::string::npos);
        // This matters for the first case, where m2 follows the cut; the other two designs contain
        // no second module.
        EXPECT_FALSE(file_exists(dir.file("m2.blif")));
    }
}

}  // namespace
