// Cells, CLB pin constraints and placement, IOB configuration and opaque
// macros.
#include "netlist_fixture.h"

#include <string>
#include <vector>

namespace {

using CellTest = NetlistTest;

// Copies the names in stored order, so a comparison with a literal list catches swapped pins as
// well as missing ones. A cell without inputs gives an empty vector.
std::vector<std::string> input_names(Cell* cell) {
    std::vector<std::string> names;
    for (int i = 0; i < cell->inputs.n_elts; i++) names.push_back(cell->inputs[i]->name);
    return names;
}

TEST_F(CellTest, ConstructorsKeepInputOrderAndClaimTheOutput) {
    // Each of the fifteen cells below gets an output net of its own. Sharing one would print
    // "multiply defined" and fail the check that errors stays empty.
    Module* m = make_module("m", {"a", "b", "c", "s", "t", "e", "d", "clk"}, {},
                            {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11",
                             "o12", "o13", "o14", "o15"});
    DynArray<Net*> abc(1);
    abc += net("a");
    abc += net("b");
    abc += net("c");
    DynArray<Net*> none(1);
    struct Case {
        Cell* cell;
        CellType type;
        std::vector<std::string> inputs;
    };
    // The order of the rows matters: the checks after the loop pick rows 11, 12 and 13 by number
    // and cast them to Clock, TBuf and Pullup. A row added before them shifts those numbers, and
    // static_cast would not notice.
    const Case cases[] = {
        {new Or(abc, net("o1")), CELL_OR, {"a", "b", "c"}},
        {new And(abc, net("o2")), CELL_AND, {"a", "b", "c"}},
        {new Xor(none, net("o3")), CELL_XOR, {}},
        {new Wired(abc, net("o4")), CELL_WIRED, {"a", "b", "c"}},
        {new Mux(net("s"), net("t"), net("e"), net("o5")), CELL_MUX, {"s", "t", "e"}},
        {new Not(net("a"), net("o6")), CELL_NOT, {"a"}},
        {new Buf(net("b"), net("o7")), CELL_BUF, {"b"}},
        {new Reg(net("d"), net("clk"), net("o8")), CELL_REG, {"d", "clk"}},
        {new One(net("o9")), CELL_ONE, {}},
        {new Zero(net("o10")), CELL_ZERO, {}},
        {new Floating(net("o11")), CELL_FLOATING, {}},
        {new Clock(3, net("o12")), CELL_CLOCK, {}},
        {new TBuf(net("d"), net("e"), net("o13"), 1), CELL_TBUF, {"d", "e"}},
        {new Pullup(net("o14"), 0), CELL_PULLUP, {}},
        {new PI(net("o15")), CELL_PI, {}},
    };
    for (const Case& c : cases) {
        m->cells += c.cell;
        SCOPED_TRACE(c.cell->output->name);
        EXPECT_EQ(c.cell->type(), c.type);
        EXPECT_EQ(input_names(c.cell), c.inputs);
        // The constructor alone makes the cell the source of its output net; initialize() is not
        // called in this test.
        EXPECT_EQ(c.cell->output->source, c.cell);
        EXPECT_EQ(c.cell->parent, nullptr);
    }
    EXPECT_EQ(static_cast<Clock*>(cases[11].cell)->index, 3);
    TBuf* tbuf = static_cast<TBuf*>(cases[12].cell);
    EXPECT_EQ(tbuf->opendrain, 1);
    EXPECT_EQ(tbuf->place.type, CLB_UNPLACED);
    EXPECT_EQ(tbuf->place.str, nullptr);
    EXPECT_EQ(static_cast<Pullup*>(cases[13].cell)->pull_value, 0);
    EXPECT_EQ(errors.str(), "");
    delete m;
}

TEST_F(CellTest, SecondDriverWarnsAndTakesTheNet) {
    Module* m = make_module("m", {"a", "b"}, {"y"});
    DynArray<Net*> ab(1);
    ab += net("a");
    ab += net("b");
    m->cells += new Or(ab, net("y"));
    Cell* buf = new Buf(net("a"), net("y"));
    m->cells += buf;
    // The Buf constructor itself reports the clash, because the Or had already become the source
    // of y. The last driver wins, and the Or stays in m->cells. The test stops short of
    // initialize(), which exits for a net with two logic drivers.
    EXPECT_EQ(errors.str(), "net y multiply defined\n");
    EXPECT_EQ(net("y")->source, buf);
    delete m;
}

TEST_F(CellTest, PinNameTablesAreInterned) {
    // On char pointers EXPECT_EQ compares addresses and EXPECT_STREQ compares text. Equality here
    // means that the table entry is the very pointer SaveString returns for that text.
    EXPECT_EQ(clb_pin_names[X], SaveString("X"));
    EXPECT_EQ(lc_clb_pin_names[COUT0], SaveString("cout0"));
    EXPECT_STREQ(clb_pin_names[n_clb_pins], "UNASSIGNED");
    EXPECT_STREQ(lc_clb_pin_names[DI], "di");
    // The bound is inclusive because both tables have one entry past the last real pin, at index
    // n_clb_pins; in clb_pin_names it reads UNASSIGNED.
    for (int i = 0; i <= n_clb_pins; i++) {
        EXPECT_EQ(clb_pin_names[i], SaveString(clb_pin_names[i]));
        EXPECT_EQ(lc_clb_pin_names[i], SaveString(lc_clb_pin_names[i]));
    }
}

// One CLB, constrained step by step: each step's report (if any) and the
// bound pins afterwards.
TEST_F(CellTest, PinConstraints) {
    Module* m = make_module("m", {}, {}, {"n", "m"});
    // The name has an index and the _CLB ending, so the two forms in the reports can be told
    // apart: refused input pins print the source name U1[3], clashes and refused outputs the raw
    // U1-_3_CLB.
    CLB* clb = CLB::get("U1-_3_CLB", FIRST_OCCUR);
    m->clbs += clb;
    for (int pin = 0; pin < n_clb_pins; pin++) EXPECT_EQ(clb->pin(pin), nullptr) << pin;
    struct Step {
        const char* net;
        const char* pin;
        CLBDir direction;
        const char* report;
        int bits;
    };
    // The rows build on one another: bits is the whole locked_pins mask after the step, one bit
    // per bound pin. Rows three to eleven are refused and must leave it at 1 << A. Binding n to A
    // twice is no conflict, but m on A is. The spellings cout and COUT0 are accepted while the
    // mixed Cout is not, and UNASSIGNED is refused although the name table holds it.
    const Step steps[] = {
        {"n", "a", INPUT, "", 1 << A},
        {"n", "A", INPUT, "", 1 << A},
        {"m", "A", INPUT, "ERROR: clb U1-_3_CLB: nets \"m\" and \"n\" both assigned to pin A\n",
         1 << A},
        {"n", "X", INPUT, "ERROR: CLB U1[3]: attempt to use pin X as an input\n", 1 << A},
        {"n", "Q", INPUT, "ERROR: CLB U1[3]: attempt to use pin Q as an input\n", 1 << A},
        {"n", "Cout", INPUT, "ERROR: CLB U1[3]: attempt to use pin Cout as an input\n", 1 << A},
        {"n", "K", OUTPUT, "ERROR: clb U1-_3_CLB: attempt to use pin K as an output\n", 1 << A},
        {"n", "Q", OUTPUT, "ERROR: clb U1-_3_CLB: no such pin \"Q\" to assign to\n", 1 << A},
        {"n", "Cout", OUTPUT, "ERROR: clb U1-_3_CLB: no such pin \"Cout\" to assign to\n", 1 << A},
        {"n", "UNASSIGNED", OUTPUT,
         "ERROR: clb U1-_3_CLB: no such pin \"UNASSIGNED\" to assign to\n", 1 << A},
        {"n", "unassigned", OUTPUT,
         "ERROR: clb U1-_3_CLB: no such pin \"unassigned\" to assign to\n", 1 << A},
        {"m", "cout", OUTPUT, "", (1 << A) | (1 << COUT)},
        {"m", "COUT0", OUTPUT, "", (1 << A) | (1 << COUT) | (1 << COUT0)},
        {"n", "di", INPUT, "", (1 << A) | (1 << COUT) | (1 << COUT0) | (1 << DI)},
        {"n", "H", OUTPUT, "", (1 << A) | (1 << COUT) | (1 << COUT0) | (1 << DI) | (1 << H)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.net) + " " + s.pin);
        // Without this reset, a row that expects no report would still see the text of the refused
        // rows before it.
        errors.str("");
        if (s.direction == INPUT)
            clb->constrain_input(net(s.net), s.pin);
        else
            clb->constrain_output(net(s.net), s.pin);
        EXPECT_EQ(errors.str(), s.report);
        EXPECT_EQ(clb->locked_pins.bit_vector, s.bits);
    }
    // Net m sits on both COUT and COUT0, so one net may take several pins. X is still null because
    // the only attempt at it was refused.
    EXPECT_EQ(clb->pin(A), net("n"));
    EXPECT_EQ(clb->pin(COUT), net("m"));
    EXPECT_EQ(clb->pin(COUT0), net("m"));
    EXPECT_EQ(clb->pin(DI), net("n"));
    EXPECT_EQ(clb->pin(X), nullptr);
    delete m;
}

TEST_F(CellTest, SourceNameOfACLB) {
    // One trailing _CLB is removed, and only when something is left before it: A_CLB_CLB gives
    // A_CLB, while _CLB stays whole. The rest follows the delimiter rules, so ADDR-_3_CLB becomes
    // ADDR-_3 and then ADDR[3].
    const struct {
        const char* clb;
        const char* source;
    } cases[] = {
        {"U12_CLB", "U12"},   {"_CLB", "_CLB"},       {"ADDR-_3_CLB", "ADDR[3]"},
        {"X_CLBY", "X_CLBY"}, {"A_CLB_CLB", "A_CLB"}, {"U1-R12", "U1$R12"},
    };
    Module* m = make_module("m", {}, {});
    for (const auto& c : cases) {
        CLB* clb = CLB::get(c.clb, FIRST_OCCUR);
        m->clbs += clb;
        EXPECT_EQ(clb->get_source_name(), SaveString(c.source)) << c.clb;
        EXPECT_EQ(clb->place.type, CLB_UNPLACED);
    }
    delete m;
}

TEST_F(CellTest, AssignToCLB) {
    Module* m = make_module("m", {"a"}, {"y"});
    CLB* c1 = CLB::get("c1", FIRST_OCCUR);
    CLB* c2 = CLB::get("c2", FIRST_OCCUR);
    m->clbs += c1;
    m->clbs += c2;
    Cell* buf = new Buf(net("a"), net("y"));
    m->cells += buf;
    // Repeating the same CLB is accepted; only a different one is an error.
    buf->assign_to_clb(c1);
    buf->assign_to_clb(c1);
    EXPECT_EQ(buf->parent, c1);
    // EXPECT_EXIT runs the statement in a child process, so the exit stays there and this test
    // goes on with its cells unchanged. It matches the child's stderr, hence to_stderr() comes
    // first in the comma expression.
    EXPECT_EXIT((to_stderr(), buf->assign_to_clb(c2)), testing::ExitedWithCode(1),
                exact_text("cell y assigned to more than one CLBs\n"));

    IOB* pad = IOB::get("pad", FIRST_OCCUR);
    EXPECT_EXIT((to_stderr(), pad->assign_to_clb(c1)), testing::ExitedWithCode(1),
                exact_text("attempt to place an output of IOB pad in CLB c1\n"));
    delete pad;
    delete m;
}

TEST_F(CellTest, NewIOB) {
    IOB* pad = IOB::get("pad", FIRST_OCCUR);
    // OTHER_OCCUR looks up a declared name and must return the same object. The two exits below
    // are the opposite mistakes: declaring a known name again and looking up an unknown one.
    EXPECT_EQ(IOB::get("pad", OTHER_OCCUR), pad);
    EXPECT_EQ(pad->type(), CELL_IOB);
    EXPECT_EQ(pad->name, SaveString("pad"));
    EXPECT_EQ(pad->output, nullptr);
    EXPECT_EQ(pad->inputs.n_elts, 0);
    EXPECT_EQ(pad->place.type, 2);
    EXPECT_EQ(pad->place.str, nullptr);
    EXPECT_EQ(pad->pullup, 0);
    EXPECT_EQ(pad->is_output_inverted + pad->is_output_enable_active_low +
                  pad->is_output_clk_inverted + pad->is_input_clk_inverted + pad->is_slow +
                  pad->is_nodelay + pad->is_input_preset + pad->is_output_preset +
                  pad->input_latched,
              0);
    EXPECT_EXIT((to_stderr(), IOB::get("pad", FIRST_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: iob pad declared more than once\n"));
    EXPECT_EXIT((to_stderr(), IOB::get("pod", OTHER_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: iob pod used before being declared\n"));
    delete pad;
}

TEST_F(CellTest, IOBConfigLinksNets) {
    Module* m = make_module("m", {"g"}, {"o", "t", "ic", "oc", "ie", "oe"}, {"i", "q"});
    IOB* only = IOB::get("only", FIRST_OCCUR);
    // config() links both directions at once, without initialize(): a net the pad drives gets it
    // as source, and a net it reads lists it among its sinks. Null arguments leave their fields
    // null.
    only->config(net("i"), nullptr, net("o"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(net("i")->source, only);
    EXPECT_TRUE(net("o")->sinks.contains(only));
    EXPECT_EQ(only->net_i, net("i"));
    EXPECT_EQ(only->net_o, net("o"));
    for (Net* field : {only->net_q, only->net_t, only->net_inclk, only->net_outclk, only->net_globi,
                       only->net_ince, only->net_outce})
        EXPECT_EQ(field, nullptr);

    IOB* all = IOB::get("all", FIRST_OCCUR);
    Cell* pi = net("g")->source;
    ASSERT_EQ(pi->type(), CELL_PI);
    // Net i was driven by the other pad until here, and g by its PI. Unlike a cell constructor,
    // config() takes such nets over without a "multiply defined" message.
    all->config(net("i"), net("q"), net("o"), net("t"), net("ic"), net("oc"), net("g"), net("ie"),
                net("oe"));
    EXPECT_EQ(net("i")->source, all);
    EXPECT_EQ(net("q")->source, all);
    EXPECT_EQ(net("g")->source, all);
    for (const char* read : {"o", "t", "ic", "oc", "ie", "oe"})
        EXPECT_TRUE(net(read)->sinks.contains(all)) << read;
    EXPECT_EQ(errors.str(), "");  // taking nets over prints nothing

    // The same pad may be configured again with its own global input.
    all->config(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, net("g"), nullptr, nullptr);
    EXPECT_EQ(net("g")->source, all);
    delete only;
    delete all;
    delete m;
}

TEST_F(CellTest, GlobalInputDrivenByALogicCellStops) {
    Module* m = make_module("m", {"a"}, {"g"});
    // The Not makes g a net whose source is neither a PI nor the pad itself, so config() must exit
    // rather than replace the driver.
    m->cells += new Not(net("a"), net("g"));
    IOB* pad = IOB::get("pad", FIRST_OCCUR);
    EXPECT_EXIT((to_stderr(), pad->config(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          net("g"), nullptr, nullptr)),
                testing::ExitedWithCode(1),
                exact_text("ERROR: global input net g of iob pad is already driven by a cell "
                           "that is not a primary input\n"));
    delete pad;
    delete m;
}

TEST_F(CellTest, OpaqueInstances) {
    Module* m = make_module("m", {"a", "b"}, {"s", "c"}, {"t"});
    OpaqueDef* adder = OpaqueDef::get("adder", FIRST_OCCUR);
    // The name is stored with a colon at the end, and "adder" and "adder:" mean the same
    // definition. Instances name it with the colon.
    EXPECT_EQ(adder->name, SaveString("adder:"));
    adder->add("sum", "%s+%s");
    EXPECT_EQ(OpaqueDef::get("adder:", OTHER_OCCUR), adder);

    DynArray<char*> params(1);
    params += SaveString("W=2");
    DynArray<Net*> ins(1);
    ins += net("a");
    ins += net("b");
    DynArray<Net*> outs(1);
    outs += net("s");
    outs += net("c");
    // The first net of outs becomes output and the rest go to secondary_outputs, so s is the
    // output and c the one secondary. The instance is the source of both.
    Opaque* inst = new Opaque("adder:", params, ins, outs);
    m->cells += inst;
    EXPECT_EQ(inst->def, adder);
    EXPECT_EQ(inst->type(), CELL_OPAQUE);
    EXPECT_EQ(inst->output, net("s"));
    ASSERT_EQ(inst->secondary_outputs.n_elts, 1);
    EXPECT_EQ(inst->secondary_outputs[0], net("c"));
    EXPECT_EQ(net("s")->source, inst);
    EXPECT_EQ(net("c")->source, inst);
    EXPECT_EQ(input_names(inst), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(inst->params.n_elts, 1);
    EXPECT_EQ(inst->params[0], SaveString("W=2"));
    EXPECT_EQ(errors.str(), "");

    DynArray<Net*> none(1);
    // An instance may have no outputs at all, so code that reads output->name has to allow for a
    // null output.
    Opaque* sink_only = new Opaque("adder:", params, ins, none);
    m->cells += sink_only;
    EXPECT_EQ(sink_only->output, nullptr);

    DynArray<Net*> again(1);
    again += net("t");
    again += net("c");
    // Net t is new and draws no message, but c already belongs to inst. Secondary outputs claim
    // their nets with the same warning as a cell's main output.
    m->cells += new Opaque("adder:", params, ins, again);
    EXPECT_EQ(errors.str(), "net c multiply defined\n");

    EXPECT_EXIT((to_stderr(), OpaqueDef::get("adder", FIRST_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: opaque macro adder: declared more than once\n"));
    EXPECT_EXIT((to_stderr(), new Opaque("add2:", params, ins, none)), testing::ExitedWithCode(1),
                exact_text("ERROR: def add2: used before being declared\n"));
    delete m;
}

TEST_F(CellTest, FormatKeysAreUniquePerDefinition) {
    OpaqueDef* first = OpaqueDef::get("first", FIRST_OCCUR);
    OpaqueDef* second = OpaqueDef::get("second", FIRST_OCCUR);
    first->add("k", "one");
    second->add("k", "two");
    char* format = nullptr;
    // get() tells whether the key exists and hands the value back through format. The "two" stored
    // under the same key in second must not show up here.
    ASSERT_TRUE(first->format.get(SaveString("k"), format));
    EXPECT_EQ(format, SaveString("one"));
    EXPECT_EXIT((to_stderr(), first->add("k", "three")), testing::ExitedWithCode(1),
                exact_text("ERROR: opaque macro format key k used more than once in the same "
                           "macro defn\n"));
}

TEST_F(CellTest, DefinitionsAreLocalToTheirModule) {
    Module* first = new Module("first");
    OpaqueDef::get("adder", FIRST_OCCUR);
    delete first;
    Module* second = new Module("second");
    // No definition of adder survives the deletion of the first module. The failed lookup happens
    // in the child only, so the name is still free for the declaration below.
    EXPECT_EXIT((to_stderr(), OpaqueDef::get("adder:", OTHER_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: def adder: used before being declared\n"));
    OpaqueDef::get("adder", FIRST_OCCUR);  // may be defined again
    delete second;
}

}  // namespace
