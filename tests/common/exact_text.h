// A death-test pattern that matches exactly the given text (gtest matches the
// whole standard error of the child against a POSIX extended regex).
#pragma once

#include <string>

inline std::string exact_text(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}
