// Loaded into kln2blif ahead of its own code (LD_PRELOAD), maps one page at
// 32 TiB, where earlier builds of the converter placed their memory, as
// another library of the process might.
#include <sys/mman.h>

#include <cstdint>

__attribute__((constructor)) static void occupy_former_arena_base() {
    mmap(reinterpret_cast<void*>(uintptr_t(1) << 45), 4096, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}
