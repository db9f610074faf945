// kln2blif: converts a Kln design file into BLIF, one model per unit.
// Its exit statuses are those of man/kln2blif.1 (EXIT STATUS).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cell.h"
#include "parser.hpp"
#include "program.h"
#include "scanner.h"
#include "string_table.h"
#include "unit_arena.h"
#include "utilities.h"

#ifdef KLN2BLIF_JEMALLOC
// jemalloc's settings, read when it starts: its memory on huge pages, since
// the model's objects and the name table's index are reached in no useful
// order and ordinary pages would cost an address-translation miss on most
// accesses.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}
#endif

static const int MaxErrorStatus = 254;

// Reads the design file; each unit is written as it is completed. Returns
// whether the reader took in the whole file (a syntax error ends it early).
static bool runProgram() {
    InitializeLexicalAnalyzer();
    InitializeCellTables();
    bool whole = yyparse() == 0;
    if (!NumberOfErrors) TheProgram->end();
    return whole;
}

// "--help" (or "/?" on Windows) or "--version" as the only argument: the
// usage text, or the name and version, on standard output.
static bool help_or_version(int argc, char** argv) {
    if (argc != 2) return false;
    std::string arg = argv[1];
#ifdef _WIN32
    if (arg == "/?") arg = "--help";
#endif
    if (arg == "--help")
        TheProgram->usage(std::cout);
    else if (arg == "--version")
        std::cout << TheProgram->name << " " << BRONDEL_VERSION << "\n";
    else
        return false;
    return true;
}

static int convert(int argc, char** argv) {
    if (help_or_version(argc, argv)) return 0;

    std::cerr << '"' << TheProgram->name << "\" " << TheProgram->version << "\n";
    std::cerr << "Converts a Kln design file into BLIF, one model per module or chip.\n"
                 "Tri-state buffers, pull resistors, wired nets, opaque macros and IOBs\n"
                 "are left out of the models, with a notice on standard error.\n"
                 "\n";
    std::cerr.flush();

    try {
        TheProgram->begin(argc, argv);
    } catch (char* word) {
        std::cerr << word << "\n";
        TheProgram->usage(std::cerr);
        return 1;
    }

    std::ifstream input;
    if (TheProgram->input_file_name) {
        errno = 0;
        input.open(TheProgram->input_file_name);
        int reason = errno;
        // A file that opens but cannot be read (a directory, for one) is
        // refused here: a read error inside the scanner would throw.
        if (!input.fail()) {
            errno = 0;
            input.peek();
            reason = errno;
        }
        if (input.fail() && !input.eof()) {
            // Windows gives "Permission denied" for a directory.
            struct stat st;
            if (stat(TheProgram->input_file_name, &st) == 0 && S_ISDIR(st.st_mode)) reason = EISDIR;
            *ErrorHandler::noxError << "cannot open file " << TheProgram->input_file_name << ": "
                                    << (reason ? std::strerror(reason) : "unknown reason") << "\n";
            return 1;
        }
        input.clear();
        TheProgram->input_stream = &input;
    } else {
        TheProgram->input_file_name = NameTable.intern("standard input");
        TheProgram->input_stream = &std::cin;
    }

    if (TheProgram->output_file_name) open_output_file(TheProgram->output_file_name);

    bool whole = runProgram();
    // Each unit's file took the old one's place when the unit was complete.
    // A syntax error ends reading early: the unit it cuts short leaves its
    // file as it was, and so does the "-output" file, which replaces the
    // old one only when the whole design was read.
    if (whole)
        close_output_file();
    else
        discard_output_file();
    int errors = NumberOfErrors;
    return errors > MaxErrorStatus ? MaxErrorStatus : errors;
}

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The tables of one unit, up to the size that is taken from the
    // system's pages anyway (UnitArena::page_storage), come from the heap
    // and stay there for the next unit: the C library would otherwise map
    // each one on its own and unmap it when it is freed, and every unit
    // would fault its pages in anew.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(UnitArena::page_storage));
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // Standard output (the usage text, the version) is written in one piece
    // at the end, where its check sees a failure with its reason.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    int status;
    try {
        status = convert(argc, argv);
    } catch (int) {
        // ErrorHandler::fatal_error has reported the problem.
        discard_output_file();
        status = 1;
    }
    // Standard output that was not written (a full disk) fails a run that
    // would have succeeded.
    if (!standard_output_written() && status == 0) status = 1;
    return status;
}
