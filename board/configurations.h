// The configuration chains that the board programs carry, each eight
// variants for the user FPGAs of the board's part types. gen_chains
// generates them at build time.
#pragma once

#include "kivrt.h"

extern KivBitstream dramtest_chain[8];     // DRAM test, loaded by dramcheck
extern KivBitstream sram_writer_chain[8];  // SRAM writer, loaded by fwburn
extern KivBitstream sram_feeder_chain[8];  // SRAM to PCI-interface feeder, loaded by fwburn

// With the simulator's stand-in chains (a build without BOARD_CONFIGURATIONS,
// board/CONFIGURATIONS.md) and a loaded runtime that is not the simulator:
// says why `program` cannot run and how to build it for the board, and ends
// the process with status 1. The stand-ins configure only the simulated
// board; chains built from a configuration folder run with any runtime.
void refuse_stand_ins_without_the_simulator(const char* program);
