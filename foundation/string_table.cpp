#include "string_table.h"

#include <cstring>
#include <string>

// Built before any other static object: other static initialisers intern
// names (keywords, registries).
__attribute__((init_priority(102))) StringTable NameTable(4098, 1001);

StringTable::StringTable(int string_size, int hash_size) : table(hash_size), storage(1), recent() {
    allocate(string_size > 1 ? static_cast<size_t>(string_size) : 1);
}

StringTable::~StringTable() {
    for (int i = 0; i < storage.n_elts; i++) delete[] storage[i].bottom;
}

char* StringTable::intern(const char* name) {
    char* recent_copy = recent[recent_slot(name)];
    if (recent_copy == name) return recent_copy;
    size_t length = within(name_limit, std::strlen(name));
    return intern(name, static_cast<int>(length), nox_string_hash(name));
}

char* StringTable::intern(const char* name, int length, uint32_t hash) {
    if (char* const* stored = table.find(const_cast<char*>(name), hash)) {
        recent[recent_slot(*stored)] = *stored;
        return *stored;
    }
    int n = static_cast<int>(within(name_limit, static_cast<size_t>(length))) + 1;
    size_t taken = link_size + static_cast<size_t>(n);
    StringArea* area = &storage[storage.n_elts - 1];
    if (area->size - static_cast<size_t>(area->top - area->bottom) < taken) {
        allocate(area->size > taken ? area->size : taken);
        area = &storage[storage.n_elts - 1];
    }
    char* copy = area->top + link_size;
    set_link(copy, nullptr);
    std::memcpy(copy, name, n);
    area->top += taken;
    // The index holds at most one text for two buckets, growing before its
    // pool is full: a lookup reads every entry of its bucket's chain, and
    // each of them lies anywhere in a large table, so short chains save a
    // wait for memory on most of the millions of lookups of a large design.
    if (table.size() >= table.n_alloc / 2) {
        within(names_limit, static_cast<size_t>(table.size()) + 1);
        table.grow();
    }
    table.put(copy, NoValue(), hash);
    recent[recent_slot(copy)] = copy;
    return copy;
}

char* StringTable::intern(const char* name, int length) {
    size_t n = length > 0 ? strnlen(name, static_cast<size_t>(length)) : 0;
    return intern(std::string(name, n).c_str());
}

StringTableMark StringTable::mark() const {
    const StringArea& area = storage[storage.n_elts - 1];
    return {table.size(), storage.n_elts - 1, static_cast<size_t>(area.top - area.bottom)};
}

void StringTable::release_since(const StringTableMark& mark) {
    // The next units are likely to bring about as many names as those
    // released: the index is sized for that many.
    table.keep_first(mark.entries, table.size() - mark.entries);
    while (storage.n_elts - 1 > mark.block) delete[] storage.pop().bottom;
    StringArea& area = storage[mark.block];
    area.top = area.bottom + mark.used;
    std::memset(recent, 0, sizeof recent);
}

void StringTable::allocate(size_t new_size) {
    char* block = new char[new_size];
    StringArea area = {block, block, new_size};
    storage += area;
}
