// UnitArena: the memory of the netlist objects (nets, cells, CLBs) of the
// unit being converted.
//
// Sets of such objects are keyed by the objects' addresses, and a unit's
// cells are written in its cell set's order, so the output follows where
// the objects lie. The arena puts them at the same addresses on every run:
// it takes its memory in blocks reserved at fixed addresses, one after
// another from one base, and hands it out in allocation order. The same
// input thus makes the same objects at the same addresses and gives the
// same bytes.
//
// If the fixed address of a block is taken (or the system places the block
// elsewhere), the block is taken wherever the system puts it: the
// conversion is just as correct, but its cell order may then differ from
// run to run. A failed reservation goes through the allocator's failure
// handler, like any other allocation.
//
// The tables and arrays of these objects take their storage from the arena
// too (see UnitArena::holds): a unit's memory is then released all at once,
// without a call of the heap allocator per table.
//
// Objects are not given back one by one: when the last object taken from
// the arena is released (the unit has been destroyed), the whole arena is
// emptied and the next unit starts again at the base address. The blocks
// stay reserved for the next unit.
#pragma once

#include <cstddef>
#include <type_traits>

namespace UnitArena {

// `size` bytes aligned for any object.
void* allocate(size_t size);

// Gives back the object of `size` bytes at `p`; the arena is emptied when
// no object is left.
void release(void* p, size_t size);

// Whether `p` lies in memory of the arena, that is, inside one of its
// objects. A container that lies there takes its storage from the arena.
bool holds(const void* p);

// Storage for `n` elements of a container that lies at `owner`: from the
// arena when the container is part of one of its objects, else from the
// heap. The elements are left uninitialised in the arena, so it serves only
// types that need no construction.
template <class T>
T* take(const void* owner, int n)
{
    if constexpr (std::is_trivial_v<T>)
        if (holds(owner)) return static_cast<T*>(allocate(n * sizeof(T)));
    return new T[n];
}

// Gives back what take(owner, n) returned.
template <class T>
void give_back(const void* owner, T* p, int n)
{
    if constexpr (std::is_trivial_v<T>)
        if (holds(owner)) return release(p, n * sizeof(T));
    delete[] p;
}

}  // namespace UnitArena

