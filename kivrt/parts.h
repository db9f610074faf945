// The XC4000-class parts that the simulated boards can carry: name, part
// code, CLB rows and columns, and the number of configuration bits.
#pragma once

struct KivPart {
    const char* name;
    int code;
    int rows;
    int columns;
    int config_bits;
};

// The table is here, not in parts.cpp, so that its length is known at build
// time to those that must agree with it (the chains of board/gen_chains.cpp).
inline constexpr KivPart kiv_parts[] = {
    {"XC4010E", 5, 20, 20, 178136},    {"XC4020E", 5, 28, 28, 329304},
    {"XC4028EX", 7, 32, 32, 668176},   {"XC4010XL", 8, 20, 20, 283424},
    {"XC4028XLA", 9, 32, 32, 668176},  {"XC4044XL", 8, 40, 40, 1014920},
    {"XC4044XLA", 9, 40, 40, 1014920}, {"XC4085XLA", 9, 56, 56, 1924984},
};
inline constexpr int kiv_part_count = sizeof kiv_parts / sizeof kiv_parts[0];

// The part with this name (letter case ignored); null when there is none.
const KivPart* kiv_part_by_name(const char* name);
// The part with this code and CLB array; null when there is none.
const KivPart* kiv_part_by_geometry(int code, int rows, int columns);
