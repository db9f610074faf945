// Command-line helpers of the board programs and the simulator's tools
// (dramcheck, fwburn, kivboard, mkfwimage): strict numbers, and the options
// --help and --version (and /? on Windows) that every one of them takes as
// its only argument.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads `text` as a whole number from `low` (0 or more) to `high`: digits
// only, in `base` 10 or 16 (16 also takes a leading "0x"), or with `base` 0
// decimal, hexadecimal after "0x" or octal after a leading 0. A blank, a sign,
// a fraction, an exponent or any other character makes it no number (strtoll
// alone would take leading blanks and a sign). False when it is no number or
// out of range; `value` is then unchanged.
inline bool whole_number(const char* text, int base, long long low, long long high,
                         long long& value) {
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (!(base == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    errno = 0;
    char* end;
    long long number = std::strtoll(text, &end, base);
    if (*end || errno == ERANGE || number < low || number > high) return false;
    value = number;
    return true;
}

// Reports a value of `option` that whole_number refused, on standard error:
// "PROGRAM: OPTION value 'TEXT' is not a number from LOW to HIGH" (a
// hexadecimal number, and the range in hexadecimal, for base 16).
inline void report_not_a_number(const char* program, const char* option, const char* text, int base,
                                long long low, long long high) {
    if (base == 16)
        std::fprintf(stderr, "%s: %s value '%s' is not a hexadecimal number from %llx to %llx\n",
                     program, option, text, low, high);
    else
        std::fprintf(stderr, "%s: %s value '%s' is not a number from %lld to %lld\n", program,
                     option, text, low, high);
}

// A bad command line of a tool that has options and a usage text (kivboard,
// mkfwimage): the report on standard error, then the usage text, and the
// program ends with status 1.
struct ToolCommandLine {
    const char* program;
    const char* usage;

    // "PROGRAM: MESSAGE".
    [[noreturn]] void fail(const std::string& message) const {
        std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage);
        std::exit(1);
    }

    // The value `text` of `option`, read by whole_number; when it is no
    // number in range, the report of report_not_a_number.
    long long number(const std::string& option, const char* text, int base, long long low,
                     long long high) const {
        long long value;
        if (whole_number(text, base, low, high, value)) return value;
        report_not_a_number(program, option.c_str(), text, base, low, high);
        std::fputs(usage, stderr);
        std::exit(1);
    }
};

// When the only argument is --help (or /? on Windows) or --version: prints
// `help` or "NAME VERSION" on standard output and returns true; the program
// then ends with status 0.
inline bool help_or_version(int argc, char** argv, const char* name, const char* help) {
    if (argc != 2) return false;
    const char* arg = argv[1];
#ifdef _WIN32
    if (std::strcmp(arg, "/?") == 0) arg = "--help";
#endif
    if (std::strcmp(arg, "--help") == 0) {
        std::fputs(help, stdout);
        return true;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s %s\n", name, BRONDEL_VERSION);
        return true;
    }
    return false;
}
