// Set<T>: a set of keys over a HashTable that stores no values; members come
// out of SetIter in the table's iteration order.
#pragma once

#include <new>
#include <optional>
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
    HashTableIter<T, NoValue>* iter;  // owned

    explicit SetIter(const Set<T>& set) : iter(nullptr) { reset(set); }
    ~SetIter() { delete iter; }
    SetIter(const SetIter&) = delete;
    SetIter& operator=(const SetIter&) = delete;

    void reset(const Set<T>& set) {
        if (iter)
            iter->reset(set.table);
        else
            iter = new HashTableIter<T, NoValue>(set.table);
    }
    int next(T& x) {
        NoValue value;
        return iter->next(x, value);
    }
};

// Walks a set in its iteration order while keeping the next members in
// view: ahead<K>() is the member K places after the one next() gave last
// (null, or zero, past the end). The members of a large set lie in no
// useful order in memory, so a loop over them uses this to ask for their
// memory a few steps before it reaches them.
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
// only a few members (the sinks of a net, the nets placed in a CLB). Up to N
// members lie in the set itself, in the order they were added, and no table
// is made for them; the first member beyond N moves them all into a Set of
// the small set's own, in that order, and the Set holds every member from
// then on (members come out of SmallSetIter in its order). A table per net
// would cost more than the net itself. The Set lies in the unit arena when
// the small set does.
template <class T, int N>
class SmallSet {
    static_assert(std::is_pointer_v<T> && N >= 1, "members in place are pointers beside a count");

public:
    SmallSet() : n_in_place(0) {}
    ~SmallSet() {
        if (n_in_place >= 0) return;
        if (UnitArena::holds(this)) {
            all->~Set<T>();
            UnitArena::release(all, sizeof(Set<T>));
        } else {
            delete all;
        }
    }
    SmallSet(const SmallSet&) = delete;
    SmallSet& operator=(const SmallSet&) = delete;

    void operator+=(T x) {
        if (n_in_place < 0) {
            *all += x;
        } else if (!contains(x)) {
            if (n_in_place < N)
                in_place[n_in_place++] = x;
            else
                move_to_set(x);
        }
    }
    int contains(T x) const {
        if (n_in_place < 0) return all->contains(x);
        for (int i = 0; i < n_in_place; i++)
            if (in_place[i] == x) return 1;
        return 0;
    }
    int size() const { return n_in_place < 0 ? all->size() : n_in_place; }

private:
    template <class, int>
    friend class SmallSetIter;

    // The N members in place and `x` into a new Set, which takes their place;
    // its first table holds 2 N members before it grows.
    void move_to_set(T x) {
        Set<T>* set = UnitArena::holds(this) ? new (UnitArena::allocate(sizeof(Set<T>)))
                                                   Set<T>(2 * N)
                                             : new Set<T>(2 * N);
        for (int i = 0; i < N; i++) *set += in_place[i];
        *set += x;
        all = set;
        n_in_place = -1;
    }

    int n_in_place;  // members in in_place, or -1 once they are in `all`
    union {
        T in_place[N];
        Set<T>* all;
    };
};

template <class T, int N>
class SmallSetIter {
public:
    explicit SmallSetIter(const SmallSet<T, N>& set) { reset(set); }

    void reset(const SmallSet<T, N>& set) {
        small = &set;
        next_in_place = 0;
        if (set.n_in_place < 0) {
            if (set_iter)
                set_iter->reset(*set.all);
            else
                set_iter.emplace(*set.all);
        }
    }
    int next(T& x) {
        if (small->n_in_place < 0) return set_iter->next(x);
        if (next_in_place == small->n_in_place) return 0;
        x = small->in_place[next_in_place++];
        return 1;
    }

private:
    const SmallSet<T, N>* small;
    int next_in_place;                   // the next member in place to give
    std::optional<SetIter<T>> set_iter;  // the walk of a set that moved
};
