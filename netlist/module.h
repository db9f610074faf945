// The containers of a design: module, chip and design, and the current
// instances that the design file reader builds. The bodies of the print
// operations are in the BLIF writer, converter/blif.cpp.
#pragma once

#include <ostream>

#include "cell.h"
#include "dyn_array.h"
#include "lca.h"
#include "net.h"
#include "set.h"

// The nets, cells and CLBs of one netlist. Owns them all: they are the last
// objects of the unit's arena, given back with it when the module goes.
class Module {
public:
    char* name;
    Set<Net*> inputs;   // nets of the input section
    Set<Net*> outputs;  // nets of the output section
    // Nets of the internal section, in their order; after initialisation
    // only the used ones. A list, not a set: a declaration is never
    // repeated, and a unit's internal nets are millions.
    DynArray<Net*> internals{1};
    Set<Net*> unused;  // internal nets that nothing drives or reads
    Set<Cell*> cells;  // the module's cells (not the IOBs)
    Set<CLB*> clbs;
    // Where the module's own nets begin among the declared names, and its
    // CLBs in the CLB registry's pool: the names released with it.
    int first_net;
    int first_clb;

    // Opens the unit's output stream and forgets the opaque macro
    // definitions of the previous unit.
    explicit Module(const char* name);
    ~Module();

    // The completion checks: sink links, removal of superseded primary
    // inputs, unused and sourceless nets, outputs that nothing drives, CLB
    // assignment.
    void initialize();

    // Initialises the module, then writes it as one BLIF model.
    void print(std::ostream& os);

private:
    // The steps of initialize, in this order.
    void link_sinks();
    void drop_unused_nets();
    void warn_undriven_outputs();
    void assign_cells_to_clbs();
};

// One FPGA: its part type, its IOBs and its module.
class KlnChip {
public:
    char* name;
    LCA* part_type;  // owned
    int defaultClockPeriod;
    DynArray<IOB*> iobs;  // in declaration order; owned
    Module* module;       // owned; null until attached

    KlnChip(const char* name, const char* part_type, int defaultClockPeriod);
    ~KlnChip();

    // Empties the CLB, net, IOB and opaque-definition registries.
    static void reset_all_tables();
    // For a caller that reads another input in the same process: the names
    // of its units are counted from its first unit on, as in a program run
    // (each chip gives back the names interned since then), and no module
    // has been written into the "-output" file yet.
    static void begin_input();

    void print(std::ostream& os);
};

class KlnDesign {
public:
    char* name;

    explicit KlnDesign(const char* name);

    void print_header(std::ostream& os);
    void print_tail(std::ostream& os);
};

// The unit being read; set by the design file reader.
extern Module* TheModule;
extern KlnChip* TheChip;
extern KlnDesign* TheDesign;
