#include "net.h"

#include "registry.h"
#include "utilities.h"

char Net::released;
DynArray<char*> Net::declared(10);

char* SaveString(const char* s) { return NameTable.intern(s); }

Net* Net::get(const char* name, OccurType occur_type) {
    char* key = SaveString(name);
    void* linked = StringTable::link(key);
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
    link_declared_names(0, nullptr);
    declared.n_elts = 0;
}

int Net::n_declared() { return declared.n_elts; }

void Net::release_names_since(int first) { link_declared_names(first, &released); }

Net::Net(const char* name) : name(nullptr), source(nullptr), extras(nullptr) {
    ErrorHandler::system_assert(name != nullptr, "null net name, net");
    this->name = SaveString(name);
}

Net::~Net() {
    if (extras) UnitArena::dispose(this, extras);
}

Net::Extras& Net::extra() {
    if (!extras) extras = UnitArena::make<Extras>(this);
    return *extras;
}
