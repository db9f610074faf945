// Command-line helpers of the board programs and the simulator's tools
// (dramcheck, fwburn, kivboard, mkfwimage): strict numbers, the options
// --help and --version (and /? on Windows) that every one of them takes as
// its only argument, the check of standard output at the end, and the end
// of a program that runs out of memory.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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

// The program that the checks at the end name, and the line that reports
// running out of memory.
inline const char* program_name = "";
inline const char* out_of_memory_line = "";

// Writes out what standard output still holds and closes it. When that
// write, the closing or an earlier write failed (a full disk, a closed
// handle, a pipe nobody reads), says so on standard error, "PROGRAM: cannot
// write standard output: REASON", and ends the program with status 1, in
// place of the status it was ending with: output that was cut or lost is no
// success. The reason is that of the failing flush or close: after an
// earlier failed write the stream holds what was written since, and
// flushing it fails again, as a rule for the same reason.
inline void close_standard_output() {
    bool failed = std::ferror(stdout) != 0;
    int reason = 0;
    if (std::fflush(stdout) != 0) {
        failed = true;
        reason = errno;
    }
    if (failed && !reason) {
        // The write that failed left nothing in the stream to fail again
        // (Windows' C library writes a character device line by line): one
        // more byte, written to the same output, gives the reason again.
#ifdef _WIN32
        if (_write(_fileno(stdout), "\n", 1) != 1) reason = errno;
#else
        if (write(fileno(stdout), "\n", 1) != 1) reason = errno;
#endif
    }
    if (std::fclose(stdout) != 0) {
        failed = true;
        if (!reason) reason = errno;
    }
    if (!failed) return;
    if (reason)
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name,
                     std::strerror(reason));
    else
        std::fprintf(stderr, "%s: cannot write standard output\n", program_name);
    // exit() may not be called again from a handler that it runs.
    std::_Exit(1);
}

// Ends the program when an allocation fails: the out-of-memory line on
// standard error, status 1.
[[noreturn]] inline void report_out_of_memory() {
    std::fprintf(stderr, "%s\n", out_of_memory_line);
    std::exit(1);
}

// What every board program does first in main. Standard output is checked
// when the program ends, by a return from main or by exit()
// (close_standard_output; registered first, so that it runs after the
// handlers registered later, which may still write). An allocation that
// fails ends the program with `out_of_memory` on standard error and status
// 1, not with an abort: the allocation's handler reports it at once, as
// even the exception of a failure could not be made without memory. On
// Linux the runtime's allocations reach the same handler.
inline void start_board_program(const char* program, const char* out_of_memory) {
    program_name = program;
    out_of_memory_line = out_of_memory;
    std::atexit(close_standard_output);
    std::set_new_handler(report_out_of_memory);
}
