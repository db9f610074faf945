/*
 * Checks what the ErrorHandler routines and print_message write to standard error, and how each of
 * them ends: by returning, by throwing an int or by exiting with status 1. Calls that return or
 * throw run in the test process under captured(), while calls that exit run in a child process
 * through EXPECT_EXIT. The handler's settings are static and shared by the tests, so a value set
 * in a child vanishes with it, but one set in the test process must be put back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "exact_text.h"
#include "subprocess.h"
#include "utilities.h"

namespace {

// print_message takes a va_list, so this variadic wrapper lets the tests pass it plain arguments.
void call_print_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
}

// The action has to return normally: an exception leaving it would skip GetCapturedStderr and
// leave the capture open. Actions that provoke fatal_error therefore catch the int themselves.
std::string captured(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

struct StopCase {
    const char* label;
    std::function<void()> action;
    const char* expected;
};

TEST(Diagnostics, StopsPrintExactTextAndExitWithOne) {
    const StopCase cases[] = {
        {"user_assert", [] { ErrorHandler::user_assert(0, "net %s has %d drivers", "n1", 2); },
         "ERROR: net n1 has 2 drivers\n"},
        {"system_assert", [] { ErrorHandler::system_assert(0, "bad cell %d", 7); },
         "INTERNAL ERROR: bad cell 7\n"},
        {"bad_call", [] { ErrorHandler::bad_call("Cell::print"); },
         "ERROR: The abstract virtual routine Cell::print should never be called\n"},
        {"not_implemented", [] { ErrorHandler::not_implemented("IOB::print"); },
         "ERROR: The routine IOB::print is not yet implemented\n"},
        {"abort marker",
         [] {
             *ErrorHandler::noxError << "ERROR: net " << 12 << " undriven"
                                     << *ErrorHandler::noxAbort;
         },
         "ERROR: net 12 undriven"},
        {"suppressed warnings do not silence asserts",
         [] {
             // Set only in the child process that runs this case, so the later cases and tests
             // still start with warnings enabled.
             ErrorHandler::supress_warnings = 1;
             ErrorHandler::user_assert(0, "still %s", "shown");
         },
         "ERROR: still shown\n"},
        // A caller's text with conversions in it is printed, not interpreted.
        {"text as argument", [] { ErrorHandler::user_assert(0, "%s", "100%s %d"); },
         "ERROR: 100%s %d\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(c.action(), testing::ExitedWithCode(1), exact_text(c.expected));
    }
}

TEST(Diagnostics, PassingChecksPrintNothingAndReturn) {
    EXPECT_EQ(captured([] {
                  ErrorHandler::user_assert(1, "never %s", "shown");
                  // A negative value shows that the check passes on non-zero, not just on positive
                  // numbers.
                  ErrorHandler::system_assert(-3, "never %s", "shown");
                  EXPECT_EQ(ErrorHandler::input_assert(5, "never %s", "shown"), 5);
              }),
              "");
}

TEST(Diagnostics, InputAssertReportsAndGoesOn) {
    int before = NumberOfErrors;
    int result = 1;
    EXPECT_EQ(captured([&] { result = ErrorHandler::input_assert(0, "pin %s unknown", "Q"); }),
              "ERROR: pin Q unknown\n");
    // The failed condition's value, 0, comes back to the caller, replacing the 1 that result
    // started with.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(NumberOfErrors, before);
}

TEST(Diagnostics, FatalErrorPrintsAndThrowsIntZero) {
    // The facility's newline follows the one the format already has.
    std::string err = captured([] {
        try {
            ErrorHandler::fatal_error("NO MORE MEMORY for %s\n", "StringTable");
            ADD_FAILURE() << "fatal_error returned";
        } catch (int value) {
            EXPECT_EQ(value, 0);
        }
    });
    EXPECT_EQ(err, "NO MORE MEMORY for StringTable\n\n");
}

TEST(Diagnostics, SuppressionSilencesOnlyWarnings) {
    // This runs in the test process itself, so the flag must return to 0 below; otherwise the last
    // check here and later tests would lose their warnings.
    ErrorHandler::supress_warnings = 1;
    std::string silenced = captured([] {
        ErrorHandler::minor_error("minor %d", 1);
        call_print_message("message %d", 2);
    });
    std::string still = captured([] {
        ErrorHandler::input_assert(0, "input %d", 3);
        *ErrorHandler::noxError << "stream " << 4 << "\n";
        try {
            ErrorHandler::fatal_error("fatal %d", 5);
        } catch (int) {}
    });
    ErrorHandler::supress_warnings = 0;
    EXPECT_EQ(silenced, "");
    EXPECT_EQ(still, "ERROR: input 3\nstream 4\nfatal 5\n");
    EXPECT_EQ(captured([] {
                  ErrorHandler::minor_error("minor %d", 1);
                  call_print_message("message %s", "two");
              }),
              "minor 1\nmessage two\n");
}

TEST(Diagnostics, LongMessagesAreCutAt511Characters) {
    std::string text(600, 'x');
    // The repeating alphabet makes the place of the cut visible: the last character kept is index
    // 510, and 510 % 26 = 16 gives 'q'. With identical letters only the length could be checked.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(captured([&] { ErrorHandler::minor_error("%s", text.c_str()); }),
              text.substr(0, 511) + "\n");
    // Exactly 511 characters is the longest text that comes through whole.
    EXPECT_EQ(captured([&] { ErrorHandler::minor_error("%s", text.substr(0, 511).c_str()); }),
              text.substr(0, 511) + "\n");
}

TEST(Diagnostics, MemoryHandlerRetriesTenTimesThenStops) {
    EXPECT_EXIT(
        {
            ErrorHandler::ProgramName = const_cast<char*>("kln2blif");
            for (int i = 0; i < 10; i++) {
                // Exit status 2 marks a retry refused too early and 3 an eleventh call that
                // returned, so neither can pass for the expected status 1.
                if (ErrorHandler::out_of_memory(16) != 1) std::exit(2);
                delete new int(i);  // successful allocations do not restore retries
            }
            ErrorHandler::out_of_memory(16);
            std::exit(3);
        },
        testing::ExitedWithCode(1), exact_text("kln2blif is out of memory\n"));
}

#if defined(__SANITIZE_ADDRESS__)
#define NOX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOX_ASAN 1
#endif
#endif

// Keeps the compiler from dropping an allocation whose result is unused.
char* volatile allocation_sink;

TEST(Diagnostics, FailedAllocationGoesThroughTheMemoryHandler) {
#ifdef NOX_ASAN
    GTEST_SKIP() << "the sanitizer's allocator handles impossible requests itself";
#else
    // The request is 2^60 bytes, and volatile hides that constant from the compiler. ProgramName
    // was assigned only in the previous test's child, so the message here carries the name Kivnet.
    EXPECT_EXIT(
        {
            volatile size_t huge = size_t(1) << 60;
            allocation_sink = new char[huge];
            std::exit(3);
        },
        testing::ExitedWithCode(1), exact_text("Kivnet is out of memory\n"));
#endif
}

TEST(Diagnostics, StopRemovesCurrentOutputFile) {
    TempDir dir;
    std::string path = dir.write("partial.blif", "half");
    // The child's assignment to CurrentOutputFileName is lost when it exits, but the file's
    // removal is on disk, where the parent can see it.
    EXPECT_EXIT(
        {
            ErrorHandler::CurrentOutputFileName = const_cast<char*>(path.c_str());
            ErrorHandler::user_assert(0, "stop");
        },
        testing::ExitedWithCode(1), exact_text("ERROR: stop\n"));
    EXPECT_FALSE(file_exists(path));
    // Without a name, nothing is removed.
    std::string kept = dir.write("kept.blif", "all");
    EXPECT_EXIT(ErrorHandler::system_assert(0, "stop"), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(file_exists(kept));
}

}  // namespace
