// The lookup and release rules shared by the name registries of CLBs and
// IOBs (each class's static `table`, indexed by interned name). Nets follow
// the same rules through their names' links (see Net::get).
#pragma once

#include "hash_table.h"
#include "net.h"
#include "utilities.h"

// A declaration (FIRST_OCCUR) must bring a new name and creates the object;
// a use (OTHER_OCCUR) must name a registered object. A null entry is a
// released object: its name stays taken, but it can no longer be used.
// `kind` starts the messages ("net", "clb", "iob").
template <class T>
T* registry_get(HashTable<void*, T*>& table, const char* kind, const char* name,
                OccurType occur_type) {
    char* key = SaveString(name);
    T* object = nullptr;
    int registered = table.get(key, object);
    if (occur_type == FIRST_OCCUR) {
        ErrorHandler::user_assert(!registered, "%s %s declared more than once", kind, key);
        object = new T(key);
        table.put(key, object);
        return object;
    }
    ErrorHandler::user_assert(object != nullptr, "%s %s used before being declared", kind, key);
    return object;
}

// Called by the object's destructor: its entry becomes null, unless the name
// has been registered anew since.
template <class T>
void registry_release(HashTable<void*, T*>& table, char* name, T* object) {
    T* registered;
    if (table.get(name, registered) && registered == object) table.put(name, nullptr);
}

// The release at once of the objects registered since the table's pool_top()
// was `first`, when the unit that owns them is given back: their entries
// become null. Registries remove no entries, so those of the unit are the
// last of the pool.
template <class T>
void registry_release_since(HashTable<void*, T*>& table, int first) {
    table.set_values_from(first, nullptr);
}
