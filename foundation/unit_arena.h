// UnitArena: the memory of the netlist objects (nets, cells, CLBs) of the
// unit being converted.
//
// The arena takes its memory from the system in blocks, wherever the system
// puts them, and hands it out in allocation order. Nothing observable
// depends on where an object lies: the containers keep their members in
// the order they were added.
//
// The tables and arrays of these objects take their storage from the arena
// too (see UnitArena::holds): a unit's memory is then released all at once,
// without a call of the heap allocator per table. A failed reservation goes
// through the allocator's failure handler, like any other allocation.
//
// Memory is not reused object by object: when the last object taken from
// the arena is released, or the unit releases all of them at once, the
// whole arena is emptied and the next unit starts again in its first block.
// The blocks stay reserved for the next unit.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "growth.h"

namespace UnitArena {

#if UINTPTR_MAX > 0xffffffffu
// The most storage taken in one piece, from the arena or as pages: far
// below the end of the user address space (128 TiB) of 64-bit Linux and
// Windows.
constexpr Limit piece_bytes = {"bytes of storage in one piece", size_t(1) << 46};
#else
// In a 32-bit address space, a quarter of it.
constexpr Limit piece_bytes = {"bytes of storage in one piece", size_t(1) << 30};
#endif
// The most blocks the arena reserves.
constexpr Limit arena_blocks = {"unit arena blocks", 4096};

// The size of the block that the arena reserves after `n_blocks` blocks
// (the last of them `last_size` bytes long) for a request of `size` bytes:
// doubling from 1 MiB up to 64 MiB, larger where the request needs it.
size_t next_block_size(int n_blocks, size_t last_size, size_t size);

// The alignment of everything the arena hands out: enough for objects made
// of pointers and integers, as the netlist objects and their tables are.
const size_t alignment = alignof(void*);

// Whether objects of the classes `Kinds` can be taken from the arena.
template <class... Kinds>
constexpr bool fits = ((alignof(Kinds) <= alignment) && ...);

// `size` bytes aligned to `alignment`.
void* allocate(size_t size);

// Makes the storage of `size` bytes at `p` `new_size` bytes long where it
// lies, which is possible when it is the last storage handed out and its
// block has room; returns whether it did.
bool extend(void* p, size_t size, size_t new_size);

// Gives back the object of `size` bytes at `p`; the arena is emptied when
// no object is left.
void release(void* p, size_t size);

// Gives back every object at once, without running destructors, and
// empties the arena: for the end of a unit, whose objects own nothing
// outside the arena.
void release_all();

// Whether `p` lies in memory of the arena, that is, inside one of its
// objects. A container that lies there takes its storage from the arena.
bool holds(const void* p);

// Storage of this size or more that is not in the arena is taken straight
// from the system's pages: they are zero when taken, cost memory only once
// written, and go back to the system when released.
const size_t page_storage = size_t(1) << 20;

// `size` bytes of zeroed pages; a failure goes through the allocator's
// failure handler.
void* allocate_pages(size_t size);
void release_pages(void* p, size_t size);
// Pages of `size` bytes at `p` made `new_size` bytes long (more), keeping
// their contents; they move. Where the system can (Linux), it moves the
// pages themselves, without copying, and they stay one mapping.
void* resize_pages(void* p, size_t size, size_t new_size);

// The bytes of `n` elements. On a 64-bit system no element count of a
// container (at most INT_MAX) makes more than a piece may hold; on a 32-bit
// one, a count that would stops the program.
template <class T>
size_t bytes_of(int n) {
    if constexpr (piece_bytes.max / sizeof(T) < size_t(INT_MAX)) {
        if (static_cast<size_t>(n) > piece_bytes.max / sizeof(T))
            ErrorHandler::too_many(piece_bytes.what, piece_bytes.max);
    }
    return static_cast<size_t>(n) * sizeof(T);
}

// Where the storage of `n` elements of a container that lies at `owner`
// comes from: from the arena when the container is part of one of its
// objects, else from the heap or, for large storage, from the system's
// pages. Elements are not constructed in the arena or in pages, so these
// serve only types that need no construction.
enum class Storage { arena, heap, pages };

template <class T>
Storage storage(const void* owner, int n) {
    if constexpr (std::is_trivial_v<T>) {
        if (holds(owner)) return Storage::arena;
        if (bytes_of<T>(n) >= page_storage) return Storage::pages;
    }
    return Storage::heap;
}

// Storage for `n` elements of a container that lies at `owner`; with
// `zeroed`, the elements are zero.
template <class T>
T* take(const void* owner, int n, bool zeroed = false) {
    switch (storage<T>(owner, n)) {
        case Storage::arena: {
            void* p = allocate(bytes_of<T>(n));
            if (zeroed) std::memset(p, 0, bytes_of<T>(n));
            return static_cast<T*>(p);
        }
        case Storage::pages: return static_cast<T*>(allocate_pages(bytes_of<T>(n)));
        case Storage::heap: break;
    }
    return zeroed ? new T[n]() : new T[n];
}

// Makes the storage of `n` elements at `p`, from take(owner, n), hold
// `new_n` elements where it lies if it can; returns whether it did.
template <class T>
bool extend(const void* owner, T* p, int n, int new_n) {
    return storage<T>(owner, n) == Storage::arena && extend(p, bytes_of<T>(n), bytes_of<T>(new_n));
}

// Gives back what take(owner, n) returned.
template <class T>
void give_back(const void* owner, T* p, int n) {
    switch (storage<T>(owner, n)) {
        case Storage::arena: return release(p, bytes_of<T>(n));
        case Storage::pages: return release_pages(p, bytes_of<T>(n));
        case Storage::heap: break;
    }
    delete[] p;
}

// A T made from `args` where the storage of a container that lies at
// `owner` comes from: in the arena when the owner lies there, else on the
// heap.
template <class T, class... Args>
T* make(const void* owner, Args&&... args) {
    static_assert(fits<T>, "the unit arena cannot align it");
    if (holds(owner)) return new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    return new T(std::forward<Args>(args)...);
}

// Destroys and gives back what make(owner, ...) returned.
template <class T>
void dispose(const void* owner, T* p) {
    if (holds(owner)) {
        p->~T();
        release(p, sizeof(T));
    } else {
        delete p;
    }
}

// New storage of `new_n` (more than `n`) elements that begins with the `n`
// elements at `p`, from take(owner, n), which is given back (pages are
// moved, without copying them). The result is given back as
// take(owner, new_n) would be.
template <class T>
T* grow(const void* owner, T* p, int n, int new_n) {
    static_assert(std::is_trivial_v<T>, "grown storage is moved by copying its bytes");
    if (storage<T>(owner, n) == Storage::pages)
        return static_cast<T*>(resize_pages(p, bytes_of<T>(n), bytes_of<T>(new_n)));
    T* moved = take<T>(owner, new_n);
    std::memcpy(moved, p, bytes_of<T>(n));
    give_back(owner, p, n);
    return moved;
}

}  // namespace UnitArena
