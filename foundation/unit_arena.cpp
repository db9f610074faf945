#include "unit_arena.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>

#include "utilities.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNIT_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNIT_ARENA_ASAN 1
#endif
#ifdef UNIT_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Blocks double from 1 MiB up to 64 MiB, so that a small unit reserves
// little and a large one few blocks.
const size_t first_block_size = size_t(1) << 20;
const size_t largest_block_size = size_t(1) << 26;
const int max_blocks = static_cast<int>(UnitArena::arena_blocks.max);

#ifndef _WIN32
// The size of a huge page of the systems that have them (2 MiB on x86-64).
const size_t huge_page_size = size_t(1) << 21;
#endif

struct Block {
    char* bottom;
    size_t size;
};

Block blocks[max_blocks];
int n_blocks = 0;     // blocks reserved so far, kept from unit to unit
int current = -1;     // the block being filled, -1 before the first
char* top = nullptr;  // next free byte of the current block
long live_objects = 0;

#ifndef _WIN32
// Asks for huge pages where the system gives them on request: the objects
// and tables of a unit are reached in no useful order, and small pages
// would cost an address-translation miss and a page fault per 4 KiB.
void huge_pages(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
    madvise(p, size, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}
#endif

// `size` bytes wherever the system puts them; null when there is no memory.
char* reserve(size_t size) {
#ifdef _WIN32
    return static_cast<char*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    huge_pages(p, size);
    return static_cast<char*>(p);
#endif
}

// Calls the allocator's failure handler after a failed reservation; throws
// when there is none.
void out_of_memory() {
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
}

// Makes the next block (reserving it if this is its first use) current.
void next_block(size_t size) {
    current++;
    if (current == n_blocks) {
        size_t block_size =
            UnitArena::next_block_size(n_blocks, n_blocks ? blocks[n_blocks - 1].size : 0, size);
        char* bottom;
        while (!(bottom = reserve(block_size))) out_of_memory();
#ifdef UNIT_ARENA_ASAN
        // Free memory of the arena is poisoned; the leak checker looks for
        // pointers in the live objects (not in the poisoned rest), which
        // hold the tables and arrays of a unit left unfinished by an error.
        ASAN_POISON_MEMORY_REGION(bottom, block_size);
        __lsan_register_root_region(bottom, block_size);
#endif
        blocks[n_blocks++] = {bottom, block_size};
    }
    top = blocks[current].bottom;
}

size_t aligned(size_t size) {
    return (size + UnitArena::alignment - 1) & ~(UnitArena::alignment - 1);
}

}  // namespace

namespace UnitArena {

size_t next_block_size(int n_blocks, size_t last_size, size_t size) {
    within(arena_blocks, static_cast<size_t>(n_blocks) + 1);
    within(piece_bytes, size);
    size_t block_size = n_blocks == 0 ? first_block_size : last_size * 2;
    if (block_size > largest_block_size) block_size = largest_block_size;
    while (block_size < size) block_size *= 2;
    return block_size;
}

void* allocate(size_t size) {
    // The room left in a block is a multiple of the alignment, so a size
    // that fits does so aligned too; one that does not fit goes through
    // next_block's checks before it is aligned, and cannot wrap.
    while (current < 0 ||
           static_cast<size_t>(blocks[current].bottom + blocks[current].size - top) < size)
        next_block(size);
    size = aligned(size);
    char* p = top;
    top += size;
    live_objects++;
#ifdef UNIT_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
    return p;
}

bool extend(void* p, size_t size, size_t new_size) {
    within(piece_bytes, new_size);
    char* end = static_cast<char*>(p) + aligned(size);
    char* new_end = static_cast<char*>(p) + aligned(new_size);
    if (end != top || new_end > blocks[current].bottom + blocks[current].size) return false;
#ifdef UNIT_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(end, new_end - end);
#endif
    top = new_end;
    return true;
}

void release(void* p, size_t size) {
#ifdef UNIT_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(p, aligned(size));
#else
    (void)p;
    (void)size;
#endif
    if (--live_objects <= 0) release_all();
}

void release_all() {
#ifdef UNIT_ARENA_ASAN
    for (int i = 0; i <= current; i++) ASAN_POISON_MEMORY_REGION(blocks[i].bottom, blocks[i].size);
#endif
    live_objects = 0;
    current = -1;
    top = nullptr;
}

void* allocate_pages(size_t size) {
    within(piece_bytes, size);
#ifdef _WIN32
    void* p;
    while (!(p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)))
        out_of_memory();
    return p;
#else
    // Placed on a huge page boundary, so that huge pages can cover all of
    // it: the range is taken with a huge page to spare, and what lies
    // before the boundary and after the end is given back at once.
    size_t span = size + huge_page_size;
    char* p;
    while ((p = static_cast<char*>(mmap(nullptr, span, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) == MAP_FAILED)
        out_of_memory();
    char* start =
        p + (huge_page_size - reinterpret_cast<uintptr_t>(p) % huge_page_size) % huge_page_size;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* end = start + (size + page - 1) / page * page;
    if (start > p) munmap(p, static_cast<size_t>(start - p));
    if (p + span > end) munmap(end, static_cast<size_t>(p + span - end));
    huge_pages(start, size);
    return start;
#endif
}

void release_pages(void* p, size_t size) {
#ifdef _WIN32
    (void)size;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, size);
#endif
}

void* resize_pages(void* p, size_t size, size_t new_size) {
#ifdef __linux__
    // The pages themselves move to a new range on a huge page boundary,
    // like the old one, so that huge pages move whole; the move takes the
    // new range's place and length, so the pages stay one mapping, which
    // every kernel can move again at the next growth.
    void* place = allocate_pages(new_size);
    if (mremap(p, size, new_size, MREMAP_MAYMOVE | MREMAP_FIXED, place) != MAP_FAILED) return place;
    // A failed move may have unmapped the new range already.
    release_pages(place, new_size);
#endif
    void* moved = allocate_pages(new_size);
    std::memcpy(moved, p, size);
    release_pages(p, size);
    return moved;
}

bool holds(const void* p) {
    // Objects lie only in the blocks filled so far; the newest objects,
    // which a container of the unit being built most often belongs to, lie
    // in the current block.
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    for (int i = current; i >= 0; i--)
        if (address - reinterpret_cast<uintptr_t>(blocks[i].bottom) < blocks[i].size) return true;
    return false;
}

}  // namespace UnitArena
