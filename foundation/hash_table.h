// HashTable<K, V>: a chained hash table whose entries come from one pooled
// block. Iteration visits the buckets in order and, within a bucket, the keys
// in insertion order. NOXObject<T> supplies the hash, equality and ordering
// of each key type.
#pragma once

#include <cstdint>
#include <cstring>

#include "unit_arena.h"

// Key traits. Pointers (and so void *) are keys by identity; char * and
// const char * are keys by text. A key type that needs a different ordering
// for DynArray::sort (nets by name, for instance) specialises NOXObject
// fully, e.g. `template <> struct NOXObject<Net*> : NOXObject<void*> {
// static int compare(const void*, const void*); };`.
template <class T>
struct NOXObject;

template <>
struct NOXObject<int> {
    static uint32_t hash(const int& key) { return static_cast<uint32_t>(key); }
    static int equal(const int& a, const int& b) { return a == b; }
    static int compare(const void* a, const void* b) {
        int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
};

template <class T>
struct NOXObject<T*> {
    static uint32_t hash(T* const& key) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    }
    static int equal(T* const& a, T* const& b) { return a == b; }
    static int compare(const void* a, const void* b) {
        uintptr_t x = reinterpret_cast<uintptr_t>(*static_cast<T* const*>(a));
        uintptr_t y = reinterpret_cast<uintptr_t>(*static_cast<T* const*>(b));
        return x < y ? -1 : x > y ? 1 : 0;
    }
};

// Texts: each character is taken as a signed 8-bit value. The step stands
// apart so that a word can be hashed in the same pass as other work on it
// (the scanner's keyword lookup).
inline uint32_t nox_string_hash_step(uint32_t h, char ch) {
    uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    return ((h >> 4) + c) ^ (h << 4);
}

inline uint32_t nox_string_hash(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; *p; p++) h = nox_string_hash_step(h, *p);
    return h;
}

template <>
struct NOXObject<char*> {
    static uint32_t hash(char* const& key) { return nox_string_hash(key); }
    static int equal(char* const& a, char* const& b) { return std::strcmp(a, b) == 0; }
    static int compare(const void* a, const void* b) {
        return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
    }
};

template <>
struct NOXObject<const char*> {
    static uint32_t hash(const char* const& key) { return nox_string_hash(key); }
    static int equal(const char* const& a, const char* const& b) { return std::strcmp(a, b) == 0; }
    static int compare(const void* a, const void* b) {
        return std::strcmp(*static_cast<const char* const*>(a),
                           *static_cast<const char* const*>(b));
    }
};

// Tables keyed by text keep each key's full hash in its entry: a lookup
// compares texts only when the hashes agree (different names in one chain
// are then told apart without reading them), and a rehash never reads the
// texts again.
template <class K>
struct KeepsHash {
    static const bool value = false;
};
template <>
struct KeepsHash<char*> {
    static const bool value = true;
};
template <>
struct KeepsHash<const char*> {
    static const bool value = true;
};

template <class K, class V, bool = KeepsHash<K>::value>
struct HashTableEntry {
    K key;
    V value;
    HashTableEntry* next;  // next entry of the same bucket
};

template <class K, class V>
struct HashTableEntry<K, V, true> {
    K key;
    V value;
    HashTableEntry* next;  // next entry of the same bucket
    uint32_t hash;         // NOXObject<K>::hash(key)
};

template <class K, class V>
class HashTableIter;

template <class K, class V>
class HashTable {
public:
    typedef HashTableEntry<K, V> Entry;

    int n_removed_elts;  // pool entries removed since the last rehash or clear
    int n_alloc;         // number of buckets and of pool entries
    // The buckets and the pool come from the unit arena when the table is
    // part of one of its objects. Large ones come straight from the
    // system's pages, which are zero and take memory only where they are
    // written: a pool grown to three times its entries costs no more than
    // the entries put so far.
    Entry** buckets;
    Entry* bottom_cell;  // the pool
    Entry* top_cell;     // next free pool entry

    explicit HashTable(int size) : n_removed_elts(0), n_alloc(size > 0 ? size : 1) {
        buckets = UnitArena::take<Entry*>(this, n_alloc, true);
        bottom_cell = top_cell = UnitArena::take<Entry>(this, n_alloc);
    }
    ~HashTable() {
        UnitArena::give_back(this, buckets, n_alloc);
        UnitArena::give_back(this, bottom_cell, n_alloc);
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    int size() const { return static_cast<int>(top_cell - bottom_cell) - n_removed_elts; }

    void put(const K& key, const V& value) { put(key, value, NOXObject<K>::hash(key)); }

    int get(const K& key, V& value) const { return get(key, value, NOXObject<K>::hash(key)); }

    // get and put for a key whose hash the caller already has; `hash` must
    // be NOXObject<K>::hash(key).
    int get(const K& key, V& value, uint32_t hash) const {
        Entry* entry = *get_cell(key, hash);
        if (!entry) return 0;
        value = entry->value;
        return 1;
    }
    void put(const K& key, const V& value, uint32_t hash) {
        Entry** link = get_cell(key, hash);
        if (*link) {
            (*link)->value = value;
            return;
        }
        if (top_cell == bottom_cell + n_alloc) {
            // The arguments may live in this table's pool, which rehash frees.
            K k = key;
            V v = value;
            rehash();
            put(k, v, hash);
            return;
        }
        Entry* entry = top_cell++;
        entry->next = nullptr;
        entry->key = key;
        entry->value = value;
        if constexpr (KeepsHash<K>::value) entry->hash = hash;
        *link = entry;
    }

    // Unlinks key's entry; the entry keeps its own next link and its pool
    // slot, so an iterator standing on it can go on.
    int remove(const K& key) {
        Entry** link = get_cell(key, NOXObject<K>::hash(key));
        if (!*link) return 0;
        *link = (*link)->next;
        n_removed_elts++;
        return 1;
    }

    void clear() {
        top_cell = bottom_cell;
        for (int i = 0; i < n_alloc; i++) buckets[i] = nullptr;
        n_removed_elts = 0;
    }

private:
    friend class HashTableIter<K, V>;

    static uint32_t hash_of(const Entry* entry) {
        if constexpr (KeepsHash<K>::value)
            return entry->hash;
        else
            return NOXObject<K>::hash(entry->key);
    }

    // Grows to three times the live entries (odd), re-inserting the keys in
    // iteration order, each at the end of its new chain; removed entries are
    // dropped.
    void rehash() {
        int new_alloc = (n_alloc - n_removed_elts) * 3 | 1;
        Entry** new_buckets = UnitArena::take<Entry*>(this, new_alloc, true);
        Entry* new_pool = UnitArena::take<Entry>(this, new_alloc);
        Entry* top = new_pool;
        HashTableIter<K, V> iter(*this);
        while (Entry* entry = iter.step()) {
            Entry** link = &new_buckets[hash_of(entry) % static_cast<uint32_t>(new_alloc)];
            while (*link) link = &(*link)->next;
            *top = *entry;
            top->next = nullptr;
            *link = top++;
        }
        UnitArena::give_back(this, buckets, n_alloc);
        UnitArena::give_back(this, bottom_cell, n_alloc);
        buckets = new_buckets;
        bottom_cell = new_pool;
        top_cell = top;
        n_removed_elts = 0;
        n_alloc = new_alloc;
    }

    // The link that points (or would point) to key's entry; hash is
    // NOXObject<K>::hash(key).
    Entry** get_cell(const K& key, uint32_t hash) const {
        Entry** link = &buckets[hash % static_cast<uint32_t>(n_alloc)];
        for (Entry* entry; (entry = *link); link = &entry->next) {
            if constexpr (KeepsHash<K>::value) {
                // An interned text is often looked up by its own address.
                if (entry->hash == hash &&
                    (entry->key == key || NOXObject<K>::equal(key, entry->key)))
                    break;
            } else if (NOXObject<K>::equal(key, entry->key)) {
                break;
            }
        }
        return link;
    }
};

template <class K, class V>
class HashTableIter {
public:
    int next_index;                   // the bucket after the one being walked
    HashTableEntry<K, V>* next_cell;  // current entry
    const HashTable<K, V>* table;

    explicit HashTableIter(const HashTable<K, V>& table) { reset(table); }

    void reset(const HashTable<K, V>& table) {
        this->table = &table;
        next_index = 0;
        next_cell = nullptr;
    }

    int next(K& key, V& value) {
        HashTableEntry<K, V>* entry = step();
        if (!entry) return 0;
        key = entry->key;
        value = entry->value;
        return 1;
    }

private:
    friend class HashTable<K, V>;

    HashTableEntry<K, V>* step() {
        if (next_cell) {
            next_cell = next_cell->next;
            if (next_cell) return next_cell;
        }
        while (next_index < table->n_alloc) {
            HashTableEntry<K, V>* head = table->buckets[next_index++];
            if (head) return next_cell = head;
        }
        next_index = table->n_alloc;
        return nullptr;
    }
};
