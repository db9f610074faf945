/*
 * Searches the constant kiv_parts table from its start, so a returned pointer stays valid for the
 * whole run and is not freed.
 */
#include "parts.h"

#include <strings.h>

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
