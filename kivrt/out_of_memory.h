// The runtime's end when memory runs out.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <new>

// Runs `work`, the body of a function that the programs call: memory running
// out in it ends the process with "kivrt: not enough memory" and status 1,
// as the runtime's other faults do. No exception leaves the runtime: the
// programs expect none, and on Windows none could pass from the DLL into a
// program (each has a C++ runtime of its own).
template <typename Work>
auto sim_guard(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        std::fputs("kivrt: not enough memory\n", stderr);
        std::exit(1);
    }
}
