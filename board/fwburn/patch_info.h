// Finding, checking and rewriting the firmware information block inside the
// configuration bit array of a new PCI-interface firmware.
#pragma once

#include <cstdint>

#include "kivrt.h"

// Element e of the descriptor's bit array (elements of 2^w bits).
uint32_t bitstream_get(const KivBitstream* bits, int e);
// Sets (on) or clears the bits of `mask`, shifted to element e's position.
void bitstream_set(KivBitstream* bits, int e, int on, uint32_t mask);

// Input permutations of a 4-input LUT: a code of four digits d3 d2 d1 d0
// (0 <= dn <= n), applied to an address as swaps of bits n and n - dn.
uint16_t permute_lut(uint16_t table, uint16_t code);
uint16_t unpermute_lut(uint16_t table, uint16_t code);
// Steps `code` to the next of the 24 codes; false after the last (0x3210).
bool next_permutation(uint16_t& code);
// The smallest table among all input permutations of `table`; `code` gets
// the first permutation (in enumeration order) that gives it.
uint16_t canonize(uint16_t table, uint16_t& code);

// Canonical LUT contents of the permuted information layout: entry s means
// slot s / 8 holds the value s % 8.
extern const uint16_t info_pattern[64];

// Board version and revision as one comparable code; revision 2 of version
// 2 counts as revision 1.
int fw_code(int version, int revision);

// The length count of the configuration header: elements 12 to 35, the
// first the most significant bit.
uint32_t length_count(const KivBitstream* bits);
// Checks that the runtime's result of reading `file` holds a bit array to
// work on: data, the CLB array's geometry, and at least the elements of the
// configuration header. Returns 0, or 1 after a message on standard error.
int check_bit_array(const KivBitstream* bits, const char* file);

// Prepares the request's bit array for this board: returns 0 when it is
// patched and ready, 1 (after a message on standard error) when the update
// must stop. `current` is the board's 16-byte information block; on success
// `patched` (16 bytes) receives the block written into the bit array.
int patch_info(KivBitstream* bits, const unsigned char* current, int verbose,
               unsigned char* patched);
