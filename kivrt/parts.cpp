#include "parts.h"

#include <strings.h>

const KivPart kiv_parts[] = {
    {"XC4010E", 5, 20, 20, 178136},    {"XC4020E", 5, 28, 28, 329304},
    {"XC4028EX", 7, 32, 32, 668176},   {"XC4010XL", 8, 20, 20, 283424},
    {"XC4028XLA", 9, 32, 32, 668176},  {"XC4044XL", 8, 40, 40, 1014920},
    {"XC4044XLA", 9, 40, 40, 1014920}, {"XC4085XLA", 9, 56, 56, 1924984},
};
const int kiv_part_count = sizeof kiv_parts / sizeof kiv_parts[0];

const KivPart* kiv_part_by_name(const char* name) {
    for (const KivPart& part : kiv_parts)
        if (strcasecmp(part.name, name) == 0) return &part;
    return nullptr;
}

const KivPart* kiv_part_by_geometry(int code, int rows, int columns) {
    for (const KivPart& part : kiv_parts)
        if (part.code == code && part.rows == rows && part.columns == columns) return &part;
    return nullptr;
}
