/*
 * Builds the netlist graph and the tables that find its parts by name. A logic cell's constructor
 * claims its output net by becoming the net's source, but only lists its input nets;
 * Module::link_sinks later adds the cell to their sinks and settles nets claimed twice. A pad is
 * built without an output, and IOB::config links it in both directions at once. Names are interned
 * and compared by address, so InitializeCellTables must run before a pin is constrained.
 */
#include "cell.h"

#include <cstring>
#include <string>

#include "names.h"
#include "registry.h"
#include "utilities.h"

// ---------------------------------------------------------------- cells

Cell::Cell(Net* output) : inputs(1), output(output), parent(nullptr) {
    if (!output) return;
    // The message does not stop the run: the later cell takes the net. Module::link_sinks then
    // finds the earlier cell displaced, removes it if it is a primary input and stops the program
    // otherwise.
    if (output->source) *ErrorHandler::noxError << "net " << output->name << " multiply defined\n";
    output->source = this;
}

Cell::~Cell() {}

void Cell::add_inputs(DynArray<Net*>& nets) {
    for (int i = 0; i < nets.n_elts; i++) inputs += nets[i];
}

void Cell::assign_to_clb(CLB* clb) {
    // Meeting the same CLB again is accepted, as a cell with several outputs is reached once for
    // each output placed there.
    if (parent && parent != clb)
        *ErrorHandler::noxError << "cell " << output->name << " assigned to more than one CLBs\n"
                                << *ErrorHandler::noxAbort;
    // An IOB gets here as the source of net_i, net_q or net_globi. Its output is null, so the
    // message uses its own name.
    if (type() == CELL_IOB)
        *ErrorHandler::noxError << "attempt to place an output of IOB "
                                << static_cast<IOB*>(this)->name << " in CLB " << clb->name << "\n"
                                << *ErrorHandler::noxAbort;
    parent = clb;
}

Or::Or(DynArray<Net*>& inputs, Net* output) : Cell(output) { add_inputs(inputs); }
And::And(DynArray<Net*>& inputs, Net* output) : Cell(output) { add_inputs(inputs); }
Xor::Xor(DynArray<Net*>& inputs, Net* output) : Cell(output) { add_inputs(inputs); }
Wired::Wired(DynArray<Net*>& inputs, Net* output) : Cell(output) { add_inputs(inputs); }

Mux::Mux(Net* if_net, Net* then_net, Net* else_net, Net* output) : Cell(output) {
    inputs += if_net;
    inputs += then_net;
    inputs += else_net;
}

Not::Not(Net* input, Net* output) : Cell(output) { inputs += input; }
Buf::Buf(Net* input, Net* output) : Cell(output) { inputs += input; }

// Only the position tells the two nets apart: inputs[0] is the data, inputs[1] the clock.
Reg::Reg(Net* input, Net* clock, Net* output) : Cell(output) {
    inputs += input;
    inputs += clock;
}

One::One(Net* output) : Cell(output) {}
Zero::Zero(Net* output) : Cell(output) {}
Floating::Floating(Net* output) : Cell(output) {}
PI::PI(Net* output) : Cell(output) {}
Clock::Clock(int index, Net* output) : Cell(output), index(index) {}

TBuf::TBuf(Net* data, Net* disable, Net* output, int opendrain)
    : Cell(output), opendrain(opendrain), place{CLB_UNPLACED, nullptr, 0, 0, 0} {
    inputs += data;
    inputs += disable;
}

Pullup::Pullup(Net* output, int value) : Cell(output), pull_value(value) {}

// ---------------------------------------------------------------- CLBs

const char* clb_pin_names[n_clb_pins + 1] = {"A",    "B",  "C", "D", "E",         "DI",
                                             "EC",   "RD", "K", "X", "Y",         "COUT0",
                                             "COUT", "F",  "G", "H", "UNASSIGNED"};
const char* lc_clb_pin_names[n_clb_pins + 1] = {"a",    "b",  "c", "d", "e",         "di",
                                                "ec",   "rd", "k", "x", "y",         "cout0",
                                                "cout", "f",  "g", "h", "unassigned"};

// Until this has run, the literals above match no interned name in constrain_pin. It belongs
// before the first module or chip, which marks the string table: names stored after that mark are
// given back at the next chip.
void InitializeCellTables() {
    for (int i = 0; i <= n_clb_pins; i++) {
        clb_pin_names[i] = SaveString(clb_pin_names[i]);
        lc_clb_pin_names[i] = SaveString(lc_clb_pin_names[i]);
    }
}

const char* const CLB_suffix = "_CLB";

HashTable<void*, CLB*> CLB::table(10);

CLB* CLB::get(const char* name, OccurType occur_type) {
    return registry_get(table, "clb", name, occur_type);
}

CLB::CLB(const char* name)
    : pins(nullptr), place{CLB_UNPLACED, nullptr, 0, 0}, name(SaveString(name)) {}

CLB::~CLB() {
    if (pins) UnitArena::give_back(this, pins, n_clb_pins);
}

// Finds the pin's index, then binds the net; a failed check reports and leaves the CLB unchanged.
// Indices below X are inputs, the rest outputs: "di" is 5 and passes as an input, "y" is 10 and
// passes as an output. Mixed case such as "Di" matches neither table.
void CLB::constrain_pin(Net* net, const char* pin_name, CLBDir direction) {
    char* interned = SaveString(pin_name);
    int i = 0;
    while (i < n_clb_pins && clb_pin_names[i] != interned && lc_clb_pin_names[i] != interned) i++;

    if (direction == INPUT && i >= X) {
        *ErrorHandler::noxError << "ERROR: CLB " << get_source_name() << ": attempt to use pin "
                                << pin_name << " as an input\n";
        return;
    }
    if (direction == OUTPUT && i < X) {
        *ErrorHandler::noxError << "ERROR: clb " << name << ": attempt to use pin " << pin_name
                                << " as an output\n";
        return;
    }
    // The search ran to the end without a match. Unknown input names were already turned away
    // above, since n_clb_pins is greater than X.
    if (i == n_clb_pins) {
        *ErrorHandler::noxError << "ERROR: clb " << name << ": no such pin \"" << pin_name
                                << "\" to assign to\n";
        return;
    }
    if (pin(i) && pin(i) != net) {
        *ErrorHandler::noxError << "ERROR: clb " << name << ": nets \"" << net->name << "\" and \""
                                << pins[i]->name << "\" both assigned to pin " << pin_name << "\n";
        return;
    }
    // The array is made for the first binding; its other entries have to be null, because pin()
    // reports them as unbound.
    if (!pins) pins = UnitArena::take<Net*>(this, n_clb_pins, true);
    pins[i] = net;
    locked_pins += PinSet(static_cast<CLBPin>(i));
}

void CLB::constrain_input(Net* net, const char* pin_name) { constrain_pin(net, pin_name, INPUT); }

void CLB::constrain_output(Net* net, const char* pin_name) { constrain_pin(net, pin_name, OUTPUT); }

// Edits a copy, as the interned name is shared. The suffix is cut only if something precedes it:
// "ab_CLB" gives "ab", while "_CLB" stays whole.
char* CLB::get_source_name() {
    std::string copy(name);
    size_t suffix_length = std::strlen(CLB_suffix);
    if (copy.size() > suffix_length &&
        copy.compare(copy.size() - suffix_length, suffix_length, CLB_suffix) == 0)
        copy.resize(copy.size() - suffix_length);
    return Vorn_get_source_name(copy.c_str());
}

// ---------------------------------------------------------------- IOBs

HashTable<void*, IOB*> IOB::table(10);

IOB* IOB::get(const char* name, OccurType occur_type) {
    return registry_get(table, "iob", name, occur_type);
}

IOB::IOB(const char* name)
    : Cell(nullptr),
      is_output_inverted(0),
      is_output_enable_active_low(0),
      is_output_clk_inverted(0),
      is_input_clk_inverted(0),
      is_slow(0),
      is_nodelay(0),
      is_input_preset(0),
      is_output_preset(0),
      pullup(0),
      input_latched(0),
      net_i(nullptr),
      net_q(nullptr),
      net_o(nullptr),
      net_t(nullptr),
      net_inclk(nullptr),
      net_outclk(nullptr),
      net_globi(nullptr),
      net_ince(nullptr),
      net_outce(nullptr),
      place{IOB_UNPLACED, nullptr} {
    this->name = SaveString(name);
}

// Without the release, IOB::table would still lead to the deleted pad. KlnChip::~KlnChip deletes
// its pads before the module gives back the arena.
IOB::~IOB() { registry_release(table, name, this); }

void IOB::config(Net* i, Net* q, Net* o, Net* t, Net* inclk, Net* outclk, Net* globi, Net* ince,
                 Net* outce) {
    net_i = i;
    if (i) i->source = this;
    net_q = q;
    if (q) q->source = this;
    net_o = o;
    if (o) o->sinks += this;
    net_t = t;
    if (t) t->sinks += this;
    net_inclk = inclk;
    if (inclk) inclk->sinks += this;
    net_outclk = outclk;
    if (outclk) outclk->sinks += this;
    net_globi = globi;
    if (globi) {
        // Only a primary input hands its net over to the pad.
        Cell* driver = globi->source;
        // The driver is this pad already when the same net was also passed as i or q.
        ErrorHandler::user_assert(!driver || driver == this || driver->type() == CELL_PI,
                                  "global input net %s of iob %s is already driven by a cell "
                                  "that is not a primary input",
                                  globi->name, name);
        // A primary input displaced here is no longer its net's source; Module::link_sinks drops
        // such a cell instead of stopping.
        globi->source = this;
    }
    net_ince = ince;
    if (ince) ince->sinks += this;
    net_outce = outce;
    if (outce) outce->sinks += this;
}

// ---------------------------------------------------------------- opaque macros

HashTable<void*, OpaqueDef*> OpaqueDef::table(10);

// Releases the definitions still registered when the program ends.
static struct OpaqueDefRelease {
    // Declared after OpaqueDef::table, this object is destroyed before it, so the table still
    // exists here.
    ~OpaqueDefRelease() { OpaqueDef::release_all(); }
} opaque_def_release;

OpaqueDef::OpaqueDef(char* name) : format(10), name(name) {}

// A declaration passes the bare name, a use passes it with the colon: declaring "m" stores "m:",
// and a lookup must ask for "m:". Each new module empties the table, so definitions do not carry
// over.
OpaqueDef* OpaqueDef::get(const char* name, OccurType occur_type) {
    OpaqueDef* def = nullptr;
    if (occur_type == FIRST_OCCUR) {
        char* key = SaveString((std::string(name) + ":").c_str());
        ErrorHandler::user_assert(!table.get(key, def), "opaque macro %s declared more than once",
                                  key);
        def = new OpaqueDef(key);
        table.put(key, def);
        return def;
    }
    char* key = SaveString(name);
    ErrorHandler::user_assert(table.get(key, def), "def %s used before being declared", key);
    return def;
}

// Opaque cells keep plain pointers to these definitions and must not follow them afterwards.
// Clearing the table keeps get from returning a deleted definition.
void OpaqueDef::release_all() {
    HashTableIter<void*, OpaqueDef*> iter(table);
    void* key;
    OpaqueDef* def;
    while (iter.next(key, def)) delete def;
    table.clear();
}

void OpaqueDef::add(const char* key, const char* fmt) {
    char* k = SaveString(key);
    char* existing;
    ErrorHandler::user_assert(
        !format.get(k, existing),
        "opaque macro format key %s used more than once in the same macro defn", k);
    format.put(k, SaveString(fmt));
}

// The Cell constructor claims outputs[0], or nothing when the list is empty; the loop below claims
// the rest. Of three outputs, numbers 1 and 2 become secondary.
Opaque::Opaque(const char* name, DynArray<char*>& params, DynArray<Net*>& inputs,
               DynArray<Net*>& outputs)
    : Cell(outputs.n_elts > 0 ? outputs[0] : nullptr),
      def(OpaqueDef::get(name, OTHER_OCCUR)),
      params(1),
      secondary_outputs(1) {
    add_inputs(inputs);
    for (int i = 0; i < params.n_elts; i++) this->params += params[i];
    for (int i = 1; i < outputs.n_elts; i++) {
        Net* net = outputs[i];
        secondary_outputs += net;
        if (net->source) *ErrorHandler::noxError << "net " << net->name << " multiply defined\n";
        net->source = this;
    }
}
