#include "module.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "program.h"
#include "registry.h"
#include "utilities.h"

Module* TheModule = nullptr;
KlnChip* TheChip = nullptr;
KlnDesign* TheDesign = nullptr;

// The string table's point before the first unit of the input: the names
// stored after it are those of the units. Each chip gives back those of the
// units before it (see KlnChip::KlnChip).
static std::optional<StringTableMark> unit_names;

static void mark_unit_names() {
    if (!unit_names) unit_names = NameTable.mark();
}

// The names of the modules written into the "-output" file so far. Readers
// refuse a file with two models of one name, and a chip's module, unlike
// the chip, is no unit of its own that the run's unit names would cover.
// The names are kept as texts: a chip gives back the names of the units
// before it.
static std::unordered_set<std::string> output_file_models;

// Stops when an earlier module of the "-output" file had the name `name`.
static void refuse_second_model(const char* name) {
    if (!TheProgram->forced_output_file || TheProgram->no_output_generated) return;
    ErrorHandler::user_assert(output_file_models.emplace(name).second,
                              "module name \"%s\" is already the name of an earlier module in "
                              "the output file; each model of one file needs a name of its own",
                              name);
}

// ---------------------------------------------------------------- Module

Module::Module(const char* name)
    : name(nullptr), first_net(Net::n_declared()), first_clb(CLB::table.pool_top()) {
    ErrorHandler::system_assert(name != nullptr, "name != NULL, module");
    mark_unit_names();
    this->name = SaveString(name);
    allocate_the_output_stream(this->name);
    refuse_second_model(this->name);
    OpaqueDef::release_all();
}

Module::~Module() {
    if (TheProgram->no_output_generated) return;
    // The nets, cells and CLBs are the last objects of the unit's arena (a
    // chip gives back its IOBs first) and own nothing outside it: they are
    // given back at once, the names of this module's nets and CLBs released
    // as their destructors would release them, instead of one by one.
    Net::release_names_since(first_net);
    registry_release_since(CLB::table, first_clb);
    UnitArena::release_all();
    free_the_output_stream();
}

// Stops the program unless `cell` is still the source of `net`: a later cell
// took the net over, so the net has two drivers.
static void check_single_driver(Cell* cell, Net* net) {
    ErrorHandler::user_assert(net->source == cell, "net %s is driven by more than one cell",
                              net->name);
}

void Module::initialize() {
    link_sinks();
    drop_unused_nets();
    warn_undriven_outputs();
    assign_cells_to_clbs();
}

// Makes every cell a sink of its input nets, checking that it still drives
// its outputs; the primary inputs whose net another driver took over are
// only noted during the walk and removed from the cells afterwards.
void Module::link_sinks() {
    Set<Cell*> special_inputs_for_removal;
    Cell* cell;
    SetLookahead<Cell*> walk(cells);
    while (walk.next(cell)) {
        prefetch_cells_ahead(walk);
        if (cell->output && cell->output->source != cell && cell->type() == CELL_PI) {
            special_inputs_for_removal += cell;
            continue;
        }
        if (cell->output) check_single_driver(cell, cell->output);
        if (cell->type() == CELL_OPAQUE) {
            DynArray<Net*>& secondary = static_cast<Opaque*>(cell)->secondary_outputs;
            for (int i = 0; i < secondary.n_elts; i++) check_single_driver(cell, secondary[i]);
        }
        for (int i = 0; i < cell->inputs.n_elts; i++) cell->inputs[i]->sinks += cell;
    }
    cells -= special_inputs_for_removal;
    SetIter<Cell*> cell_iter(special_inputs_for_removal);
    while (cell_iter.next(cell)) delete cell;
}

// Internal nets without a source: unused when nothing reads them either
// (they move to `unused`, with a warning), fatal otherwise.
void Module::drop_unused_nets() {
    int used = 0;
    for (int i = 0; i < internals.n_elts; i++) {
        Net* net = internals[i];
        if (net->source) {
            internals.elts[used++] = net;
            continue;
        }
        if (net->sinks.size() == 0) {
            *ErrorHandler::noxError << "WARNING: net \"" << net->name
                                    << "\" declared but not used\n";
            unused += net;
        } else {
            *ErrorHandler::noxError << "FATAL ERROR: net \"" << net->name << "\" is sourceless\n"
                                    << *ErrorHandler::noxAbort;
        }
    }
    internals.n_elts = used;
}

// Output nets without a source: the model declares them and nothing drives
// them (readers take them for constant 0, or report them). The run goes on.
void Module::warn_undriven_outputs() {
    SetIter<Net*> net_iter(outputs);
    Net* net;
    while (net_iter.next(net))
        if (!net->source)
            *ErrorHandler::noxError << "WARNING: net \"" << net->name
                                    << "\" declared as an output but not driven\n";
}

// The source cells of the nets placed in a CLB belong to that CLB.
void Module::assign_cells_to_clbs() {
    SetIter<CLB*> clb_iter(clbs);
    CLB* clb;
    Net* net;
    while (clb_iter.next(clb)) {
        SmallSetIter<Net*, 4> placed(clb->cell_outputs);
        while (placed.next(net)) {
            if (unused.contains(net))
                *ErrorHandler::noxError << "ERROR: attempt to place net \"" << net->name
                                        << "\" which was declared unused; abort"
                                        << *ErrorHandler::noxAbort;
            if (!net->source) {
                *ErrorHandler::noxError << "WARNING: net \"" << net->name << "\" placed in CLB "
                                        << clb->name << " has no source; placement ignored\n";
                continue;
            }
            net->source->assign_to_clb(clb);
        }
    }
}

// ---------------------------------------------------------------- KlnChip

void KlnChip::begin_input() {
    unit_names.reset();
    output_file_models.clear();
}

KlnChip::KlnChip(const char* name, const char* part_type, int defaultClockPeriod)
    : name(nullptr),
      part_type(nullptr),
      defaultClockPeriod(defaultClockPeriod),
      iobs(1),
      module(nullptr) {
    ErrorHandler::system_assert(name != nullptr && part_type != nullptr, "name != NULL, module");
    // Once the registries are empty, nothing of the units before this chip
    // can be reached, and their names are given back: a design of many
    // units holds the names of one chip at a time. The chip's own two names
    // were read after the mark (unless it is the first unit), so they are
    // copied first and interned anew.
    std::string own_name(name), own_part_type(part_type);
    reset_all_tables();
    if (unit_names) NameTable.release_since(*unit_names);
    mark_unit_names();
    this->name = SaveString(own_name.c_str());
    this->part_type = new LCA(own_part_type.c_str());
    allocate_the_output_stream(this->name);
}

KlnChip::~KlnChip() {
    // The IOBs go first: the module gives back the rest of the unit's arena.
    if (!TheProgram->no_output_generated)
        for (int i = 0; i < iobs.n_elts; i++) delete iobs[i];
    delete module;
    delete part_type;
}

void KlnChip::reset_all_tables() {
    CLB::table.clear();
    Net::forget_names();
    IOB::table.clear();
    OpaqueDef::release_all();
}

// ---------------------------------------------------------------- KlnDesign

KlnDesign::KlnDesign(const char* name) : name(SaveString(name)) {}
