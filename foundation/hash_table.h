// HashTable<K, V>: a chained hash table whose entries come from one pooled
// block, in the order they were put. Iteration follows that order: the keys
// come out in insertion order, whatever their hashes, and a removed key is
// skipped. So every walk over a unit's sets follows the design file, and
// the output depends on nothing but the input. NOXObject<T> supplies the
// hash, equality and ordering of each key type.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "growth.h"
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

// A pointer hashes to the number of the 64-byte line it lies in. The
// objects of a unit are taken from the unit arena one after another, so
// objects made one after another fill buckets one after another, and two
// objects share a hash only when they lie in one line.
template <class T>
struct NOXObject<T*> {
    static uint32_t hash(T* const& key) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 6);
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

// The value type of a table that stores no values: a set's members carry
// none, and a string table's copies are their own values. get() and the
// iterator hand out NoValue().
struct NoValue {};

template <class V, bool = std::is_empty<V>::value>
struct HashTableValue {
    V value;
};
template <class V>
struct HashTableValue<V, true> {};

// Entries are linked by their place in the pool: `next` (and each bucket)
// holds 1 + the pool index of the entry, 0 for none, and `removed_link`
// for an entry that was removed (no link is that large). Half the size of
// a pointer, and the pool may move as a whole when it grows.
const uint32_t removed_link = UINT32_MAX;
template <class K, class V, bool = KeepsHash<K>::value, bool = std::is_empty<V>::value>
struct HashTableEntry : HashTableValue<V> {
    K key;
    uint32_t next;  // the next entry of the same bucket
};

// A set's entry (no value) is packed: a pointer key and its link take 12
// bytes, not 16, and a large unit's sets hold millions of them.
#pragma pack(push, 4)
template <class K, class V>
struct HashTableEntry<K, V, false, true> {
    K key;
    uint32_t next;  // the next entry of the same bucket
};
#pragma pack(pop)

template <class K, class V, bool Empty>
struct HashTableEntry<K, V, true, Empty> : HashTableValue<V> {
    K key;
    uint32_t next;  // the next entry of the same bucket
    uint32_t hash;  // NOXObject<K>::hash(key)
};

template <class K, class V>
class HashTableIter;

template <class K, class V>
class HashTable {
public:
    typedef HashTableEntry<K, V> Entry;

    // The most buckets, and so entries, of a table: its sizes are ints.
    // Odd, as the sizes are; a link (1 + a pool index) fits in 32 bits.
    static constexpr Limit limit = {"hash table entries", INT_MAX};
    static_assert(limit.max % 2 == 1 && limit.max < removed_link, "sizes odd, links 32 bits");

    // The size that a table of `n` entries grows to: three times as many,
    // odd, and room for one more.
    static int grown_size(int n) {
        return static_cast<int>(
            grown(limit, static_cast<size_t>(n), static_cast<size_t>(n) + 1, 3) | 1);
    }

    int n_removed_elts;  // pool entries removed since the last rehash or clear
    int n_alloc;         // number of buckets and of pool entries
    // The buckets and the pool come from the unit arena when the table is
    // part of one of its objects. Large ones come straight from the
    // system's pages, which are zero and take memory only where they are
    // written: a pool grown to three times its entries costs no more than
    // the entries put so far.
    uint32_t* buckets;   // the first entry of each chain (see Entry::next)
    Entry* bottom_cell;  // the pool
    Entry* top_cell;     // next free pool entry

    explicit HashTable(int size) : n_removed_elts(0), n_alloc(size > 0 ? size : 1) {
        buckets = UnitArena::take<uint32_t>(this, n_alloc, true);
        bottom_cell = top_cell = UnitArena::take<Entry>(this, n_alloc);
    }
    ~HashTable() {
        UnitArena::give_back(this, buckets, n_alloc);
        UnitArena::give_back(this, bottom_cell, n_alloc);
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    int size() const { return static_cast<int>(top_cell - bottom_cell) - n_removed_elts; }

    // The first entry of bucket `index`'s chain, or null.
    Entry* head(int index) const { return entry(buckets[index]); }

    void put(const K& key, const V& value) { put(key, value, NOXObject<K>::hash(key)); }

    int get(const K& key, V& value) const { return get(key, value, NOXObject<K>::hash(key)); }

    // get and put for a key whose hash the caller already has; `hash` must
    // be NOXObject<K>::hash(key).
    int get(const K& key, V& value, uint32_t hash) const {
        Entry* found = entry(*get_cell(key, hash));
        if (!found) return 0;
        value = value_of(found);
        return 1;
    }
    void put(const K& key, const V& value, uint32_t hash) {
        uint32_t* link = get_cell(key, hash);
        if (*link) {
            set_value(entry(*link), value);
            return;
        }
        if (top_cell == bottom_cell + n_alloc) {
            // The arguments may live in this table's pool, which rehash moves.
            K k = key;
            V v = value;
            rehash();
            put(k, v, hash);
            return;
        }
        Entry* added = top_cell++;
        added->next = 0;
        added->key = key;
        set_value(added, value);
        if constexpr (KeepsHash<K>::value) added->hash = hash;
        *link = link_of(added);
    }

    // The stored key equal to `key` (whose hash is `hash`), or null. Only
    // for entries that keep their keys aligned (a set's packed entry does
    // not).
    const K* find(const K& key, uint32_t hash) const {
        static_assert(alignof(Entry) >= alignof(K), "find hands out a misaligned key");
        Entry* found = entry(*get_cell(key, hash));
        return found ? &found->key : nullptr;
    }

    // Unlinks key's entry and marks it removed; it keeps its pool slot until
    // the next compaction, and iteration skips it.
    int remove(const K& key) {
        uint32_t* link = get_cell(key, NOXObject<K>::hash(key));
        Entry* found = entry(*link);
        if (!found) return 0;
        *link = found->next;
        found->next = removed_link;
        n_removed_elts++;
        return 1;
    }

    // Grows the table now as a full pool would make it grow (to three times
    // its size), for a user that keeps its chains shorter than a full pool
    // leaves them.
    void grow() { rehash(); }

    // The number of entries put into the pool since the last growth,
    // compaction or clear: with nothing removed, the keys put from now on
    // lie from this place of the pool on (see set_values_from).
    int pool_top() const { return static_cast<int>(top_cell - bottom_cell); }

    // Gives the value `value` to every key put since pool_top() was `first`,
    // in a table that nothing was removed from since then.
    void set_values_from(int first, const V& value) {
        for (Entry* e = bottom_cell + first; e < top_cell; e++) set_value(e, value);
    }

    // Keeps the first `n` entries put and drops the later ones, for a
    // table that nothing was ever removed from: its pool then holds the
    // entries in the order they were put. The kept entries move to a new
    // table of grown_size(max(n, expected)), `expected` being the entries
    // the caller expects it to hold soon, and are linked there in the order
    // they were put; the cost follows the new table, not the old one.
    void keep_first(int n, int expected) {
        ErrorHandler::system_assert(n_removed_elts == 0 && 0 <= n && n <= size(),
                                    "keep_first of %d entries, hash_table", n);
        int new_alloc = grown_size(n > expected ? n : expected);
        Entry* pool = UnitArena::take<Entry>(this, new_alloc);
        for (int i = 0; i < n; i++) pool[i] = bottom_cell[i];
        move_to(pool, pool + n, new_alloc);
    }

    void clear() {
        top_cell = bottom_cell;
        std::memset(buckets, 0, static_cast<size_t>(n_alloc) * sizeof *buckets);
        n_removed_elts = 0;
    }

private:
    friend class HashTableIter<K, V>;

    // The entry of a link value (see Entry::next), or null for 0, and the
    // link value of an entry of the pool.
    Entry* entry(uint32_t link) const { return link ? bottom_cell + (link - 1) : nullptr; }
    uint32_t link_of(const Entry* e) const { return static_cast<uint32_t>(e - bottom_cell) + 1; }

    static V value_of(const Entry* e) {
        if constexpr (std::is_empty<V>::value)
            return V();
        else
            return e->value;
    }
    static void set_value(Entry* e, const V& value) {
        if constexpr (std::is_empty<V>::value)
            (void)e, (void)value;
        else
            e->value = value;
    }

    static uint32_t hash_of(const Entry* e) {
        if constexpr (KeepsHash<K>::value)
            return e->hash;
        else
            return NOXObject<K>::hash(K(e->key));  // a copy: a set's key may be unaligned
    }

    // Grows to grown_size of the live entries, keeping them in the order
    // they were put; removed entries are dropped.
    void rehash() {
        int new_alloc = grown_size(n_alloc - n_removed_elts);
        if (n_removed_elts == 0)
            relink_in_place(new_alloc);
        else
            compact(new_alloc);
    }

    // The entries keep their places in the pool and only the chains are
    // linked anew, in pool order. The pool grows first, where it lies if it
    // can (in the arena, when it is the last storage taken); else it moves,
    // after the new buckets are taken, so that it is the last storage again
    // at its next growth.
    void relink_in_place(int new_alloc) {
        bool grown = UnitArena::extend(this, bottom_cell, n_alloc, new_alloc);
        uint32_t* new_buckets = UnitArena::take<uint32_t>(this, new_alloc, true);
        int used = static_cast<int>(top_cell - bottom_cell);
        if (!grown) bottom_cell = UnitArena::grow(this, bottom_cell, n_alloc, new_alloc);
        UnitArena::give_back(this, buckets, n_alloc);
        buckets = new_buckets;
        top_cell = bottom_cell + used;
        n_alloc = new_alloc;
        for (Entry* e = bottom_cell; e < top_cell; e++) append(e);
    }

    // The live entries are copied into a new pool in pool order, and linked
    // in that order.
    void compact(int new_alloc) {
        Entry* pool = UnitArena::take<Entry>(this, new_alloc);
        Entry* top = pool;
        for (Entry* e = bottom_cell; e < top_cell; e++)
            if (e->next != removed_link) *top++ = *e;
        move_to(pool, top, new_alloc);
    }

    // Makes `pool` (from take, `new_alloc` entries, those up to `top` in
    // use) the table's pool, with new buckets, gives back the old storage
    // and links the entries in pool order.
    void move_to(Entry* pool, Entry* top, int new_alloc) {
        uint32_t* new_buckets = UnitArena::take<uint32_t>(this, new_alloc, true);
        UnitArena::give_back(this, buckets, n_alloc);
        UnitArena::give_back(this, bottom_cell, n_alloc);
        buckets = new_buckets;
        bottom_cell = pool;
        top_cell = top;
        n_removed_elts = 0;
        n_alloc = new_alloc;
        for (Entry* e = bottom_cell; e < top_cell; e++) append(e);
    }

    // Hooks the entry `e` of the pool at the end of its chain.
    void append(Entry* e) {
        e->next = 0;
        uint32_t* tail = &buckets[hash_of(e) % static_cast<uint32_t>(n_alloc)];
        while (*tail) tail = &entry(*tail)->next;
        *tail = link_of(e);
    }

    // The link that points (or would point) to key's entry: a bucket or an
    // entry's next field; hash is NOXObject<K>::hash(key).
    uint32_t* get_cell(const K& key, uint32_t hash) const {
        uint32_t* link = &buckets[hash % static_cast<uint32_t>(n_alloc)];
        for (Entry* e; (e = entry(*link)); link = &e->next) {
            if constexpr (KeepsHash<K>::value) {
                // An interned text is often looked up by its own address.
                if (e->hash == hash && (e->key == key || NOXObject<K>::equal(key, e->key))) break;
            } else if (NOXObject<K>::equal(key, K(e->key))) {  // as in hash_of
                break;
            }
        }
        return link;
    }
};

// Walks a table's keys in the order they were put, skipping removed ones.
// Keys may be removed during the walk; a key put during the walk may make
// the table grow, after which the walk must be reset.
template <class K, class V>
class HashTableIter {
public:
    const HashTable<K, V>* table;
    int next_entry;  // the pool index of the next entry to look at

    HashTableIter() : table(nullptr), next_entry(0) {}
    explicit HashTableIter(const HashTable<K, V>& table) { reset(table); }

    void reset(const HashTable<K, V>& table) {
        this->table = &table;
        next_entry = 0;
    }

    int next(K& key, V& value) {
        const HashTableEntry<K, V>* top = table->top_cell;
        for (const HashTableEntry<K, V>* e = table->bottom_cell + next_entry; e < top; e++) {
            if (e->next == removed_link) continue;
            next_entry = static_cast<int>(e - table->bottom_cell) + 1;
            key = e->key;
            value = HashTable<K, V>::value_of(e);
            return 1;
        }
        next_entry = static_cast<int>(top - table->bottom_cell);
        return 0;
    }
};
