#include "net.h"

#include "utilities.h"

HashTable<void*, Net*> Net::table(10);

char* SaveString(const char* s)
{
    return NameTable.intern(s);
}

Net* Net::get(const char* name, OccurType occur_type)
{
    char* key = SaveString(name);
    Net* net = nullptr;
    int registered = table.get(key, net);
    if (occur_type == FIRST_OCCUR) {
        ErrorHandler::user_assert(!registered, "net %s declared more than once", key);
        net = new Net(key);
        table.put(key, net);
        return net;
    }
    // A null entry is a released net: its name stays taken, but it can no
    // longer be used.
    ErrorHandler::user_assert(net != nullptr, "net %s used before being declared", key);
    return net;
}

// Three nets in four have one sink and almost all others two: a first table
// of two entries holds them without growing.
Net::Net(const char* name)
    : name(nullptr), source(nullptr), sinks(2), parameters(1), global_buf(nullptr), is_locked_buf(0)
{
    ErrorHandler::system_assert(name != nullptr, "null net name, net");
    this->name = SaveString(name);
}

Net::~Net()
{
    Net* registered;
    if (table.get(name, registered) && registered == this) table.put(name, nullptr);
}
