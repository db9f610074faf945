/*
 * Turns a part name into series, family and a shortened interned name by reading set positions of
 * its upper-cased text, and stops the program when no known pattern fits.
 */
#include "lca.h"

#include <cctype>
#include <string>

#include "net.h"
#include "utilities.h"

static bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The three characters from position 3 on are decimal digits.
static bool three_digits(const std::string& s) {
    // The size test comes first, so a short name is not indexed past its end.
    return s.size() >= 6 && is_digit(s[3]) && is_digit(s[4]) && is_digit(s[5]);
}

LCA::LCA(const char* part_type) {
    std::string upper(part_type);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The family letter, or NUL at the end of the name.
    char letter = upper.size() > 6 ? upper[6] : '\0';

    // For example, "xc4005e" has digits at 3 to 5 and its letter at 6, giving XC4k and XC_4kE;
    // characters after the letter do not affect the family.
    if (upper.compare(0, 3, "XC3") == 0 && three_digits(upper)) {
        chipSeries = XC3k;
        chipFamily = letter == 'A' ? XC_3kA : letter == 'L' ? XC_3kL : XC_3k;
    } else if (upper.compare(0, 3, "XC4") == 0 && three_digits(upper)) {
        chipSeries = XC4k;
        switch (letter) {
            case 'A': chipFamily = XC_4kA; break;
            case 'D': chipFamily = XC_4kD; break;
            case 'E':
            case 'X': chipFamily = XC_4kE; break;
            case 'H': chipFamily = XC_4kH; break;
            case 'L': chipFamily = XC_4kL; break;
            default: chipFamily = XC_4k; break;
        }
    } else if (upper.compare(0, 3, "XCV") == 0) {
        chipSeries = XCVirtex;
        // The number of digits varies here, so the letter's place is searched for: in "XCV1000E" p
        // stops at 7, on the E.
        size_t p = 3;
        while (p < upper.size() && is_digit(upper[p])) p++;
        chipFamily = p < upper.size() && upper[p] == 'E' ? XC_VirtexE : XC_Virtex;
    } else {
        *ErrorHandler::noxError << "Unrecognized LCA part type \"" << part_type
                                << "\"; exiting ...\n"
                                << *ErrorHandler::noxAbort;
    }
    name = SaveString(upper.c_str() + 2);
}
