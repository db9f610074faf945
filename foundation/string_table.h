// StringTable: keeps one copy of each distinct text and hands out its
// address, so equal texts are equal pointers. Copies are packed into blocks
// of the size the table is made with (NameTable's: 4098 bytes; a block for a
// text that needs more has that text's size, and so have the blocks after
// it) and never move; a copy lives until release_since gives back the
// texts stored after a mark that comes before it, or until the table ends. Each
// copy is preceded by its link: one pointer, null when the text is stored,
// that the model sets to tie the name to the object it names (the net of
// that name in the current unit), so that a use of the name reaches the
// object without a second lookup.
#pragma once

#include <climits>
#include <cstring>

#include "dyn_array.h"
#include "growth.h"
#include "hash_table.h"
#include "prefetch.h"

struct StringArea {
    char* bottom;  // start of the block
    char* top;     // first free byte
    size_t size;   // bytes in the block
};

// A point in a table's history, to which release_since goes back.
struct StringTableMark {
    int entries;  // texts stored
    int block;    // the block being filled
    size_t used;  // bytes used in it
};

class StringTable {
public:
    // The longest text the table stores: with its NUL, its size is an int.
    static constexpr Limit name_limit = {"characters in a name", INT_MAX - 1};
    // The most texts the table stores: its index keeps a bucket free for
    // every text (see intern), and has at most as many buckets as a hash
    // table may.
    static constexpr Limit names_limit = {"names", HashTable<char*, NoValue>::limit.max / 2};

    HashTable<char*, NoValue> table;  // keys: the stored copies, each its own value
    DynArray<StringArea> storage;     // blocks in creation order; the last one fills

    StringTable(int string_size, int hash_size);
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The stored copy of name (stored first if new). Not to be modified.
    char* intern(const char* name);
    // The same for the first `length` characters of name (fewer if it ends
    // earlier).
    char* intern(const char* name, int length);
    // The same as intern(name) for a text whose length (up to its NUL) and
    // string hash (nox_string_hash) the caller already has, as the scanner
    // does for the words it reads.
    char* intern(const char* name, int length, uint32_t hash);

    // Ask for the lines that interning a text whose hash is `hash` reads,
    // one after another: its bucket of the index (bucket_of(hash)), the
    // first entry of the bucket's chain, and that entry's copy with its link
    // when their hashes agree. Each reads the line the one before asked for,
    // so a caller asks for them in this order, some time apart, with the
    // bucket it had from bucket_of; after the index has grown, that bucket
    // may be another text's, or none (the lines asked for are then of no
    // use, and do no harm). They only ask, and change nothing; asking is
    // worth its cost only for an index of at least prefetch_from buckets
    // (worth_prefetching): a smaller one, with the entries and copies it
    // leads to, stays in a core's second-level cache (a chip of a design of
    // many small ones), where the requests are work that gains nothing.
    static constexpr int prefetch_from = 1 << 16;
    bool worth_prefetching() const { return table.n_alloc >= prefetch_from; }
    int bucket_of(uint32_t hash) const {
        return static_cast<int>(hash % static_cast<uint32_t>(table.n_alloc));
    }
    void prefetch_bucket(int bucket) const { prefetch(&table.buckets[bucket]); }
    void prefetch_entry(int bucket) const {
        if (bucket >= table.n_alloc) return;
        if (const auto* e = table.head(bucket)) prefetch(e);
    }
    void prefetch_copy(int bucket, uint32_t hash) const {
        if (bucket >= table.n_alloc) return;
        const auto* e = table.head(bucket);
        if (e && e->hash == hash) prefetch(e->key - link_size);
    }

    // The present point, and the release of every text stored after it:
    // interning such a text again stores it anew. The caller guarantees
    // that none of those copies is still in use; the blocks taken for
    // them go back to the heap.
    StringTableMark mark() const;
    void release_since(const StringTableMark& mark);

    // The link of a stored copy, and setting it.
    static void* link(const char* copy) {
        void* value;
        std::memcpy(&value, copy - link_size, link_size);
        return value;
    }
    static void set_link(char* copy, void* value) {
        std::memcpy(copy - link_size, &value, link_size);
    }

    // The bytes of a link; copies are packed without alignment.
    static constexpr int link_size = sizeof(void*);

private:
    void allocate(size_t new_size);

    // Recently returned copies, each in the slot of its address. A stored
    // copy is its own interned form, and names are often interned again
    // right after the scanner interned them (the model interns every name
    // it receives): such a call then needs no index lookup.
    static const int n_recent = 256;
    char* recent[n_recent];
    static int recent_slot(const char* copy) {
        return static_cast<int>((reinterpret_cast<uintptr_t>(copy) >> 2) % n_recent);
    }
};

class StringTableIter {
public:
    HashTableIter<char*, NoValue> iter;

    explicit StringTableIter(const StringTable& table) : iter(table.table) {}
    int next(char*& name) {
        NoValue value;
        return iter.next(name, value);
    }
};

// The one table of names (4098-byte blocks, 1001 buckets, which hold 500
// names before the index first grows).
extern StringTable NameTable;
