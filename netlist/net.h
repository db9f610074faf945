// Nets, the net registry, name interning and the CLB pin vocabulary. The body
// of Net::print is in the BLIF writer, converter/blif.cpp.
#pragma once

#include <ostream>

#include "dyn_array.h"
#include "hash_table.h"
#include "set.h"
#include "string_table.h"
#include "unit_arena.h"

class Cell;
class Net;

// Nets are keys by identity; their ordering for sorting is by name
// (byte-wise), the order of the BLIF writer's net lists.
template <>
struct NOXObject<Net*> : NOXObject<void*> {
    static int compare(const void* a, const void* b);
};

// How a name occurs in the design file: its declaration (the name must be
// new and the object is created) or a use (the name must exist).
enum OccurType { FIRST_OCCUR = 0, OTHER_OCCUR = 1 };

// Interns `s` in the global string table and returns the shared copy.
char* SaveString(const char* s);

// A named signal of one module: one source cell, any number of sinks.
class Net {
public:
    // What the design file gives only a few nets: parameters and a global
    // buffer. A large unit has millions of nets, so these are kept apart,
    // made for the net that gets one and found through a table of their
    // own (see extra()): a net is five words.
    struct Extras {
        DynArray<char*> parameters{1};  // parameter strings from the design file
        char* global_buf = nullptr;     // interned name of the global buffer, or null
        int is_locked_buf = 0;          // 1 once a global buffer was assigned
    };

    char* name;                // interned; the net's identity
    Cell* source;              // the driving cell, or null
    SmallSet<Cell*, 2> sinks;  // the cells that read the net

    // Declares (FIRST_OCCUR) or looks up (OTHER_OCCUR) the net `name`;
    // stops the program on a redeclaration or an undeclared use. The net of
    // a name is its link in the string table (see StringTable), so that a
    // use costs no lookup beyond interning the name. A released net leaves
    // `released` in its name's link: the name still counts as declared, but
    // a use of it is refused.
    static Net* get(const char* name, OccurType occur_type);
    // Forgets every declared name, for the next unit.
    static void forget_names();
    // The number of names declared since the names were last forgotten,
    // and the release of the nets of those declared after the first
    // `first` of them, as the nets' destructors would release them, when
    // the unit that owns those nets is given back at once.
    static int n_declared();
    static void release_names_since(int first);

    explicit Net(const char* name);
    ~Net();
    // Taken from the unit arena, with the rest of the unit.
    static void* operator new(size_t size) { return UnitArena::allocate(size); }
    static void operator delete(void* p, size_t size) { UnitArena::release(p, size); }

    // The net's extras, made (empty) on the first call, in the unit arena
    // with the net; and whether it has them (null until that call).
    Extras& extra();
    Extras* extras() const;

    // Writes the net's name.
    void print(std::ostream& os);

private:
    static char released;             // its address marks a released net's name
    static DynArray<char*> declared;  // the names whose links are set
    // The extras of the nets of the unit being read, by net; emptied with
    // the unit's names.
    static HashTable<void*, Extras*> extras_of;

    // Sets the link of the declared names from the `first` on to `link`.
    static void link_declared_names(int first, void* link);
};

// The pins of a CLB; the pins below X are inputs, the others outputs.
enum CLBPin {
    A = 0,
    B = 1,
    C = 2,
    D = 3,
    E = 4,
    DI = 5,
    EC = 6,
    RD = 7,
    K = 8,
    X = 9,
    Y = 10,
    COUT0 = 11,
    COUT = 12,
    F = 13,
    G = 14,
    H = 15,
    UNASSIGNED = -1
};

const int n_clb_pins = 16;

// A set of CLB pins, bit n standing for the pin of value n.
class PinSet {
public:
    int bit_vector;

    PinSet() : bit_vector(0) {}
    PinSet(CLBPin pin) : bit_vector(1 << pin) {}

    PinSet& operator+=(PinSet other) {
        bit_vector |= other.bit_vector;
        return *this;
    }
};
