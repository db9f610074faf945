/*
 * Keeps the net registry in the string table: a declared name's link holds its Net, or the address
 * of `released` once that net is gone. Net::get sets the link and appends the name to `declared`,
 * the list later walked to mark or clear links. Extras live in a side table keyed by net address.
 */
#include "net.h"

#include "registry.h"
#include "utilities.h"

char Net::released;
DynArray<char*> Net::declared(10);
HashTable<void*, Net::Extras*> Net::extras_of(10);

char* SaveString(const char* s) { return NameTable.intern(s); }

Net* Net::get(const char* name, OccurType occur_type) {
    char* key = SaveString(name);
    void* linked = StringTable::link(key);
    // A released name counts as registered but has a null object, so both declaring and using it
    // stop the program.
    registry_check("net", key, linked != nullptr, linked == &released ? nullptr : linked,
                   occur_type);
    if (occur_type == FIRST_OCCUR) {
        Net* net = new Net(key);
        StringTable::set_link(key, net);
        declared += key;
        return net;
    }
    return static_cast<Net*>(linked);
}

void Net::link_declared_names(int first, void* link) {
    for (int i = first; i < declared.n_elts; i++) StringTable::set_link(declared[i], link);
}

void Net::forget_names() {
    // Must precede the reset of n_elts, which bounds the loop over the names.
    link_declared_names(0, nullptr);
    declared.n_elts = 0;
    extras_of.clear();
}

int Net::n_declared() { return declared.n_elts; }

// The nets released are those of the unit that ends, which are all the
// nets that extras_of knows.
void Net::release_names_since(int first) {
    link_declared_names(first, &released);
    extras_of.clear();
}

Net::Net(const char* name) : name(nullptr), source(nullptr) {
    ErrorHandler::system_assert(name != nullptr, "null net name, net");
    this->name = SaveString(name);
}

Net::~Net() {
    if (Extras* own = extras()) {
        // Unlinked first, so the table never points at disposed extras.
        extras_of.remove(this);
        UnitArena::dispose(this, own);
    }
}

Net::Extras* Net::extras() const {
    Extras* found = nullptr;
    extras_of.get(const_cast<Net*>(this), found);
    return found;
}

Net::Extras& Net::extra() {
    Extras* own = extras();
    if (!own) {
        own = UnitArena::make<Extras>(this);
        extras_of.put(this, own);
    }
    return *own;
}
