// What the programs know of the origin of their chains: built once for the
// stand-in chains (STAND_IN_CHAINS 1) and once for chains from a
// configuration folder (board/CMakeLists.txt), beside the chain sources,
// which are the same either way.
#include <cstdio>
#include <cstdlib>

#include "configurations.h"

void refuse_stand_ins_without_the_simulator(const char* program) {
#if STAND_IN_CHAINS
    if (kiv_access.simulator) return;
    std::fprintf(stderr,
                 "%s: this build carries the board simulator's stand-in configurations, and the "
                 "loaded KivRT is not the simulator: the stand-ins run only on the simulator and "
                 "would not configure a real board's FPGAs\n"
                 "%s: build the programs with the board's configurations "
                 "(BOARD_CONFIGURATIONS, see the README)\n",
                 program, program);
    std::exit(1);
#else
    (void)program;
#endif
}
