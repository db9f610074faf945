/*
 * Reports errors on standard error and ends the run where a failed check demands it. Formatted
 * text passes through one bounded buffer; the function called then decides whether control
 * returns, an int is thrown or the process exits. The exits meet in ErrorHandler::stop, which
 * deletes the file named by CurrentOutputFileName on the way out. Failed allocations arrive
 * through the installed new handler and uncaught exceptions through the terminate handler; both
 * can end in memory_exhausted.
 */
#include "utilities.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>

// The standard streams, the error stream and the memory handler are set
// up before any other static object of the program, in this order: an
// allocation that fails while the others are initialised then reaches the
// memory handler, which can write its message. None of the three
// allocates.
__attribute__((init_priority(101))) static std::ios_base::Init standard_streams;
__attribute__((init_priority(101))) static ErrorStream error_stream;
__attribute__((init_priority(101))) static ErrorHandlerInit error_handler_init;
ErrorStream* ErrorHandler::noxError = &error_stream;
static ErrorAbort errorAbort;
ErrorAbort* ErrorHandler::noxAbort = &errorAbort;
int ErrorHandler::supress_warnings = 0;
static char default_program_name[] = "Kivnet";
char* ErrorHandler::ProgramName = default_program_name;
// Counts down over the whole run: failures one to ten see 10 down to 1 and ask for another try,
// the eleventh sees 0 and stops.
int ErrorHandler::MemoryRetries = 10;
char* volatile ErrorHandler::CurrentOutputFileName = nullptr;

int NumberOfErrors = 0;

ErrorStream::ErrorStream() : os(&std::cerr) {}

namespace {

// Messages are cut to 511 characters.
const int message_size = 512;

// Formats into a bounded buffer and prints it with a newline.
void forced_print_message(const char* format, va_list args) NOX_PRINTF(1, 0);
void forced_print_message(const char* format, va_list args) {
    char buffer[message_size];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::cerr << buffer << "\n";
}

void prefixed_message(const char* prefix, const char* format, va_list args) NOX_PRINTF(2, 0);
void prefixed_message(const char* prefix, const char* format, va_list args) {
    std::cerr << prefix;
    forced_print_message(format, args);
}

void outfile_cleanup(const char* filename) {
    if (filename) std::remove(filename);
}

// operator new tries the allocation again whenever this returns. The language passes no size to a
// new handler, so 0 stands in; out_of_memory ignores it.
void new_handler() { ErrorHandler::out_of_memory(0); }

std::terminate_handler system_terminate_handler = nullptr;

// An exception that no handler caught: a std::bad_alloc is the
// out-of-memory stop; anything else ends the program as it would have.
[[noreturn]] void terminate_handler() {
    // The pointer is null when std::terminate was reached without an exception, for example by
    // destroying a joinable thread; the previous handler then takes over.
    if (std::exception_ptr escaped = std::current_exception()) {
        try {
            // Rethrowing inside the try block reveals the exception's type.
            std::rethrow_exception(escaped);
        } catch (const std::bad_alloc&) {
            ErrorHandler::memory_exhausted();
        } catch (...) {}
    }
    if (system_terminate_handler) system_terminate_handler();
    std::abort();
}

}  // namespace

void print_message(const char* format, va_list args) {
    if (ErrorHandler::supress_warnings == 0) forced_print_message(format, args);
}

void ErrorHandler::minor_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
}

void ErrorHandler::fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    forced_print_message(format, args);
    va_end(args);
    // The throw bypasses stop, so the output file has to be removed here.
    outfile_cleanup(CurrentOutputFileName);
    throw 0;
}

void ErrorHandler::user_assert(int asserted_value, const char* format, ...) {
    if (asserted_value) return;
    va_list args;
    va_start(args, format);
    prefixed_message("ERROR: ", format, args);
    va_end(args);
    stop(1);
}

void ErrorHandler::system_assert(int asserted_value, const char* format, ...) {
    if (asserted_value) return;
    va_list args;
    va_start(args, format);
    prefixed_message("INTERNAL ERROR: ", format, args);
    va_end(args);
    stop(1);
}

int ErrorHandler::input_assert(int asserted_value, const char* format, ...) {
    if (!asserted_value) {
        va_list args;
        va_start(args, format);
        prefixed_message("ERROR: ", format, args);
        va_end(args);
    }
    return asserted_value;
}

void ErrorHandler::bad_call(const char* name) {
    std::cerr << "ERROR: The abstract virtual routine " << name << " should never be called\n";
    stop(1);
}

void ErrorHandler::not_implemented(const char* name) {
    std::cerr << "ERROR: The routine " << name << " is not yet implemented\n";
    stop(1);
}

void ErrorHandler::too_many(const char* what, size_t limit) {
    std::cerr << "ERROR: too many " << what << " (limit " << limit << ")\n";
    stop(1);
}

int ErrorHandler::out_of_memory(size_t) {
    if (MemoryRetries-- == 0) memory_exhausted();
    return 1;
}

void ErrorHandler::memory_exhausted() {
    std::cerr << ProgramName << " is out of memory\n";
    stop(1);
}

void ErrorHandler::stop(int status) {
    std::cerr.flush();
    outfile_cleanup(CurrentOutputFileName);
    // std::exit runs static destructors and atexit functions but does not unwind the stack, so
    // destructors of the callers' local objects do not run.
    std::exit(status);
}

ErrorHandlerInit::ErrorHandlerInit() {
    std::set_new_handler(new_handler);
    // The previous handler is kept for exceptions other than std::bad_alloc. Its variable has a
    // constant initialiser, so this early assignment is not overwritten by later static
    // initialisation.
    system_terminate_handler = std::set_terminate(terminate_handler);
}

// Returns the underlying std::ostream, so the rest of a chained message uses the standard
// operators and can end with the ErrorAbort overload below.
std::ostream& operator<<(ErrorStream& error, const char* s) { return *error.os << s; }

std::ostream& operator<<(ErrorStream& error, int i) { return *error.os << i; }

std::ostream& operator<<(std::ostream& os, ErrorAbort&) {
    os.flush();
    ErrorHandler::stop(1);
}
