#include "net.h"

#include "registry.h"
#include "utilities.h"

HashTable<void*, Net*> Net::table(10);

char* SaveString(const char* s) { return NameTable.intern(s); }

Net* Net::get(const char* name, OccurType occur_type) {
    return registry_get(table, "net", name, occur_type);
}

// Three nets in four have one sink and almost all others two: a first table
// of two entries holds them without growing.
Net::Net(const char* name)
    : name(nullptr),
      source(nullptr),
      sinks(2),
      parameters(1),
      global_buf(nullptr),
      is_locked_buf(0) {
    ErrorHandler::system_assert(name != nullptr, "null net name, net");
    this->name = SaveString(name);
}

Net::~Net() { registry_release(table, name, this); }
