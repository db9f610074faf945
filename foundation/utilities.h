// Diagnostics: formatted messages, stopping checks, the error stream with its
// abort marker, the memory handler and the count of input errors.
// Everything here writes to standard error; every stop ends the process
// through ErrorHandler::stop, with exit status 1 (the scanner's own stops,
// with 255, end there too).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <iosfwd>

#if defined(__MINGW32__)
// Windows builds format with mingw-w64's C99 printf, not the system's.
#define NOX_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define NOX_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define NOX_PRINTF(fmt, first)
#endif

// The error stream: insertions write to *os, which is standard error.
class ErrorStream {
public:
    std::ostream* os;
    ErrorStream();
};

// Inserted at the end of an error-stream message, stops the program.
class ErrorAbort {};

class ErrorHandler {
public:
    ErrorHandler() {}

    static ErrorStream* noxError;                 // the error stream
    static ErrorAbort* noxAbort;                  // the abort marker
    static int supress_warnings;                  // non-zero: minor_error/print_message are silent
    static char* ProgramName;                     // named in the out-of-memory message
    static int MemoryRetries;                     // retries left to the memory handler
    static char* volatile CurrentOutputFileName;  // removed when the program stops on an error
                                                  // or an interrupt (the output file being
                                                  // written, program.h)

    // Prints the formatted text and a newline unless warnings are suppressed.
    static void minor_error(const char* format, ...) NOX_PRINTF(1, 2);
    // Prints the formatted text and a newline, removes CurrentOutputFileName,
    // then throws an int (value 0).
    [[noreturn]] static void fatal_error(const char* format, ...) NOX_PRINTF(1, 2);
    // When asserted_value is 0: prints "ERROR: " and the text, then stops.
    static void user_assert(int asserted_value, const char* format, ...) NOX_PRINTF(2, 3);
    // When asserted_value is 0: prints "INTERNAL ERROR: " and the text, then stops.
    static void system_assert(int asserted_value, const char* format, ...) NOX_PRINTF(2, 3);
    // When asserted_value is 0: prints "ERROR: " and the text; never stops.
    // Returns asserted_value.
    static int input_assert(int asserted_value, const char* format, ...) NOX_PRINTF(2, 3);
    // Prints "ERROR: too many <what> (limit <limit>)", then stops: a
    // container would grow beyond its maximum (see growth.h).
    [[noreturn]] static void too_many(const char* what, size_t limit);
    [[noreturn]] static void bad_call(const char* name);
    [[noreturn]] static void not_implemented(const char* name);
    // The allocator's failure handler: returns 1 (try again) while retries
    // are left, then stops with ProgramName + " is out of memory".
    static int out_of_memory(size_t size);
    // Prints ProgramName + " is out of memory", then stops.
    [[noreturn]] static void memory_exhausted();
    // Ends the process with `status` after an error has been reported:
    // flushes standard error and removes CurrentOutputFileName. Every stop
    // (status 1) comes here, and so do the scanner's own (status 255).
    [[noreturn]] static void stop(int status);
};

// Installs ErrorHandler::out_of_memory as the allocator's failure handler,
// and a handler that turns a std::bad_alloc escaping anywhere (the
// allocator's exception) into ErrorHandler::memory_exhausted; one static
// instance in utilities does so before main.
class ErrorHandlerInit {
public:
    ErrorHandlerInit();
};

// Input errors counted by the design file reader; the converter's exit status.
extern int NumberOfErrors;

// Formats `format` with `args` and prints it with a newline, unless warnings
// are suppressed.
void print_message(const char* format, va_list args) NOX_PRINTF(1, 0);

std::ostream& operator<<(ErrorStream& error, const char* s);
std::ostream& operator<<(ErrorStream& error, int i);
// The abort marker: flushes os, removes CurrentOutputFileName, exits with 1.
[[noreturn]] std::ostream& operator<<(std::ostream& os, ErrorAbort&);
