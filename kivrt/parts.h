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

extern const KivPart kiv_parts[];
extern const int kiv_part_count;

// The part with this name (letter case ignored); null when there is none.
const KivPart* kiv_part_by_name(const char* name);
// The part with this code and CLB array; null when there is none.
const KivPart* kiv_part_by_geometry(int code, int rows, int columns);
