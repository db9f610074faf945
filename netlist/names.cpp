#include "names.h"

#include <cstring>

#include "net.h"

const char* const Vorn_delimiter = "-";
const int delimiter_length = static_cast<int>(std::strlen(Vorn_delimiter));

// Letters and digits of the C locale, whatever the current locale says.
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_alnum(char c) { return is_digit(c) || is_letter(c); }

// A delimiter followed by one of these starts an index, a field name or a
// generated part.
static bool is_special(char c) { return c == '_' || c == 'R' || c == 'E'; }

void append_string(DynArray<char>& buffer, const char* s) {
    while (*s) buffer += *s++;
}

void append_n_string(DynArray<char>& buffer, const char* s, int n) {
    for (int i = 0; i < n && s[i]; i++) buffer += s[i];
}

char* internalize(DynArray<char>& buffer) { return NameTable.intern(buffer.elts, buffer.n_elts); }

char* Vorn_get_source_name(const char* name) {
    if (!name) return nullptr;
    if (!std::strstr(name, Vorn_delimiter)) return SaveString(name);

    DynArray<char> buffer(1);
    const char* p = name;
    for (;;) {
        const char* d = std::strstr(p, Vorn_delimiter);
        if (!d) {
            append_string(buffer, p);
            break;
        }
        if (!is_special(d[delimiter_length])) {
            // An ordinary delimiter stays in the result.
            append_n_string(buffer, p, static_cast<int>(d - p) + delimiter_length);
            p = d + delimiter_length;
            continue;
        }
        append_n_string(buffer, p, static_cast<int>(d - p));
        p = d + delimiter_length;

        // The segments after a special delimiter.
        while (is_special(*p)) {
            while (p[0] == '_' && is_digit(p[1])) {  // index subscripts
                p++;
                buffer += '[';
                while (is_digit(*p)) buffer += *p++;
                buffer += ']';
            }
            while (p[0] == '_' && is_letter(p[1])) {  // field names
                p++;
                buffer += '.';
                while (is_alnum(*p)) buffer += *p++;
            }
            if (*p == 'R' || *p == 'E') {  // generated parts
                buffer += '$';
                while (is_alnum(*p)) buffer += *p++;
            }
            if (*p == '\0' || !is_alnum(p[1])) break;
        }
    }
    return internalize(buffer);
}
