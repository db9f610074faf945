// The one rule by which the containers grow (the unit arena, the hash
// tables and sets, the string table, the dynamic array): each has a named
// maximum, and every size it computes is checked against it here. A size
// beyond the maximum stops the program with "ERROR: too many <what> (limit
// <max>)" through the usual error stop (status 1); nothing wraps around. The
// checks lie on the growth paths only.
#pragma once

#include <cstddef>

#include "utilities.h"

// A container's maximum size, in what it counts (elements, bytes), and the
// plural name of those in the message.
struct Limit {
    const char* what;
    size_t max;
};

// `n`, when it is within `limit`; else stops.
inline size_t within(const Limit& limit, size_t n) {
    if (n > limit.max) ErrorHandler::too_many(limit.what, limit.max);
    return n;
}

// The size that a container of `current` grows to: `current` * `factor`,
// but no more than the limit, and at least `needed`, which must be within
// the limit.
inline size_t grown(const Limit& limit, size_t current, size_t needed, size_t factor) {
    within(limit, needed);
    size_t size = current <= limit.max / factor ? current * factor : limit.max;
    return size > needed ? size : needed;
}
