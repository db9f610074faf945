// The configuration bit layout of the simulated XC4000-class parts, shared by
// the runtime's configuration-state operations, the PCI-interface firmware
// model and the firmware image generator. RBT.md describes it.
//
// Bit arrays hold one configuration bit per element, element e at bit
// e % 32 of word e / 32, in the order the bits are shifted into the part.
#pragma once

#include <cstdint>

// Where things lie in the bit array of one part.
struct ConfigLayout {
    int rows;
    int columns;
    int bits;        // configuration bit count of the part
    int frames;      // number of data frames
    int frame_data;  // data bits per frame
};

// Header fields.
enum {
    LENGTH_COUNT_FIRST = 12,  // elements 12 to 35, most significant first
    LENGTH_COUNT_BITS = 24,
    HEADER_BITS = 40,
    FRAME_CHECK_BITS = 4,
    // One frame: a start bit (0), the data bits, the check field.
    FRAME_OVERHEAD = 1 + FRAME_CHECK_BITS,
};

// Fields of one function generator's 24 configuration bits, as offsets from
// lut_field(): the truth table (bit n holds the content at address n), the
// RAM-mode bit, the input wiring (digits d1, d2, d3 of a permutation code,
// 1 + 2 + 2 bits, least significant bit first) and the bit that connects
// the LUT to the PCI window's information bus.
enum {
    LUT_TABLE = 0,
    LUT_RAM = 16,
    LUT_WIRING = 17,
    LUT_WINDOW = 22,
    LUT_FIELD_BITS = 24,
};

ConfigLayout config_layout(int rows, int columns, int bits);

// Element index of frame f's start bit.
int frame_start(const ConfigLayout& layout, int f);
// Element index of the first field bit of LUT `lut` (9 F, 10 G) of CLB
// (x, y); -1 when the position or selector lies outside the CLB array.
int lut_field(const ConfigLayout& layout, int x, int y, int lut);

inline int get_bit(const uint32_t* words, int e) { return (words[e / 32] >> (e % 32)) & 1; }
inline void set_bit(uint32_t* words, int e, int on) {
    if (on)
        words[e / 32] |= 1u << (e % 32);
    else
        words[e / 32] &= ~(1u << (e % 32));
}
uint32_t get_field(const uint32_t* words, int e, int count);  // bit i from element e + i
void set_field(uint32_t* words, int e, int count, uint32_t value);

uint32_t read_length_count(const uint32_t* words);
// Writes the preamble, the start code, the length count and the frame
// start bits, and fills the postamble with ones.
void write_header(const ConfigLayout& layout, uint32_t* words, uint32_t length_count);

// The check field that frame f should carry.
unsigned frame_check(const ConfigLayout& layout, const uint32_t* words, int f);
// Rewrites every frame's check field; returns the number of wrong ones.
int fix_check_fields(const ConfigLayout& layout, uint32_t* words);
int count_bad_check_fields(const ConfigLayout& layout, const uint32_t* words);

// Input wiring of a LUT, as a permutation code d3 d2 d1 d0 (0 <= dn <= n):
// the design's address a reaches table address wired_address(a, code),
// which swaps bits n and n - dn of a for n = 0, 1, 2, 3 in turn.
unsigned wired_address(unsigned address, uint16_t code);
// The wiring code of LUT field `field`; false when it holds no valid code.
bool get_wiring(const uint32_t* words, int field, uint16_t& code);
void set_wiring(uint32_t* words, int field, uint16_t code);
// The value the design sees when it reads LUT field `field` through its
// input wiring; false when the wiring holds no valid code.
bool read_through_wiring(const uint32_t* words, int field, uint16_t& value);

// CRC-8 (polynomial x^8 + x^2 + x + 1, initial value 0) of `length` bytes.
unsigned crc8(const unsigned char* bytes, int length);
