// prefetch: asks for the memory at an address before the code reads it.
//
// A large unit's names and nets are reached in no order that memory
// favours, and a read that misses the cache waits for main memory. A loop
// that knows what it will read some steps later asks for it now. A prefetch
// only asks: it never faults, not even for an address that is no longer
// valid, and changes nothing the program reads.
#pragma once

inline void prefetch(const void* p) { __builtin_prefetch(p); }
