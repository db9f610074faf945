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
    void operator+=(const Set& other) {
        HashTableIter<T, NoValue> iter(other.table);
        T x;
        NoValue value;
        while (iter.next(x, value)) *this += x;
    }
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
