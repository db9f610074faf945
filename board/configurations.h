// The configuration chains that the board programs carry, each one variant
// for the user FPGAs of each of the board's part types, in the order of the
// simulator's part table (gen_chains checks at build time that the table
// has CHAIN_LENGTH parts). gen_chains generates them at build time.
#pragma once

#include "kivrt.h"

constexpr int CHAIN_LENGTH = 8;

// DRAM test, loaded by dramcheck
extern KivBitstream dramtest_chain[CHAIN_LENGTH];
// SRAM writer and SRAM to PCI-interface feeder, loaded by fwburn
extern KivBitstream sram_writer_chain[CHAIN_LENGTH];
extern KivBitstream sram_feeder_chain[CHAIN_LENGTH];

// With the simulator's stand-in chains (a build without BOARD_CONFIGURATIONS,
// board/CONFIGURATIONS.md) and a loaded runtime that is not the simulator:
// says why `program` cannot run and how to build it for the board, and ends
// the process with status 1. The stand-ins configure only the simulated
// board; chains built from a configuration folder run with any runtime.
void refuse_stand_ins_without_the_simulator(const char* program);
