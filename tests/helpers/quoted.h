// The command line of a child process on Windows, for the helpers that run
// a program (hold_file, hold_board).
#pragma once

#include <string>

// An argument as the C library's command-line parser reads it back.
inline std::string quoted(const std::string& argument) {
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}
