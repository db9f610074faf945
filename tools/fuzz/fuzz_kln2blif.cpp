// Fuzz target: the whole converter (scanner, grammar, netlist model, BLIF
// writer) on an arbitrary design file, in the fuzzer's own process.
//
// The converter stops on bad input with exit(). Forking a child per input
// (fork_runner.h) keeps that faithful but costs milliseconds per input, so
// this target runs the converter in-process instead: exit() is wrapped at
// link time (-Wl,--wrap=exit) and jumps back here, and the converter's global
// state is reset before every input the way a fresh process would have it:
// the scanner restarts, the error count and the version flag are cleared,
// the name registries and the names of the units begun are emptied and the
// current unit pointers dropped.
// When the parse ends without a stop (a syntax error, say), the unit being
// read is destroyed afterwards, as the parser destroys a finished one. After
// a stop nothing is freed: the process would have ended there, and the
// unit may be half-checked (a module stopped inside its completion checks
// is not in a state its destructor expects). So memory grows a little with
// every stopped run, and leak detection is off for this target (run.sh).
// The interned names of earlier inputs stay in the string table, as in one
// long run; within an input, each chip gives back the names of the units
// before it, as in the program (KlnChip::begin_input starts each input).
//
// The BLIF text and the diagnostics go to a sink instead of files and
// standard error ("-output" mode: no unit opens a file); sanitizer reports
// still reach standard error. A finding is to be confirmed on the real
// kln2blif (tests/converter/fixtures/fuzz).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "cell.h"
#include "module.h"
#include "parser.hpp"
#include "program.h"
#include "scanner.h"
#include "string_table.h"
#include "utilities.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf stopped;
bool running = false;

// Swallows everything written to it.
class Sink : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

Sink sink;

void start_fresh(std::istream& input) {
    RestartLexicalAnalyzer();
    NumberOfErrors = 0;
    Old_iob_place = 0;
    TheModule = nullptr;
    TheChip = nullptr;
    TheDesign = nullptr;
    KlnChip::reset_all_tables();
    KlnChip::begin_input();
    ErrorHandler::MemoryRetries = 10;
    ErrorHandler::CurrentOutputFileName = nullptr;
    TheProgram->units.clear();  // no unit begun yet: every name is free
    TheProgram->unit_open = 0;
    TheProgram->input_file_name = NameTable.intern("fuzz.kln");
    TheProgram->input_stream = &input;
    TheProgram->forced_output_file = 1;  // as with "-output": no unit files
}

// Destroys the unit that a rejected run was reading: the chip with its
// module, or the stand-alone module, and the design.
void destroy_current_unit() {
    if (TheChip && TheChip->module != TheModule) delete TheModule;
    if (!TheChip) delete TheModule;
    delete TheChip;
    delete TheDesign;
    TheModule = nullptr;
    TheChip = nullptr;
    TheDesign = nullptr;
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (running) std::longjmp(stopped, 1);
    __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitializeLexicalAnalyzer();  // once: it adds the keywords to a table
    InitializeCellTables();
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    start_fresh(input);
    running = true;
    if (setjmp(stopped) == 0) {
        try {
            yyparse();
            if (NumberOfErrors == 0) TheProgram->end();
            destroy_current_unit();
        } catch (int) {
            // ErrorHandler::fatal_error: the converter stops with status 1.
        }
    }
    running = false;
    std::cout.clear();
    std::cerr.clear();
    return 0;
}
