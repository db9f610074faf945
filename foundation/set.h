// Set<T>: a set of keys over a HashTable that stores no values; members come
// out of SetIter in the order they were added.
#pragma once

#include <type_traits>

#include "hash_table.h"
#include "unit_arena.h"

template <class T>
class Set {
public:
    HashTable<T, NoValue> table;

    Set() : table(10) {}
    // A set whose first table has `size` entries, for sets that usually
    // hold fewer members than ten.
    explicit Set(int size) : table(size) {}

    void operator+=(const T& x) { table.put(x, NoValue()); }
    void operator+=(const Set& other);
    void operator-=(const T& x) { table.remove(x); }
    void operator-=(const Set& other) {
        HashTableIter<T, NoValue> iter(other.table);
        T x;
        NoValue value;
        while (iter.next(x, value)) table.remove(x);
    }
    int contains(T x) const {
        NoValue value;
        return table.get(x, value);
    }
    int size() const { return table.size(); }
};

template <class T>
class SetIter {
public:
    HashTableIter<T, NoValue> iter;

    explicit SetIter(const Set<T>& set) : iter(set.table) {}

    void reset(const Set<T>& set) { iter.reset(set.table); }
    int next(T& x) {
        NoValue value;
        return iter.next(x, value);
    }
};

// Walks a set in its iteration order while keeping the next members in
// view: ahead<K>() is the member K places after the one next() gave last
// (null, or zero, past the end), so that a loop over a large set can ask
// for the memory of members, and of what they point to, a few steps before
// it reaches them.
//
// The walk has read the next Span members of the set already: a loop must
// not free a member, or remove it from the set, before the walk has passed
// it, and must not add members to the set at all.
template <class T, int Span = 16>
class SetLookahead {
public:
    explicit SetLookahead(const Set<T>& set) : iter(set) {
        for (int i = 0; i < Span; i++) fill(i);
    }
    SetLookahead(const SetLookahead&) = delete;
    SetLookahead& operator=(const SetLookahead&) = delete;

    int next(T& x) {
        if (!present[head]) return 0;
        x = ring[head];
        fill(head);
        head = (head + 1) % Span;
        return 1;
    }
    template <int K>
    T ahead() const {
        static_assert(1 <= K && K <= Span, "the walk sees only Span members ahead");
        int slot = (head + K - 1) % Span;
        return present[slot] ? ring[slot] : T();
    }

private:
    void fill(int slot) { present[slot] = iter.next(ring[slot]); }

    SetIter<T> iter;
    T ring[Span];
    int present[Span];  // whether ring[slot] holds a member
    int head = 0;       // the slot of the member next() gives
};

// Adds the members in `other`'s order.
template <class T>
void Set<T>::operator+=(const Set& other) {
    SetIter<T> iter(other);
    T x;
    while (iter.next(x)) *this += x;
}

// SmallSet<T, N>: a set of pointers for the many sets of a netlist that hold
// only a few members (the sinks of a net, the nets placed in a CLB). Members
// are listed in the order they were added: up to N in the set itself, then
// in a block of their own, which doubles from 2 N members up to `max_listed`;
// the member beyond that moves them all into a Set of the small set's own,
// in that order, and the Set holds every member from then on (members come
// out of SmallSetIter in its order). A table per net would cost more than
// the net itself, and a list of a few members is searched at once. The
// block and the Set lie in the unit arena when the small set does.
template <class T, int N>
class SmallSet {
    static_assert(std::is_pointer_v<T> && N >= 1 && (N & (N - 1)) == 0,
                  "members in place are pointers beside a count; blocks double from 2 N");

public:
    // The most members kept in a list (in place or in a block).
    static constexpr int max_listed = 8 * N;

    SmallSet() : n(0) {}
    ~SmallSet() {
        if (n > N) {
            UnitArena::give_back(this, block, capacity(n));
        } else if (n < 0) {
            UnitArena::dispose(this, all);
        }
    }
    SmallSet(const SmallSet&) = delete;
    SmallSet& operator=(const SmallSet&) = delete;

    void operator+=(T x) {
        if (n < 0) {
            *all += x;
        } else if (!contains(x)) {
            if (n < N)
                in_place[n++] = x;
            else if (n == max_listed)
                move_to_set(x);
            else
                add_to_block(x);
        }
    }
    int contains(T x) const {
        if (n < 0) return all->contains(x);
        const T* members = listed();
        for (int i = 0; i < n; i++)
            if (members[i] == x) return 1;
        return 0;
    }
    int size() const { return n < 0 ? all->size() : n; }

private:
    template <class, int>
    friend class SmallSetIter;

    const T* listed() const { return n <= N ? in_place : block; }

    // The members a block of a small set of `listed` members (more than N)
    // has room for: 2 N, doubled as often as needed.
    static int capacity(int listed) {
        int room = 2 * N;
        while (room < listed) room *= 2;
        return room;
    }

    // Adds `x` to the block, which the members in place move to first and
    // which doubles when full.
    void add_to_block(T x) {
        if (n == N) {
            T* moved = UnitArena::take<T>(this, 2 * N);
            for (int i = 0; i < N; i++) moved[i] = in_place[i];
            block = moved;
        } else if (n == capacity(n) && !UnitArena::extend(this, block, n, 2 * n)) {
            block = UnitArena::grow(this, block, n, 2 * n);
        }
        block[n++] = x;
    }

    // The listed members and `x` into a new Set, which takes their place;
    // its first table holds twice as many before it grows.
    void move_to_set(T x) {
        Set<T>* set = UnitArena::make<Set<T>>(this, 2 * max_listed);
        for (int i = 0; i < n; i++) *set += block[i];
        *set += x;
        UnitArena::give_back(this, block, capacity(n));
        all = set;
        n = -1;
    }

    int n;  // members listed, or -1 once they are in `all`
    union {
        T in_place[N];  // while n <= N
        T* block;       // while N < n <= max_listed: capacity(n) members
        Set<T>* all;
    };
};

template <class T, int N>
class SmallSetIter {
public:
    explicit SmallSetIter(const SmallSet<T, N>& set) { reset(set); }

    void reset(const SmallSet<T, N>& set) {
        small = &set;
        next_listed = 0;
        if (set.n < 0) set_iter.reset(set.all->table);
    }
    int next(T& x) {
        if (small->n < 0) {
            NoValue value;
            return set_iter.next(x, value);
        }
        if (next_listed == small->n) return 0;
        x = small->listed()[next_listed++];
        return 1;
    }

private:
    const SmallSet<T, N>* small;
    int next_listed;                     // the next listed member to give
    HashTableIter<T, NoValue> set_iter;  // the walk of a set that moved
};
