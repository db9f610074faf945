// The lookup and release rules shared by the name registries of CLBs and
// IOBs (each class's static `table`, indexed by interned name). Nets follow
// the same rules through their names' links (see Net::get).
#pragma once

#include "hash_table.h"
#include "net.h"
#include "utilities.h"

// The rule of every registry: a declaration (FIRST_OCCUR) must bring a name
// never registered, and creates the object; a use (OTHER_OCCUR) must name a
// registered object that is not released. A released object's name stays
// taken, but it can no longer be used. Stops the program unless
// `occur_type` fits what `name` names: whether it was ever `registered`,
// and the `object` registered under it, null once released. `kind` starts
// the messages ("net", "clb", "iob").
inline void registry_check(const char* kind, const char* name, bool registered, const void* object,
                           OccurType occur_type) {
    if (occur_type == FIRST_OCCUR)
        ErrorHandler::user_assert(!registered, "%s %s declared more than once", kind, name);
    else
        ErrorHandler::user_assert(object != nullptr, "%s %s used before being declared", kind,
                                  name);
}

// A registry indexed by interned name; a null entry is a released object.
template <class T>
T* registry_get(HashTable<void*, T*>& table, const char* kind, const char* name,
                OccurType occur_type) {
    char* key = SaveString(name);
    T* object = nullptr;
    int registered = table.get(key, object);
    registry_check(kind, key, registered, object, occur_type);
    if (occur_type == FIRST_OCCUR) {
        object = new T(key);
        table.put(key, object);
    }
    return object;
}

// Called by the destructor of an object that is given back on its own (an
// IOB): its entry becomes null, unless the name has been registered anew
// since.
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
