/*
 * Matches a signal table to a known design by one exact signal name per design.
 */
#include <cstring>

#include "firmware.h"
#include "sim.h"

const KnownDesign known_designs[] = {
    {"DRAM test", "dramtest/refresh_off", make_dram_test},
    {"SRAM writer", "sramwr/ser_clk", make_sram_writer},
    {"SRAM feeder", "sramfeed/cclk", make_sram_feeder},
};
const int known_design_count = sizeof known_designs / sizeof known_designs[0];

const KnownDesign* recognise_design(const KivSignalTable* table) {
    // The outer loop runs over designs, so a table with several of these signals gets the design
    // listed first.
    for (const KnownDesign& design : known_designs)
        for (int i = 0; i < table->count; i++)
            if (std::strcmp(table->entries[i].name, design.signal) == 0) return &design;
    return nullptr;
}
