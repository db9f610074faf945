#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "dyn_array.h"
#include "exact_text.h"
#include "hash_table.h"
#include "set.h"
#include "string_table.h"
#include "subprocess.h"
#include "unit_arena.h"

namespace {

// ---- DynArray ----

TEST(DynArray, CapacityDoublesFromOne) {
    const struct {
        int appends;
        int capacity;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {9, 16}, {17, 32}};
    for (const auto& c : cases) {
        DynArray<int> a(1);
        for (int i = 0; i < c.appends; i++) EXPECT_EQ(*(a += i * 7), i * 7);
        EXPECT_EQ(a.n_elts, c.appends) << c.appends;
        EXPECT_EQ(a.n_alloc, c.capacity) << c.appends;
        for (int i = 0; i < c.appends; i++) EXPECT_EQ(a[i], i * 7);
    }
}

TEST(DynArray, InitialCapacityIsAtLeastOne) {
    for (int size : {-4, 0, 1, 6}) {
        DynArray<char> a(size);
        EXPECT_EQ(a.n_alloc, size > 1 ? size : 1);
        EXPECT_EQ(a.n_elts, 0);
        a += 'x';
        EXPECT_EQ(a[0], 'x');
    }
}

TEST(DynArray, PopReturnsLastAndKeepsCapacity) {
    DynArray<int> a(1);
    a += 4;
    EXPECT_EQ(a.pop(), 4);
    EXPECT_EQ(a.n_elts, 0);
    EXPECT_EQ(a.n_alloc, 1);
    for (int i = 0; i < 5; i++) a += i;
    EXPECT_EQ(a.pop(), 4);
    EXPECT_EQ(a.pop(), 3);
    a += 9;
    EXPECT_EQ(a[3], 9);
    EXPECT_EQ(a.n_elts, 4);
    EXPECT_EQ(a.n_alloc, 8);
}

int by_value(const void* a, const void* b) { return NOXObject<int>::compare(a, b); }

TEST(DynArray, Sorts) {
    const std::vector<std::vector<int>> cases = {{}, {5}, {3, 1, 2}, {2, 2, -7, 40, 0, 2}};
    for (const auto& values : cases) {
        DynArray<int> a(1);
        for (int v : values) a += v;
        a.sort(by_value);
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        std::vector<int> got(a.elts, a.elts + a.n_elts);
        EXPECT_EQ(got, expected);
    }
}

TEST(DynArray, BadIndexOrPopStops) {
    const std::string index_failure =
        exact_text("Assertion failed: index >= 0 && index < n_elts, dyn_array\n");
    DynArray<int> a(8);
    a += 1;
    a += 2;
    const DynArray<int>& ca = a;
    // One past the end fails even though the capacity is larger.
    EXPECT_DEATH(a[2], index_failure);
    EXPECT_DEATH(a[-1], index_failure);
    EXPECT_DEATH(ca[2], index_failure);
    DynArray<int> empty(1);
    EXPECT_DEATH(empty[0], index_failure);
    EXPECT_DEATH(empty.pop(), exact_text("Assertion failed: n_elts > 0, dyn_array\n"));
}

// ---- HashTable ----

TEST(HashTable, StringHash) {
    const struct {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"abc", 0x674A},
        {"\xff", 0xFFFFFFFFu},
        {"a\xe9", 0xFFFFF9FFu},
        {"caf\xc3\xa9", 0x65BF63},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NOXObject<char*>::hash(const_cast<char*>(c.text)), c.hash) << c.text;
        EXPECT_EQ(NOXObject<const char*>::hash(c.text), c.hash) << c.text;
    }
    HashTable<char*, int> table(1001);
    char abc[] = "abc";
    table.put(abc, 1);
    ASSERT_NE(table.head(416), nullptr);
    EXPECT_EQ(table.head(416)->key, abc);
}

TEST(HashTable, NonPositiveSizeBecomesOne) {
    for (int size : {0, -3}) {
        HashTable<int, int> table(size);
        EXPECT_EQ(table.n_alloc, 1);
        for (int k = 0; k < 5; k++) table.put(k, k * k);
        EXPECT_EQ(table.size(), 5);
        for (int k = 0; k < 5; k++) {
            int v = -1;
            EXPECT_TRUE(table.get(k, v));
            EXPECT_EQ(v, k * k);
        }
    }
}

TEST(HashTable, RehashSizes) {
    const struct {
        int keys;        // distinct keys put
        int removed;     // of those, removed before the last put
        int size_after;  // table size after all keys are in
    } cases[] = {
        {10, 0, 10},
        {11, 0, 31},
        {31, 0, 31},
        {32, 0, 93},
        {94, 0, 279},
        // 10 keys, 3 removed: the pool is still full; the new key rehashes.
        {11, 3, 21},
        // Every key removed: the new table holds just the new key.
        {11, 10, 1},
    };
    for (const auto& c : cases) {
        HashTable<int, int> table(10);
        for (int k = 0; k < c.keys - 1; k++) table.put(k * 17, k);
        for (int k = 0; k < c.removed; k++) EXPECT_TRUE(table.remove(k * 17));
        table.put((c.keys - 1) * 17, c.keys - 1);
        SCOPED_TRACE(testing::Message() << c.keys << " keys, " << c.removed << " removed");
        EXPECT_EQ(table.n_alloc, c.size_after);
        EXPECT_EQ(table.size(), c.keys - c.removed);
        for (int k = 0; k < c.keys; k++) {
            int v = -1;
            bool present = k >= c.removed || k == c.keys - 1;
            EXPECT_EQ(table.get(k * 17, v), present ? 1 : 0) << k;
            EXPECT_EQ(v, present ? k : -1) << k;
        }
    }
}

// grow() rehashes at once as a full pool would: three times the pool,
// less the removed entries, which are dropped.
TEST(HashTable, GrowRehashesBeforeThePoolIsFull) {
    HashTable<int, int> table(10);
    for (int k : {1, 2, 3, 4}) table.put(k, k * 10);
    table.grow();
    EXPECT_EQ(table.n_alloc, 31);
    EXPECT_TRUE(table.remove(2));
    table.grow();
    EXPECT_EQ(table.n_alloc, 91);  // three times the pool less the removed entry (30), odd
    EXPECT_EQ(table.size(), 3);
    int v;
    for (int k : {1, 3, 4}) {
        EXPECT_TRUE(table.get(k, v)) << k;
        EXPECT_EQ(v, k * 10);
    }
    EXPECT_FALSE(table.get(2, v));
}

std::vector<int> keys_in_order(const HashTable<int, int>& table) {
    std::vector<int> keys;
    HashTableIter<int, int> iter(table);
    int k, v;
    while (iter.next(k, v)) keys.push_back(k);
    return keys;
}

// Keys come out in the order they were put, whatever their buckets: 40 and
// 3 (buckets 0 and 3) after 25 and 5 (bucket 5).
TEST(HashTable, IterationIsInsertionOrder) {
    HashTable<int, int> table(10);
    for (int k : {25, 5, 3, 15, 13, 40}) table.put(k, k);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{25, 5, 3, 15, 13, 40}));
    // Replacing a value keeps the order and does not grow the table.
    table.put(25, 99);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{25, 5, 3, 15, 13, 40}));
    int v;
    EXPECT_TRUE(table.get(25, v));
    EXPECT_EQ(v, 99);
    // A removed key is skipped; put again, it comes last.
    EXPECT_TRUE(table.remove(25));
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{5, 3, 15, 13, 40}));
    table.put(25, 1);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{5, 3, 15, 13, 40, 25}));
    EXPECT_EQ(table.n_alloc, 10);
    // Growth with removed entries (compaction) and without (relinking) keeps
    // the order; so do the chains, which a lookup still finds.
    EXPECT_TRUE(table.remove(13));
    for (int k : {62, 31, 1, 93}) table.put(k, k);
    EXPECT_EQ(table.n_alloc, 25);
    for (int k : {124, 2, 7, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23}) table.put(k, k);
    EXPECT_EQ(table.n_alloc, 75);
    EXPECT_EQ(keys_in_order(table),
              (std::vector<int>{5, 3,  15, 40, 25, 62, 31, 1,  93, 124, 2,  7,  8,
                                9, 10, 11, 12, 14, 16, 17, 18, 19, 20,  21, 22, 23}));
    for (int k : keys_in_order(table)) EXPECT_TRUE(table.get(k, v)) << k;
    EXPECT_FALSE(table.get(13, v));
}

// The table's rules written out plainly: the keys in a list in the order
// they were put, and the pool's growth (removed entries hold their slot in
// the pool until it grows).
struct TableModel {
    int n_alloc;
    int pool_used = 0;  // live and removed entries since the last rehash
    std::list<int> order;
    std::unordered_map<int, std::list<int>::iterator> place;

    explicit TableModel(int size) : n_alloc(size) {}
    void put(int key) {
        if (place.count(key)) return;
        if (pool_used == n_alloc) {
            n_alloc = static_cast<int>(order.size()) * 3 | 1;
            pool_used = static_cast<int>(order.size());
        }
        place[key] = order.insert(order.end(), key);
        pool_used++;
    }
    void remove(int key) {
        order.erase(place[key]);
        place.erase(key);
    }
    std::vector<int> keys() const { return {order.begin(), order.end()}; }
};

#ifdef __linux__
// Whether the `size` bytes at `p` lie in one mapping of this process.
bool in_one_mapping(const void* p, size_t size) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t dash = line.find('-');
        uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (start <= begin && begin < end) return begin + size <= end;
    }
    return false;
}
#endif

// Large tables, whose storage comes from the system's pages and whose pool's
// pages move when it grows with nothing removed, keep the same order as the
// plain rules, with removals between growths and without.
TEST(HashTable, LargeTablesFollowTheRulesThroughEveryRehash) {
    for (int remove_every : {0, 7}) {
        SCOPED_TRACE(testing::Message() << "removing every " << remove_every << "th key");
        HashTable<int, int> table(10);
        TableModel model(10);
        uint32_t x = 12345;
        for (int i = 0; i < 300000; i++) {
            x = x * 1103515245u + 12345u;
            int key = static_cast<int>(x >> 1);
            table.put(key, i);
            model.put(key);
            if (remove_every && i % remove_every == 0) {
                table.remove(key);
                model.remove(key);
            }
        }
        EXPECT_EQ(table.n_alloc, model.n_alloc);
        ASSERT_EQ(keys_in_order(table), model.keys());
        for (int key : model.keys()) {
            int v = -1;
            ASSERT_TRUE(table.get(key, v)) << key;
        }
#ifdef __linux__
        // Moved pages stay one mapping, which every kernel can move again.
        EXPECT_TRUE(in_one_mapping(table.bottom_cell, table.n_alloc * sizeof *table.bottom_cell));
#endif
    }
}

// keep_first drops the later entries, also across a rehash, and moves the
// kept ones to a table sized for them, in the order they were put (26 and
// 13 share bucket 0 of 13).
TEST(HashTable, KeepFirstDropsTheLaterEntries) {
    HashTable<int, int> table(10);
    for (int k : {26, 1, 2, 13, 3, 4, 5, 6, 7, 8, 9, 10}) table.put(k, k * 10);
    ASSERT_EQ(table.n_alloc, 31);
    table.keep_first(4, 2);
    EXPECT_EQ(table.n_alloc, 13);
    EXPECT_EQ(table.size(), 4);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{26, 1, 2, 13}));
    int v;
    for (int k : {26, 1, 2, 13}) {
        EXPECT_TRUE(table.get(k, v)) << k;
        EXPECT_EQ(v, k * 10);
    }
    for (int k : {3, 9, 10}) EXPECT_FALSE(table.get(k, v)) << k;
    table.put(3, 1);
    EXPECT_EQ(keys_in_order(table), (std::vector<int>{26, 1, 2, 13, 3}));
    table.keep_first(0, 0);
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.n_alloc, 1);
    EXPECT_TRUE(keys_in_order(table).empty());
    table.put(5, 50);
    EXPECT_TRUE(table.get(5, v));
    EXPECT_EQ(v, 50);
    // Sized for the entries expected, when more than those kept.
    table.keep_first(1, 10);
    EXPECT_EQ(table.n_alloc, 31);
    EXPECT_TRUE(table.get(5, v));
}

TEST(HashTable, RemoveAndEmptyIteration) {
    HashTable<int, int> table(10);
    EXPECT_EQ(table.remove(4), 0);
    HashTableIter<int, int> iter(table);
    int k, v;
    EXPECT_EQ(iter.next(k, v), 0);
    EXPECT_EQ(iter.next(k, v), 0);
    table.put(4, 40);
    EXPECT_EQ(table.remove(4), 1);
    EXPECT_EQ(table.remove(4), 0);
    EXPECT_EQ(table.size(), 0);
    table.put(4, 41);
    table.clear();
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.get(4, v), 0);
    EXPECT_EQ(table.n_alloc, 10);
    iter.reset(table);
    EXPECT_EQ(iter.next(k, v), 0);
}

TEST(HashTable, PointerKeysByIdentityTextKeysByText) {
    char a[] = "net", b[] = "net";
    HashTable<void*, int> by_address(10);
    by_address.put(a, 1);
    by_address.put(b, 2);
    EXPECT_EQ(by_address.size(), 2);
    HashTable<char*, int> by_text(10);
    by_text.put(a, 1);
    by_text.put(b, 2);
    EXPECT_EQ(by_text.size(), 1);
    int v;
    EXPECT_TRUE(by_text.get(a, v));
    EXPECT_EQ(v, 2);
}

TEST(HashTable, TextsWithEqualHashesStayApartThroughRehash) {
    // abq and aca have the same hash (26456), so they always share a chain.
    ASSERT_EQ(NOXObject<char*>::hash(const_cast<char*>("abq")), 26456u);
    ASSERT_EQ(NOXObject<char*>::hash(const_cast<char*>("aca")), 26456u);
    std::vector<std::string> texts = {"abq", "aca"};
    for (int i = 0; i < 12; i++) texts.push_back("t" + std::to_string(i));
    HashTable<char*, int> table(10);
    for (size_t i = 0; i < texts.size(); i++) table.put(&texts[i][0], static_cast<int>(i));
    ASSERT_EQ(table.n_alloc, 31);
    EXPECT_EQ(table.size(), static_cast<int>(texts.size()));
    // Found through copies at other addresses, with their own values.
    for (size_t i = 0; i < texts.size(); i++) {
        std::string copy = texts[i];
        int v = -1;
        EXPECT_TRUE(table.get(&copy[0], v)) << copy;
        EXPECT_EQ(v, static_cast<int>(i)) << copy;
    }
    char other[] = "acb";
    int v;
    EXPECT_FALSE(table.get(other, v));
    // The shared chain keeps insertion order: abq before aca.
    HashTableIter<char*, int> iter(table);
    char* key;
    std::vector<std::string> order;
    while (iter.next(key, v)) order.push_back(key);
    auto abq = std::find(order.begin(), order.end(), "abq");
    auto aca = std::find(order.begin(), order.end(), "aca");
    ASSERT_TRUE(abq != order.end() && aca != order.end());
    EXPECT_EQ(aca - abq, 1);
}

// ---- Set ----

std::vector<int*> members(const Set<int*>& set) {
    std::vector<int*> out;
    SetIter<int*> iter(set);
    int* x;
    while (iter.next(x)) out.push_back(x);
    return out;
}

TEST(Set, AddRemoveContains) {
    int objects[40];
    Set<int*> set;
    for (int& o : objects) set += &o;
    set += &objects[3];
    EXPECT_EQ(set.size(), 40);
    set -= &objects[3];
    set -= &objects[3];
    EXPECT_EQ(set.size(), 39);
    EXPECT_FALSE(set.contains(&objects[3]));
    EXPECT_TRUE(set.contains(&objects[4]));

    Set<int*> other;
    other += &objects[3];
    other += &objects[4];
    Set<int*> merged;
    merged += set;
    merged += other;
    EXPECT_EQ(merged.size(), 40);
    EXPECT_EQ(members(merged).size(), 40u);
    merged -= set;
    EXPECT_EQ(members(merged), std::vector<int*>{&objects[3]});
    Set<int*>& same = set;
    set -= same;
    EXPECT_EQ(set.size(), 0);
}

// Set() starts on a table of 10; a set made with a smaller first table
// grows by the table's own rule: the third member of a set of size 2
// rehashes it to 2 x 3 OR 1 = 7, the eighth to 21.
TEST(Set, FirstTableSizeAndGrowth) {
    EXPECT_EQ(Set<int*>().table.n_alloc, 10);
    int objects[8];
    Set<int*> set(2);
    struct {
        int members;
        int size;
    } steps[] = {{1, 2}, {2, 2}, {3, 7}, {7, 7}, {8, 21}};
    int added = 0;
    for (auto step : steps) {
        while (added < step.members) set += &objects[added++];
        EXPECT_EQ(set.table.n_alloc, step.size) << step.members << " members";
        EXPECT_EQ(set.size(), step.members);
        for (int i = 0; i < added; i++) EXPECT_TRUE(set.contains(&objects[i]));
    }
}

TEST(Set, RemovingEveryMemberWhileIteratingVisitsEachOnce) {
    int objects[50];
    Set<int*> set;
    for (int& o : objects) set += &o;
    std::vector<int*> expected = members(set);
    std::vector<int*> visited;
    SetIter<int*> iter(set);
    int* x;
    while (iter.next(x)) {
        visited.push_back(x);
        set -= x;
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(set.size(), 0);
    // A reset iterator over the emptied set yields nothing.
    iter.reset(set);
    EXPECT_EQ(iter.next(x), 0);
}

// A walk with look-ahead gives the members in the set's order and shows
// each member's successors up to its span, null past the end.
TEST(Set, LookaheadShowsTheMembersAhead) {
    int objects[40];
    for (int size : {0, 1, 3, 4, 5, 40}) {
        SCOPED_TRACE(testing::Message() << size << " members");
        Set<int*> set;
        for (int i = 0; i < size; i++) set += &objects[i];
        std::vector<int*> order = members(set);
        SetLookahead<int*, 4> walk(set);
        std::vector<int*> walked;
        int* x;
        while (walk.next(x)) {
            size_t at = walked.size();
            walked.push_back(x);
            int* seen[] = {walk.ahead<1>(), walk.ahead<2>(), walk.ahead<3>(), walk.ahead<4>()};
            for (size_t k = 1; k <= 4; k++)
                EXPECT_EQ(seen[k - 1], at + k < order.size() ? order[at + k] : nullptr) << k;
        }
        EXPECT_EQ(walked, order);
        EXPECT_EQ(walk.next(x), 0);
    }
}

// A small set lists its members in the order they were added, N in place
// and then in a block that doubles, up to max_listed; the member beyond
// moves them, in that order, into a Set that then holds every member and
// gives the Set's order. Adding a member twice changes nothing, in every
// form. The sizes cross each change of form.
TEST(SmallSet, MembersListedThenInASetOfTheirOwn) {
    using Small = SmallSet<int*, 2>;
    static_assert(Small::max_listed == 16, "the sizes below cross each form");
    int objects[40];
    for (int size : {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 40}) {
        SCOPED_TRACE(testing::Message() << size << " members");
        Small small;
        Set<int*> same_order(2 * Small::max_listed);
        for (int i = 0; i < size; i++) {
            small += &objects[i];
            small += &objects[i / 2];
            same_order += &objects[i];
        }
        EXPECT_EQ(small.size(), size);
        for (int i = 0; i < 40; i++) EXPECT_EQ(small.contains(&objects[i]), i < size) << i;

        std::vector<int*> walked;
        SmallSetIter<int*, 2> iter(small);
        int* x;
        while (iter.next(x)) walked.push_back(x);
        std::vector<int*> added;
        for (int i = 0; i < size; i++) added.push_back(&objects[i]);
        EXPECT_EQ(walked, size <= Small::max_listed ? added : members(same_order));
        iter.reset(small);
        EXPECT_TRUE(iter.next(x) == (size > 0));
    }
}

// ---- containers inside objects of the unit arena ----

struct ArenaObject {
    HashTable<int, int> table{10};
    DynArray<int> array{1};
    Set<int*> set{2};
};

// Once the arena is emptied, the next unit's first storage is where the
// first unit's was: the blocks are kept and filled again from the first.
TEST(UnitArena, AnEmptiedArenaStartsAgainInItsFirstBlock) {
    void* start = nullptr;
    // The first unit gives its objects back one by one, the second all at
    // once, the third finds the arena empty either way.
    for (int unit = 0; unit < 3; unit++) {
        SCOPED_TRACE(unit);
        void* first = UnitArena::allocate(100);
        void* second = UnitArena::allocate(3 << 20);  // in a block of its own
        if (unit == 0) start = first;
        EXPECT_EQ(first, start);
        EXPECT_TRUE(UnitArena::holds(first));
        EXPECT_TRUE(UnitArena::holds(second));
        if (unit == 1) {
            UnitArena::release_all();
        } else {
            UnitArena::release(second, 3 << 20);
            UnitArena::release(first, 100);
        }
    }
}

// A set of objects taken from the arena one after another comes out in the
// order the objects were added, not in the order of their addresses, also
// after members were removed and the set grew.
TEST(UnitArena, ASetOfArenaObjectsIsWalkedInTheOrderTheyWereAdded) {
    struct Object {
        char bytes[40];
    };
    std::vector<Object*> objects;
    for (int i = 0; i < 5000; i++)
        objects.push_back(static_cast<Object*>(UnitArena::allocate(sizeof(Object))));
    Set<Object*> set;
    std::vector<Object*> added;
    for (int i = 4999; i >= 0; i -= 2) added.push_back(objects[i]);  // the odd ones, backwards
    for (int i = 0; i < 5000; i += 2) added.push_back(objects[i]);   // then the even ones
    for (size_t i = 0; i < added.size(); i++) {
        set += added[i];
        if (i % 3 == 2) set -= added[i - 1];
    }
    std::vector<Object*> expected;
    for (size_t i = 0; i < added.size(); i++)
        if (i % 3 != 1 || i + 1 == added.size()) expected.push_back(added[i]);
    std::vector<Object*> walked;
    SetIter<Object*> iter(set);
    Object* object;
    while (iter.next(object)) walked.push_back(object);
    EXPECT_EQ(walked, expected);
    UnitArena::release_all();
}

// Containers that are part of an object of the unit arena take their
// storage from the arena and follow the same rules as anywhere else: the
// same growth, the same iteration order. The arena is emptied when the
// object, its storage included, is given back.
TEST(UnitArena, ContainersInsideArenaObjectsKeepTheirRules) {
    void* first = UnitArena::allocate(sizeof(ArenaObject));
    ArenaObject* in_arena = new (first) ArenaObject;
    ArenaObject on_heap;
    int objects[8];
    for (ArenaObject* o : {in_arena, &on_heap}) {
        for (int k = 0; k < 40; k++) o->table.put(k * 17, k);
        o->table.remove(34);
        for (int k = 0; k < 11; k++) o->array += k;
        for (int& x : objects) o->set += &x;
    }
    EXPECT_TRUE(UnitArena::holds(in_arena->table.buckets));
    EXPECT_TRUE(UnitArena::holds(in_arena->table.bottom_cell));
    EXPECT_TRUE(UnitArena::holds(in_arena->array.elts));
    EXPECT_TRUE(UnitArena::holds(in_arena->set.table.buckets));
    EXPECT_FALSE(UnitArena::holds(on_heap.table.buckets));
    EXPECT_FALSE(UnitArena::holds(on_heap.array.elts));

    EXPECT_EQ(in_arena->table.n_alloc, 93);
    EXPECT_EQ(in_arena->table.n_alloc, on_heap.table.n_alloc);
    EXPECT_EQ(keys_in_order(in_arena->table), keys_in_order(on_heap.table));
    EXPECT_EQ(in_arena->array.n_alloc, 16);
    for (int k = 0; k < 11; k++) EXPECT_EQ(in_arena->array[k], k);
    EXPECT_EQ(in_arena->set.table.n_alloc, 21);
    EXPECT_EQ(members(in_arena->set), members(on_heap.set));

    in_arena->~ArenaObject();
    UnitArena::release(in_arena, sizeof(ArenaObject));
    void* again = UnitArena::allocate(sizeof(ArenaObject));
    EXPECT_EQ(again, first);
    UnitArena::release(again, sizeof(ArenaObject));
}

// An array of an arena object whose storage was the last one handed out
// grows where it lies; its capacity still doubles from one.
TEST(UnitArena, LastArrayGrowsInPlace) {
    void* memory = UnitArena::allocate(sizeof(DynArray<int>));
    DynArray<int>* array = new (memory) DynArray<int>(1);
    int* storage = array->elts;
    for (int k = 0; k < 5; k++) *array += k;
    EXPECT_EQ(array->elts, storage);
    EXPECT_EQ(array->n_alloc, 8);
    for (int k = 0; k < 5; k++) EXPECT_EQ((*array)[k], k);
    // Once other storage follows it, it moves, keeping its elements.
    void* after = UnitArena::allocate(8);
    for (int k = 5; k < 9; k++) *array += k;
    EXPECT_NE(array->elts, storage);
    EXPECT_EQ(array->n_alloc, 16);
    for (int k = 0; k < 9; k++) EXPECT_EQ((*array)[k], k);
    UnitArena::release(after, 8);
    array->~DynArray<int>();
    UnitArena::release(memory, sizeof(DynArray<int>));
}

// A table of an arena object grows its pool where it lies while the pool
// is the last storage taken: right after the table is made, and after a
// growth that moved it (a moved pool is taken after the new buckets). Else
// the pool moves. The keys keep the order of a table on the heap.
TEST(UnitArena, TablePoolGrowsWhereItLiesWhenLast) {
    void* memory = UnitArena::allocate(sizeof(HashTable<int, int>));
    HashTable<int, int>* table = new (memory) HashTable<int, int>(10);
    HashTable<int, int> on_heap(10);
    const struct {
        int keys;             // keys in the table after the growth
        int size;             // the table's size after it
        bool storage_before;  // other storage is taken just before it
        bool stays;           // the pool lies where it lay
    } cases[] = {
        {11, 31, false, true},
        {32, 93, false, false},  // the buckets of the last growth follow the pool
        {94, 279, true, false},
        {280, 837, false, true},
    };
    std::vector<void*> others;
    int keys = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "growth to " << c.size);
        if (c.storage_before) others.push_back(UnitArena::allocate(8));
        const void* pool = table->bottom_cell;
        for (; keys < c.keys; keys++) {
            table->put(keys * 7, keys);
            on_heap.put(keys * 7, keys);
        }
        EXPECT_EQ(table->n_alloc, c.size);
        EXPECT_EQ(table->bottom_cell == pool, c.stays);
        EXPECT_TRUE(UnitArena::holds(table->bottom_cell));
        EXPECT_EQ(keys_in_order(*table), keys_in_order(on_heap));
    }
    table->~HashTable<int, int>();
    for (void* other : others) UnitArena::release(other, 8);
    UnitArena::release(memory, sizeof(HashTable<int, int>));
}

// A small set in the arena takes its block, and later its Set, from the
// arena: the storage handed out before and after the third member lies a
// block of four members apart, and after the member beyond max_listed a
// Set and its table apart. Given back one by one, the arena is empty again;
// given back at once (no destructor runs), nothing is left on the heap
// either (the leak checker of the sanitizer build would say so).
TEST(UnitArena, ASmallSetTakesItsBlockAndItsSetFromTheArena) {
    using Small = SmallSet<int*, 2>;
    int objects[Small::max_listed + 1];
    for (bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "given back at once" : "given back one by one");
        void* memory = UnitArena::allocate(sizeof(Small));
        auto* small = new (memory) Small;
        std::vector<char*> marks;  // storage taken between the members
        auto mark = [&] { marks.push_back(static_cast<char*>(UnitArena::allocate(8))); };
        *small += &objects[0];
        *small += &objects[1];
        mark();
        *small += &objects[2];
        mark();
        EXPECT_EQ(static_cast<size_t>(marks[1] - marks[0]), 8 + 4 * sizeof(int*));
        for (int i = 3; i < Small::max_listed; i++) *small += &objects[i];
        mark();
        *small += &objects[Small::max_listed];
        mark();
        EXPECT_GE(static_cast<size_t>(marks[3] - marks[2]),
                  8 + sizeof(Set<int*>) + 2 * Small::max_listed * (4 + 12));
        EXPECT_EQ(small->size(), Small::max_listed + 1);
        if (at_once) {
            UnitArena::release_all();
        } else {
            for (char* taken : marks) UnitArena::release(taken, 8);
            small->~Small();
            UnitArena::release(memory, sizeof(Small));
        }
        void* again = UnitArena::allocate(8);
        EXPECT_EQ(again, memory);
        UnitArena::release(again, 8);
    }
}

// ---- Limits: the growth rule of every container ----

// Below its limit each container grows by its own rule; at the limit the
// size stops there; beyond, nothing wraps.
TEST(Limits, SizesGrowByTheirRulesUpToTheLimit) {
    const size_t mib = size_t(1) << 20;
    const struct {
        const char* name;
        size_t size;
        size_t expected;
    } cases[] = {
        {"table of 0 live entries", size_t(HashTable<int, int>::grown_size(0)), 1},
        {"table of 10 live entries", size_t(HashTable<int, int>::grown_size(10)), 31},
        {"table of 11 live entries", size_t(HashTable<int, int>::grown_size(11)), 33},
        {"table at a third of the limit", size_t(HashTable<int, int>::grown_size(715827882)),
         INT_MAX},
        {"table above a third of the limit", size_t(HashTable<int, int>::grown_size(715827883)),
         INT_MAX},
        {"table one below the limit", size_t(HashTable<int, int>::grown_size(INT_MAX - 1)),
         INT_MAX},
        {"array of 1 for index 1", size_t(DynArray<int>::grown_size(1, 1)), 2},
        {"array of 4 for index 10", size_t(DynArray<int>::grown_size(4, 10)), 11},
        {"array of 2^30", size_t(DynArray<int>::grown_size(1 << 30, 1 << 30)), INT_MAX},
        {"array for the last index", size_t(DynArray<int>::grown_size(INT_MAX - 5, INT_MAX - 1)),
         INT_MAX},
        {"first arena block", UnitArena::next_block_size(0, 0, 100), mib},
        {"second arena block", UnitArena::next_block_size(1, mib, 100), 2 * mib},
        {"largest arena block", UnitArena::next_block_size(7, 64 * mib, 100), 64 * mib},
        {"block for a large request", UnitArena::next_block_size(3, 8 * mib, 200 * mib), 256 * mib},
        {"last arena block", UnitArena::next_block_size(4095, 64 * mib, 1), 64 * mib},
        {"block of the largest piece",
         UnitArena::next_block_size(1, mib, UnitArena::piece_bytes.max),
         UnitArena::piece_bytes.max},
    };
    for (const auto& c : cases) EXPECT_EQ(c.size, c.expected) << c.name;
}

// A request beyond a limit or beyond what its size type holds stops with the
// limit's message, through the usual error stop: the output file is
// removed, the status is 1.
TEST(Limits, BeyondTheLimitStopsWithItsMessage) {
    const std::string table = "ERROR: too many hash table entries (limit 2147483647)\n";
    const std::string array = "ERROR: too many array elements (limit 2147483647)\n";
    const std::string piece =
        "ERROR: too many bytes of storage in one piece (limit 70368744177664)\n";
    const std::string blocks = "ERROR: too many unit arena blocks (limit 4096)\n";
    const std::string name = "ERROR: too many characters in a name (limit 2147483646)\n";
    const struct {
        const char* name;
        std::function<void()> request;
        std::string message;
    } cases[] = {
        {"table full at the limit", [] { HashTable<int, int>::grown_size(INT_MAX); }, table},
        {"array index at the limit", [] { DynArray<int>::grown_size(INT_MAX, INT_MAX); }, array},
        {"block after the last", [] { UnitArena::next_block_size(4096, size_t(1) << 26, 1); },
         blocks},
        {"block beyond the largest piece",
         [] { UnitArena::next_block_size(1, size_t(1) << 20, UnitArena::piece_bytes.max + 1); },
         piece},
        {"block that doubling would wrap",
         [] { UnitArena::next_block_size(3, size_t(1) << 22, (size_t(1) << 63) + 1); }, piece},
        {"arena object whose aligned size wraps", [] { UnitArena::allocate(SIZE_MAX - 3); }, piece},
        {"arena object extended to wrap",
         [] {
             void* p = UnitArena::allocate(8);
             UnitArena::extend(p, 8, SIZE_MAX - 3);
         },
         piece},
        {"pages whose span wraps", [] { UnitArena::allocate_pages(SIZE_MAX - 100); }, piece},
        {"name of INT_MAX characters",
         [] {
             StringTable names(64, 11);
             names.intern("abc", INT_MAX, nox_string_hash("abc"));
         },
         name},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = dir.write("partial.blif", "half");
        EXPECT_EXIT(
            {
                ErrorHandler::CurrentOutputFileName = const_cast<char*>(output.c_str());
                c.request();
                std::exit(3);
            },
            testing::ExitedWithCode(1), exact_text(c.message));
        EXPECT_FALSE(file_exists(output));
    }
}

void throw_bad_alloc() { throw std::bad_alloc(); }
// Called through a pointer, so that the compiler sees no throw in a
// function that must not throw.
void (*volatile bad_alloc_thrower)() = throw_bad_alloc;

// A std::bad_alloc that no handler catches is the out-of-memory stop, not
// an abort.
TEST(Limits, EscapingBadAllocIsOutOfMemory) {
    EXPECT_EXIT(
        {
            ErrorHandler::ProgramName = const_cast<char*>("kln2blif");
            []() noexcept { bad_alloc_thrower(); }();
        },
        testing::ExitedWithCode(1), exact_text("kln2blif is out of memory\n"));
}

}  // namespace
