// Nets: the declare-before-use registry across chips and stand-alone
// modules (including names whose objects were released), and pin sets.
#include "netlist_fixture.h"

namespace {

using NetTest = NetlistTest;

TEST_F(NetTest, UseReturnsTheDeclaredNet) {
    char name[] = "sum";  // not interned: get interns it
    Net* declared = Net::get(name, FIRST_OCCUR);
    EXPECT_EQ(declared, Net::get("sum", OTHER_OCCUR));
    EXPECT_EQ(declared, Net::get("sum", OTHER_OCCUR));
    EXPECT_EQ(declared->name, SaveString("sum"));
    EXPECT_EQ(declared->source, nullptr);
    EXPECT_EQ(declared->sinks.size(), 0);
    EXPECT_EQ(declared->extras(), nullptr);
    Net::Extras& extras = declared->extra();
    EXPECT_EQ(&extras, declared->extras());
    EXPECT_EQ(&declared->extra(), &extras);
    EXPECT_EQ(extras.global_buf, nullptr);
    EXPECT_EQ(extras.is_locked_buf, 0);
    EXPECT_EQ(extras.parameters.n_elts, 0);
    delete declared;
}

TEST_F(NetTest, DeclaringTwiceStops) {
    Net* sum = Net::get("sum", FIRST_OCCUR);
    EXPECT_EXIT((to_stderr(), Net::get("sum", FIRST_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: net sum declared more than once\n"));
    delete sum;
}

TEST_F(NetTest, NamesAreCaseSensitive) {
    Net* upper = Net::get("SUM", FIRST_OCCUR);
    EXPECT_EXIT((to_stderr(), Net::get("sum", OTHER_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: net sum used before being declared\n"));
    delete upper;
}

// A stand-alone module does not empty the registries: after it is destroyed
// its names stay declared, but using one of them must not reach the released
// object (the sanitizer build would catch that).
TEST_F(NetTest, NamesOfADestroyedModuleStayTakenButCannotBeUsed) {
    Module* first = make_module("first", {"a"}, {"y"});
    first->clbs += CLB::get("blk", FIRST_OCCUR);
    std::ostringstream out;
    first->print(out);
    delete first;

    struct Case {
        const char* what;
        void (*action)();
        const char* expected;
    };
    const Case cases[] = {
        {"net use", [] { Net::get("y", OTHER_OCCUR); },
         "ERROR: net y used before being declared\n"},
        {"net declaration", [] { Net::get("y", FIRST_OCCUR); },
         "ERROR: net y declared more than once\n"},
        {"input net use", [] { Net::get("a", OTHER_OCCUR); },
         "ERROR: net a used before being declared\n"},
        {"clb use", [] { CLB::get("blk", OTHER_OCCUR); },
         "ERROR: clb blk used before being declared\n"},
        {"clb declaration", [] { CLB::get("blk", FIRST_OCCUR); },
         "ERROR: clb blk declared more than once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT((to_stderr(), c.action()), testing::ExitedWithCode(1), exact_text(c.expected));
    }
}

// A chip's nets, CLBs and IOBs stay registered until the next chip empties
// the registries; the next chip may declare the names again.
TEST_F(NetTest, NextChipStartsWithEmptyRegistries) {
    KlnChip* chip = new KlnChip("c1", "XC4005E", 10);
    chip->iobs += IOB::get("pad", FIRST_OCCUR);
    chip->module = make_module("m1", {"a"}, {"y"});
    chip->module->clbs += CLB::get("blk", FIRST_OCCUR);
    delete chip;

    EXPECT_EXIT((to_stderr(), IOB::get("pad", OTHER_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: iob pad used before being declared\n"));
    EXPECT_EXIT((to_stderr(), IOB::get("pad", FIRST_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: iob pad declared more than once\n"));

    // Until then, a stand-alone module cannot declare them either.
    EXPECT_EXIT((to_stderr(), Net::get("y", FIRST_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: net y declared more than once\n"));

    KlnChip* second = new KlnChip("c2", "XC4005E", 10);
    EXPECT_EXIT((to_stderr(), Net::get("y", OTHER_OCCUR)), testing::ExitedWithCode(1),
                exact_text("ERROR: net y used before being declared\n"));
    second->iobs += IOB::get("pad", FIRST_OCCUR);
    second->module = make_module("m2", {"a"}, {"y"});
    second->module->clbs += CLB::get("blk", FIRST_OCCUR);
    EXPECT_EQ(Net::get("y", OTHER_OCCUR)->name, SaveString("y"));
    delete second;
}

// A chip gives back the names of the units read since the first unit
// began; the name table then holds what it held before, and the new chip's
// own names, which it interns anew: the reader hands it names interned
// after the mark, whose block the release frees (the sanitizer build
// catches a chip that kept reading them).
TEST_F(NetTest, NextChipReleasesTheNamesOfTheUnitsBeforeIt) {
    int names_before = NameTable.table.size();
    KlnChip* chip = new KlnChip("first_of_two", "XC4005E", 10);
    chip->module = make_module("m1", {"a"}, {"y"});
    for (int i = 0; i < 1000; i++)
        chip->module->internals += Net::get(("n" + std::to_string(i)).c_str(), FIRST_OCCUR);
    delete chip;
    EXPECT_GT(NameTable.table.size(), names_before + 1000);

    char* name = SaveString("second_of_two");
    char* part_type = SaveString("XC4013E");
    KlnChip* second = new KlnChip(name, part_type, 10);
    // At most the two chips' names and part names are new.
    EXPECT_LE(NameTable.table.size(), names_before + 4);
    EXPECT_STREQ(second->name, "second_of_two");
    EXPECT_STREQ(second->part_type->name, "4013E");
    EXPECT_EQ(second->name, SaveString("second_of_two"));
    second->module = make_module("m2", {"a"}, {"n5"});
    EXPECT_EQ(Net::get("n5", OTHER_OCCUR)->name, SaveString("n5"));
    delete second;
}

TEST_F(NetTest, PinSetBits) {
    EXPECT_EQ(PinSet().bit_vector, 0);
    PinSet cout(COUT);
    EXPECT_EQ(cout.bit_vector, 1 << 12);
    cout += PinSet(A);
    EXPECT_EQ(cout.bit_vector, (1 << 12) | 1);
    cout += PinSet(A);
    EXPECT_EQ(cout.bit_vector, (1 << 12) | 1);
    EXPECT_EQ((PinSet(H) += PinSet(X)).bit_vector, (1 << 15) | (1 << 9));
}

}  // namespace
