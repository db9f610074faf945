// Set<T>: a set of keys over a HashTable that stores no values; members come
// out of SetIter in the table's iteration order.
#pragma once

#include "hash_table.h"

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
