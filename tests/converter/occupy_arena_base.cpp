// Loaded into kln2blif ahead of its own code (LD_PRELOAD), maps one page at
// the unit arena's base address, as another library of the process might:
// the arena must then take its memory elsewhere.
#include <sys/mman.h>

#include "unit_arena.h"

__attribute__((constructor)) static void occupy_arena_base() {
    mmap(reinterpret_cast<void*>(UnitArena::base_address), 4096, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}
