// The configuration chains that the board programs carry, each eight
// variants for the user FPGAs of the board's part types. gen_chains
// generates them at build time.
#pragma once

#include "kivrt.h"

extern KivBitstream dramtest_chain[8];     // DRAM test, loaded by dramcheck
extern KivBitstream sram_writer_chain[8];  // SRAM writer, loaded by fwburn
extern KivBitstream sram_feeder_chain[8];  // SRAM to PCI-interface feeder, loaded by fwburn
