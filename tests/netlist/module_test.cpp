// Module completion checks, chips and part types.
#include "netlist_fixture.h"

#include <filesystem>

#include "subprocess.h"

namespace {

using ModuleTest = NetlistTest;

// An AND gate from `a` and `b` to `y`, added to `m`.
Cell* add_and(Module* m, Net* a, Net* b, Net* y) {
    DynArray<Net*> ins(1);
    ins += a;
    ins += b;
    Cell* cell = new And(ins, y);
    m->cells += cell;
    return cell;
}

TEST_F(ModuleTest, InitializeLinksSinks) {
    Module* m = make_module("m", {"a", "b"}, {"y"}, {"w"});
    Cell* gate = add_and(m, net("a"), net("b"), net("w"));
    Cell* inv = new Not(net("w"), net("y"));
    m->cells += inv;
    // initialize() enters each cell among the sinks of the nets it reads. Net w is driven by gate
    // and read by inv, so it stays in internals.
    m->initialize();
    EXPECT_TRUE(net("a")->sinks.contains(gate));
    EXPECT_TRUE(net("b")->sinks.contains(gate));
    EXPECT_TRUE(net("w")->sinks.contains(inv));
    ASSERT_EQ(m->internals.n_elts, 1);
    EXPECT_EQ(m->internals[0], net("w"));
    EXPECT_EQ(m->cells.size(), 4);  // two PIs and two gates
    EXPECT_EQ(errors.str(), "");
    delete m;
}

TEST_F(ModuleTest, UnusedInternalNetIsDropped) {
    // w is declared between u and v, so dropping it must close the gap without changing the order
    // of the others.
    Module* m = make_module("m", {"a"}, {"y"}, {"u", "w", "v"});
    m->cells += new Buf(net("a"), net("u"));
    m->cells += new Buf(net("u"), net("v"));
    m->cells += new Buf(net("v"), net("y"));
    Net* w = net("w");
    m->initialize();
    EXPECT_EQ(errors.str(), "WARNING: net \"w\" declared but not used\n");
    EXPECT_TRUE(m->unused.contains(w));
    // The used ones stay, in their order.
    ASSERT_EQ(m->internals.n_elts, 2);
    EXPECT_EQ(m->internals[0], net("u"));
    EXPECT_EQ(m->internals[1], net("v"));
    delete m;  // w is released with the unused nets
}

TEST_F(ModuleTest, SourcelessInternalNetStops) {
    Module* m = make_module("m", {"a"}, {"y"}, {"w"});
    // w is read by the gate but driven by nothing, which is fatal. A net that is neither read nor
    // driven only draws a warning, as in the test above.
    add_and(m, net("a"), net("w"), net("y"));
    EXPECT_EXIT((to_stderr(), m->initialize()), testing::ExitedWithCode(1),
                exact_text("FATAL ERROR: net \"w\" is sourceless\n"));
    delete m;
}

TEST_F(ModuleTest, PlacingAnUnusedNetStopsWithoutNewline) {
    Module* m = make_module("m", {}, {}, {"w"});
    CLB* clb = CLB::get("blk", FIRST_OCCUR);
    m->clbs += clb;
    // No cell uses w, so initialize() first warns about it and then exits on finding it in the
    // list of blk. An unused net alone would not stop the run.
    clb->cell_outputs += net("w");
    EXPECT_EXIT((to_stderr(), m->initialize()), testing::ExitedWithCode(1),
                exact_text("WARNING: net \"w\" declared but not used\n"
                           "ERROR: attempt to place net \"w\" which was declared unused; abort"));
    delete m;
}

TEST_F(ModuleTest, InputTakenOverByAnIOBLosesItsPrimaryInput) {
    KlnChip* chip = new KlnChip("c", "XC4005E", 10);
    chip->module = make_module("m", {"g", "a"}, {"y"});
    Module* m = chip->module;
    add_and(m, net("g"), net("a"), net("y"));
    IOB* pad = IOB::get("pad", FIRST_OCCUR);
    chip->iobs += pad;
    // The pad becomes the source of g, but the old PI stays in m->cells: two PIs and the And make
    // 3. initialize() then removes that PI, leaving 2. The pad is not counted, as it is in
    // chip->iobs.
    pad->config(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, net("g"), nullptr, nullptr);
    EXPECT_EQ(m->cells.size(), 3);
    m->initialize();
    EXPECT_EQ(m->cells.size(), 2);  // the PI of g is gone (and released)
    EXPECT_EQ(net("g")->source, pad);
    EXPECT_EQ(net("a")->source->type(), CELL_PI);
    EXPECT_TRUE(m->inputs.contains(net("g")));
    EXPECT_EQ(errors.str(), "");
    delete chip;
}

TEST_F(ModuleTest, InputTakenOverByALogicCellLosesItsPrimaryInput) {
    Module* m = make_module("m", {"a", "b"}, {"y"});
    // The Not replaces the PI as the source of a. That makes four cells: two PIs, the Not and the
    // Buf. initialize() drops the displaced PI and leaves 3; this is no error because only a PI
    // lost its net.
    Cell* inv = new Not(net("b"), net("a"));
    m->cells += inv;
    m->cells += new Buf(net("a"), net("y"));
    EXPECT_EQ(errors.str(), "net a multiply defined\n");
    m->initialize();
    EXPECT_EQ(m->cells.size(), 3);
    EXPECT_EQ(net("a")->source, inv);
    delete m;
}

TEST_F(ModuleTest, TwoLogicDriversStop) {
    Module* m = make_module("m", {"a", "b"}, {"y"});
    add_and(m, net("a"), net("b"), net("y"));
    // The Buf displaces the And, a logic cell and not a PI, so initialize() exits. The "multiply
    // defined" warning was printed earlier, outside the child, and is therefore not in the matched
    // text.
    m->cells += new Buf(net("a"), net("y"));
    EXPECT_EXIT((to_stderr(), m->initialize()), testing::ExitedWithCode(1),
                exact_text("ERROR: net y is driven by more than one cell\n"));
    delete m;
}

TEST_F(ModuleTest, OpaqueSecondaryOutputTakenOverStops) {
    Module* m = make_module("m", {"a"}, {"s", "c"});
    OpaqueDef::get("half", FIRST_OCCUR);
    DynArray<char*> params(1);
    DynArray<Net*> ins(1);
    ins += net("a");
    DynArray<Net*> outs(1);
    outs += net("s");
    outs += net("c");
    m->cells += new Opaque("half:", params, ins, outs);
    // The macro still drives s, its first output, and has lost only c. Checking just the output
    // field of each cell would miss this, so secondary outputs have to be compared too.
    m->cells += new Buf(net("a"), net("c"));
    EXPECT_EQ(errors.str(), "net c multiply defined\n");
    EXPECT_EXIT((to_stderr(), m->initialize()), testing::ExitedWithCode(1),
                exact_text("ERROR: net c is driven by more than one cell\n"));
    delete m;
}

TEST_F(ModuleTest, CLBAssignment) {
    Module* m = make_module("m", {"a", "b"}, {"y", "z"}, {"w"});
    Cell* gate = add_and(m, net("a"), net("b"), net("w"));
    Cell* inv = new Not(net("w"), net("y"));
    m->cells += inv;
    CLB* blk = CLB::get("blk", FIRST_OCCUR);
    m->clbs += blk;
    // cell_outputs holds nets, not cells. initialize() goes from each net to its source and places
    // that cell: w leads to gate and y to inv. Net z has no source, so it gives two warnings and
    // no placement instead of an exit.
    blk->cell_outputs += net("w");
    blk->cell_outputs += net("y");
    blk->cell_outputs += net("z");  // nothing drives z
    m->initialize();
    EXPECT_EQ(gate->parent, blk);
    EXPECT_EQ(inv->parent, blk);
    EXPECT_EQ(errors.str(),
              "WARNING: net \"z\" declared as an output but not driven\n"
              "WARNING: net \"z\" placed in CLB blk has no source; placement ignored\n");
    delete m;
}

TEST_F(ModuleTest, NetInTwoCLBsStops) {
    Module* m = make_module("m", {"a"}, {"y"});
    m->cells += new Buf(net("a"), net("y"));
    // Both CLBs list y, so its single source, the Buf, would be assigned to two different CLBs,
    // which assign_to_clb() refuses.
    for (const char* name : {"c1", "c2"}) {
        CLB* clb = CLB::get(name, FIRST_OCCUR);
        m->clbs += clb;
        clb->cell_outputs += net("y");
    }
    EXPECT_EXIT((to_stderr(), m->initialize()), testing::ExitedWithCode(1),
                exact_text("cell y assigned to more than one CLBs\n"));
    delete m;
}

TEST_F(ModuleTest, IOBOutputCannotBePlaced) {
    KlnChip* chip = new KlnChip("c", "XC4005E", 10);
    chip->module = make_module("m", {}, {}, {"i"});
    IOB* pad = IOB::get("pad", FIRST_OCCUR);
    chip->iobs += pad;
    // The pad is now the source of i, so placing i means placing the pad itself.
    pad->config(net("i"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    CLB* blk = CLB::get("blk", FIRST_OCCUR);
    chip->module->clbs += blk;
    blk->cell_outputs += net("i");
    EXPECT_EXIT((to_stderr(), chip->module->initialize()), testing::ExitedWithCode(1),
                exact_text("attempt to place an output of IOB pad in CLB blk\n"));
    delete chip;
}

TEST_F(ModuleTest, PartNames) {
    // The name is the part in upper case without its leading XC. Letters after the digits pick the
    // family: A gives XC_4kA, and XL gives XC_4kE just as E does. An unknown letter, as in
    // XC4010Q, gives the plain family but stays in the name. After XCV the digits may be absent:
    // XCVE still counts as XC_VirtexE.
    const struct {
        const char* part;
        ChipSeries series;
        ChipFamily family;
        const char* name;
    } cases[] = {
        {"xc4013e", XC4k, XC_4kE, "4013E"},        {"XC4005XL", XC4k, XC_4kE, "4005XL"},
        {"XC4010", XC4k, XC_4k, "4010"},           {"XC4010A", XC4k, XC_4kA, "4010A"},
        {"XC4010D", XC4k, XC_4kD, "4010D"},        {"XC4010H", XC4k, XC_4kH, "4010H"},
        {"xc4010l", XC4k, XC_4kL, "4010L"},        {"XC4010Q", XC4k, XC_4k, "4010Q"},
        {"XC3090", XC3k, XC_3k, "3090"},           {"XC3020A", XC3k, XC_3kA, "3020A"},
        {"XC3142L", XC3k, XC_3kL, "3142L"},        {"XCV300E", XCVirtex, XC_VirtexE, "V300E"},
        {"XCV1000", XCVirtex, XC_Virtex, "V1000"}, {"xcv", XCVirtex, XC_Virtex, "V"},
        {"XCVE", XCVirtex, XC_VirtexE, "VE"},
    };
    for (const auto& c : cases) {
        LCA lca(c.part);
        EXPECT_EQ(lca.chipSeries, c.series) << c.part;
        EXPECT_EQ(lca.chipFamily, c.family) << c.part;
        EXPECT_EQ(lca.name, SaveString(c.name)) << c.part;
    }
    // The XC prefix is required, so 4013E fails, and so do too few digits (XC40) or a letter among
    // them (XC4A10). The message quotes the text as given, even when empty.
    for (const char* bad : {"XC2064", "XC40", "XC4A10", "xc", "", "4013E"}) {
        EXPECT_EXIT(
            (to_stderr(), LCA(bad)), testing::ExitedWithCode(1),
            exact_text(std::string("Unrecognized LCA part type \"") + bad + "\"; exiting ...\n"))
            << bad;
    }
}

TEST_F(ModuleTest, ChipOwnsPartModuleAndIOBs) {
    KlnChip* chip = new KlnChip("board", "XCV300E", 25);
    EXPECT_EQ(chip->name, SaveString("board"));
    EXPECT_EQ(chip->defaultClockPeriod, 25);
    EXPECT_EQ(chip->module, nullptr);
    EXPECT_EQ(chip->part_type->chipFamily, XC_VirtexE);
    // Pads can be added while module is still null. Both pads and the module are handed to the
    // chip, and the test deletes none of them itself.
    chip->iobs += IOB::get("p1", FIRST_OCCUR);
    chip->iobs += IOB::get("p2", FIRST_OCCUR);
    chip->module = make_module("m", {"a"}, {"y"}, {"w"});
    delete chip;  // the sanitizer build checks that all of it is released

    KlnDesign design("top");
    EXPECT_EQ(design.name, SaveString("top"));
}

// A unit whose part is not known stops before it opens any output file.
TEST_F(ModuleTest, UnknownPartStopsBeforeTheOutputFile) {
    TempDir dir;
    std::string here = std::filesystem::current_path();
    // The child inherits this working directory, so a c.blif opened by its bare name would land in
    // the temporary directory. The old directory is restored at the end, before dir goes out of
    // scope.
    std::filesystem::current_path(dir.path());
    // The comma expression fixes the order: redirect, clear forced_output_file, then build the
    // chip. The setting changes in the child only.
    EXPECT_EXIT((to_stderr(), TheProgram->forced_output_file = 0, new KlnChip("c", "XC2064", 1)),
                testing::ExitedWithCode(1),
                exact_text("Unrecognized LCA part type \"XC2064\"; exiting ...\n"));
    EXPECT_FALSE(file_exists(dir.file("c.blif")));
    std::filesystem::current_path(here);
}

}  // namespace
