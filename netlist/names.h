// Rebuilds the designer's form of a flattened design-file name.
#pragma once

#include "dyn_array.h"

extern const char* const Vorn_delimiter;  // "-"
extern const int delimiter_length;

// The source form of `name`, interned; null when `name` is null.
char* Vorn_get_source_name(const char* name);

void append_string(DynArray<char>& buffer, const char* s);
void append_n_string(DynArray<char>& buffer, const char* s, int n);

// The buffer's characters as an interned text.
char* internalize(DynArray<char>& buffer);
