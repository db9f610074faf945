// Cells (logic primitives, IOBs, opaque macro instances), CLBs and opaque
// macro definitions. The bodies of the print operations are in the BLIF
// writer, converter/blif.cpp.
#pragma once

#include <ostream>

#include "dyn_array.h"
#include "hash_table.h"
#include "net.h"
#include "prefetch.h"
#include "set.h"

class CLB;

enum CellType {
    CELL_OR = 0,
    CELL_AND = 1,
    CELL_XOR = 2,
    CELL_NOT = 3,
    CELL_BUF = 4,
    CELL_MUX = 5,
    CELL_REG = 6,
    CELL_ONE = 7,
    CELL_ZERO = 8,
    CELL_FLOATING = 9,
    CELL_IOB = 10,
    CELL_BUS = 11,
    CELL_PI = 12,
    CELL_CLOCK = 13,
    CELL_RAM = 14,
    CELL_FMAP = 15,
    CELL_HMAP = 16,
    CELL_CarryMAP = 17,
    CELL_WDecMAP = 18,
    CELL_TBUF = 19,
    CELL_PULLUP = 20,
    CELL_WIRED = 21,
    CELL_OPAQUE = 22
};

// How a CLB or a tristate buffer is placed.
enum CLBPlaceType { CLB_LOCKED = 0, CLB_PLACED = 1, CLB_RELATIVE = 2, CLB_UNPLACED = 3 };

// One logic element: drives at most one net (its output) and reads an
// ordered list of input nets. Cells live in the unit arena and own nothing
// outside it: at the end of the unit the module gives the arena back at
// once, without a destructor call (Module::~Module). Only a primary input
// that another driver took over (Module::link_sinks) and a chip's IOBs are
// deleted one by one, through `Cell *`.
class Cell {
public:
    // A cell's name is its output net's (an IOB has a name of its own): a
    // unit has millions of cells, and a word more in each is megabytes.
    DynArray<Net*> inputs;  // the nets read, in constructor order
    Net* output;            // the net driven, or null
    CLB* parent;            // the CLB the cell is placed in, or null

    // Claims `output` (if any): the cell becomes its source, with a warning
    // when the net already had one.
    explicit Cell(Net* output);

    // Writes the cell in BLIF.
    virtual void print(std::ostream& os) = 0;
    virtual CellType type() = 0;
    virtual ~Cell();
    // Taken from the unit arena, with the rest of the unit; for every kind
    // of cell (see the alignment check at the end).
    static void* operator new(size_t size) { return UnitArena::allocate(size); }
    static void operator delete(void* p, size_t size) { UnitArena::release(p, size); }

    void add_inputs(DynArray<Net*>& inputs);

    // Records that the cell is placed in `parent`; stops the program when the
    // cell is already in another CLB or is an IOB.
    void assign_to_clb(CLB* parent);
};

// How many cells ahead of a walk over a set of cells each read is asked for
// (prefetch_cells_ahead). A read from main memory takes about as long as the
// work on a few cells, so a cell is asked for well before the walk reaches
// it; what is reached through its pointers can be asked for only once the
// cell is at hand, so each link further down is asked for nearer.
const int cell_ahead = 12;        // the cell
const int cell_links_ahead = 8;   // its input array and its output net
const int cell_inputs_ahead = 4;  // its input nets

// Asks for the memory of the cells ahead of a walk over a set of cells
// (printing, linking sinks) and of their nets. The walk follows the order of
// the design file, and the nets a cell reads, declared anywhere before it,
// lie anywhere in a large unit: each of these reads would otherwise wait
// for memory in turn.
inline void prefetch_cells_ahead(const SetLookahead<Cell*>& walk) {
    if (Cell* cell = walk.ahead<cell_ahead>()) prefetch(cell);
    if (Cell* cell = walk.ahead<cell_links_ahead>()) {
        prefetch(cell->inputs.elts);
        if (cell->output) prefetch(cell->output);
    }
    if (Cell* cell = walk.ahead<cell_inputs_ahead>())
        for (int i = 0; i < cell->inputs.n_elts; i++) prefetch(cell->inputs[i]);
}

class Or : public Cell {
public:
    Or(DynArray<Net*>& inputs, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_OR; }
};

class And : public Cell {
public:
    And(DynArray<Net*>& inputs, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_AND; }
};

class Xor : public Cell {
public:
    Xor(DynArray<Net*>& inputs, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_XOR; }
};

class Wired : public Cell {
public:
    Wired(DynArray<Net*>& inputs, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_WIRED; }
};

class Mux : public Cell {
public:
    Mux(Net* if_net, Net* then_net, Net* else_net, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_MUX; }
};

class Not : public Cell {
public:
    Not(Net* input, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_NOT; }
};

class Buf : public Cell {
public:
    Buf(Net* input, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_BUF; }
};

class Reg : public Cell {
public:
    Reg(Net* input, Net* clock, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_REG; }
};

class One : public Cell {
public:
    explicit One(Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_ONE; }
};

class Zero : public Cell {
public:
    explicit Zero(Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_ZERO; }
};

class Floating : public Cell {
public:
    explicit Floating(Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_FLOATING; }
};

// A primary input of a module: the source of an input net.
class PI : public Cell {
public:
    explicit PI(Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_PI; }
};

class Clock : public Cell {
public:
    int index;  // the clock's number

    Clock(int index, Net* output);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_CLOCK; }
};

class TBuf : public Cell {
public:
    int opendrain;  // 1 for an open-drain buffer, 0 for a tristate buffer
    struct {
        CLBPlaceType type;
        char* str;
        int x;
        int y;
        int resource;
    } place;

    TBuf(Net* data, Net* disable, Net* output, int opendrain);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_TBUF; }
};

class Pullup : public Cell {
public:
    int pull_value;  // 1 for a pull-up, 0 for a pull-down

    Pullup(Net* output, int value);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_PULLUP; }
};

// Pin names indexed by CLBPin value; entry 16 stands for UNASSIGNED.
// InitializeCellTables replaces every entry by its interned copy.
extern const char* clb_pin_names[n_clb_pins + 1];
extern const char* lc_clb_pin_names[n_clb_pins + 1];

void InitializeCellTables();

enum CLBDir { INPUT = 0, OUTPUT = 1 };

extern const char* const CLB_suffix;  // "_CLB"

// A configurable logic block: a named container of placed logic.
class CLB {
public:
    // Nets whose source cells sit in this CLB: at most four (F, G and the
    // two flip-flops or H) in a well-formed design.
    SmallSet<Net*, 4> cell_outputs;
    // The net bound to each pin, n_clb_pins entries; null until a constraint
    // binds the first pin (most CLBs have none), see pin().
    Net** pins;
    PinSet locked_pins;  // the pins that a constraint has bound
    struct {
        CLBPlaceType type;
        char* str;
        int x;
        int y;
    } place;
    char* name;  // interned; the CLB's identity

    // Interned name -> CLB; a released CLB leaves a null entry (see registry.h).
    static HashTable<void*, CLB*> table;

    static CLB* get(const char* name, OccurType occur_type);

    explicit CLB(const char* name);
    ~CLB();
    // Taken from the unit arena, with the rest of the unit.
    static void* operator new(size_t size) { return UnitArena::allocate(size); }
    static void operator delete(void* p, size_t size) { UnitArena::release(p, size); }

    // The net bound to `pin`, or null.
    Net* pin(int pin) const { return pins ? pins[pin] : nullptr; }

    void constrain_pin(Net* net, const char* pin_name, CLBDir direction);
    void constrain_input(Net* net, const char* pin_name);
    void constrain_output(Net* net, const char* pin_name);

    // The CLB's name as the designer wrote it (interned).
    char* get_source_name();
};

enum IOBPlaceType { IOB_LOCKED = 0, IOB_UNPLACED = 2 };

// A pad cell of a chip; owned by the chip, linked to the module's nets
// through its nine net fields.
class IOB : public Cell {
public:
    char* name;  // interned; the IOB's identity
    int is_output_inverted;
    int is_output_enable_active_low;
    int is_output_clk_inverted;
    int is_input_clk_inverted;
    int is_slow;
    int is_nodelay;
    int is_input_preset;
    int is_output_preset;
    int pullup;  // 1 pull-up, -1 pull-down, 0 none
    int input_latched;
    Net* net_i;       // driven by the IOB
    Net* net_q;       // driven by the IOB
    Net* net_o;       // read by the IOB
    Net* net_t;       // read by the IOB
    Net* net_inclk;   // read by the IOB
    Net* net_outclk;  // read by the IOB
    Net* net_globi;   // driven by the IOB
    Net* net_ince;    // read by the IOB
    Net* net_outce;   // read by the IOB
    struct {
        IOBPlaceType type;
        char* str;
    } place;

    // Interned name -> IOB; a released IOB leaves a null entry (see registry.h).
    static HashTable<void*, IOB*> table;

    static IOB* get(const char* name, OccurType occur_type);

    explicit IOB(const char* name);
    ~IOB() override;

    void config(Net* i, Net* q, Net* o, Net* t, Net* inclk, Net* outclk, Net* globi, Net* ince,
                Net* outce);

    void print(std::ostream& os) override;
    CellType type() override { return CELL_IOB; }
};

// An opaque macro definition, registered under its name followed by ":".
class OpaqueDef {
public:
    HashTable<void*, char*> format;  // interned key -> interned format string
    char* name;                      // interned, with the trailing colon

    // Interned name (with colon) -> definition. The definitions registered
    // here are owned by the registry: release_all deletes them.
    static HashTable<void*, OpaqueDef*> table;

    static OpaqueDef* get(const char* name, OccurType occur_type);

    // Deletes every registered definition and empties the registry.
    static void release_all();

    void add(const char* key, const char* fmt);

private:
    explicit OpaqueDef(char* name);
};

// An instance of an opaque macro: a cell that may drive several nets.
class Opaque : public Cell {
public:
    OpaqueDef* def;
    DynArray<char*> params;
    DynArray<Net*> secondary_outputs;  // the output nets after the first

    Opaque(const char* name, DynArray<char*>& params, DynArray<Net*>& inputs,
           DynArray<Net*>& outputs);
    void print(std::ostream& os) override;
    CellType type() override { return CELL_OPAQUE; }
};

// The operator new of nets, CLBs and every kind of cell takes the object
// from the unit arena, which aligns only to UnitArena::alignment. The cells
// of the "Logic:" statements are those of the table of cell kinds.
static_assert(UnitArena::fits<Net, CLB, PI, IOB, Opaque
#define CELL_KIND(word, token, Class) , Class
#define COVER_KIND(word, token, Class, cover) , Class
#include "cell_kinds.def"
                              >,
              "a kind of object that the unit arena cannot align");
