// DynArray<T>: a growable array of values in one contiguous block, with
// doubling growth, checked indexing, pop and sort.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "growth.h"
#include "unit_arena.h"
#include "utilities.h"

// Stops the program on a violated precondition of an array operation,
// naming the condition. Active in every build type.
[[noreturn]] inline void dyn_array_assertion_failed(const char* condition) {
    std::fprintf(stderr, "Assertion failed: %s, dyn_array\n", condition);
    std::fflush(stderr);
    std::abort();
}

#define DYN_ARRAY_CHECK(condition) ((condition) ? (void)0 : dyn_array_assertion_failed(#condition))

template <class T>
class DynArray {
public:
    // The most elements of an array: its counts are ints.
    static constexpr Limit limit = {"array elements", INT_MAX};

    // The capacity that an array of capacity `n_alloc` grows to so that
    // `index` is valid: twice as many elements, or as many as needed.
    static int grown_size(int n_alloc, int index) {
        return static_cast<int>(
            grown(limit, static_cast<size_t>(n_alloc), static_cast<size_t>(index) + 1, 2));
    }

    int n_elts;   // elements in use
    int n_alloc;  // capacity of elts, at least 1
    T* elts;      // owned storage block (from the unit arena when the array
                  // is part of one of its objects)

    explicit DynArray(int n_alloc)
        : n_elts(0),
          n_alloc(n_alloc > 1 ? n_alloc : 1),
          elts(UnitArena::take<T>(this, this->n_alloc)) {}
    ~DynArray() { UnitArena::give_back(this, elts, n_alloc); }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    T& operator[](int index) {
        DYN_ARRAY_CHECK(index >= 0 && index < n_elts);
        return elts[index];
    }
    const T& operator[](int index) const {
        DYN_ARRAY_CHECK(index >= 0 && index < n_elts);
        return elts[index];
    }

    // Appends a copy of elt; returns the address of the stored element
    // (valid until the next growth).
    T* operator+=(T elt) {
        T* slot = realloc_array(n_elts);
        *slot = elt;
        return slot;
    }

    T pop() {
        DYN_ARRAY_CHECK(n_elts > 0);
        return elts[--n_elts];
    }

    // compare_fn receives the addresses of two elements.
    void sort(int (*compare_fn)(const void*, const void*)) {
        if (n_elts > 1) std::qsort(elts, n_elts, sizeof(T), compare_fn);
    }

private:
    // Makes index the last valid index, growing the block if needed.
    T* realloc_array(int index) {
        if (index < 0) ErrorHandler::fatal_error("DynArray: negative indexing");
        if (index >= n_alloc) {
            int new_alloc = grown_size(n_alloc, index);
            if (!UnitArena::extend(this, elts, n_alloc, new_alloc)) {
                T* new_elts = UnitArena::take<T>(this, new_alloc);
                for (int i = 0; i < n_alloc; i++) new_elts[i] = elts[i];
                UnitArena::give_back(this, elts, n_alloc);
                elts = new_elts;
            }
            n_alloc = new_alloc;
        }
        n_elts = index + 1;
        return &elts[index];
    }
};
