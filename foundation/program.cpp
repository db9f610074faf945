#include "program.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "program_system.h"
#include "string_table.h"
#include "utilities.h"

using namespace program_system;

Program* TheProgram = nullptr;
std::ofstream* TheOutputStream = nullptr;

namespace {

char default_name[] = "<unknown>";
// Thrown as a char *, the type that begin's callers catch.
char bad_argument[] = "bad argument";

// Standard output's own buffer while it is redirected into a unit's file.
std::streambuf* saved_cout_buffer = nullptr;

// A decimal integer as far as it goes: blanks, a sign, digits; 0 without any.
int read_int(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

ArgIter::ArgIter(int argc, char** argv) : argc(argc), argv(argv) { step(); }

void ArgIter::step() {
    argc--;
    argv++;
}

int ArgIter::next(char*& arg) {
    if (argc < 0) return 0;
    arg = *argv;
    step();
    return argc >= 0;
}

void ArgIter::assertion(int ok) {
    if (!ok) throw bad_argument;
}

Program::Program()
    : name(default_name),
      version(default_name),
      input_file_name(nullptr),
      input_stream(nullptr),
      forced_output_file(0),
      no_output_generated(1),
      output_file_name(nullptr),
      output_file_name_extension(nullptr),
      verbosity_level(0) {
    TheProgram = this;
}

int Program::parse_option(ArgIter& args, char* arg) {
    char* value;
    if (std::strcmp(arg, "-input") == 0) {
        args.assertion(args.next(value));
        input_file_name = NameTable.intern(value);
    } else if (std::strcmp(arg, "-output") == 0) {
        args.assertion(args.next(value));
        forced_output_file = 1;
        output_file_name = NameTable.intern(value);
    } else if (std::strcmp(arg, "-verbosity") == 0) {
        args.assertion(args.next(value));
        verbosity_level = read_int(value);
    } else {
        return 0;
    }
    return 1;
}

void Program::begin(int argc, char** argv) {
    ArgIter args(argc, argv);
    char* arg = nullptr;
    try {
        while (args.next(arg)) {
            if (!parse_option(args, arg)) throw bad_argument;
        }
    } catch (char* text) {
        std::cerr << "ERROR: " << text << " -> ";
        throw arg;
    }
}

void Program::usage() const {
    std::cerr << "usage: " << name
              << " [-input filename] [-output filename] [options ...]\n"
                 "\tOptions:\n"
                 "\t [-limit n]           maximum number of error messages reported\n"
                 "\t [-verbosity n]       application dependent debug verbosity level\n";
}

void refuse_output_onto_input(const char* file_name) {
    FileIdentity output, input;
    Lookup output_lookup = identify_file(file_name, output);
    if (output_lookup == Lookup::ABSENT) return;  // a new file
    const char* input_name = TheProgram->input_file_name;
    bool named_input = input_name && TheProgram->input_stream != &std::cin;
    Lookup input_lookup =
        named_input ? identify_file(input_name, input) : identify_standard_input(input);
    bool same;
    if (input_lookup == Lookup::ABSENT)
        same = false;
    else if (output_lookup == Lookup::FOUND && input_lookup == Lookup::FOUND)
        same = output.may_be(input);
    else
        same = same_file_by_path(file_name, named_input ? input_name : nullptr);
    ErrorHandler::user_assert(
        !same, "output file \"%s\" is the input file; refusing to overwrite it", file_name);
}

std::ofstream* open_output_file(const char* file_name) {
    refuse_output_onto_input(file_name);
    errno = 0;
    // A model is written in many small pieces: a large buffer keeps the
    // number of write calls low.
    static char buffer[1 << 20];
    std::ofstream* stream = new std::ofstream;
    stream->rdbuf()->pubsetbuf(buffer, sizeof buffer);
    stream->open(file_name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream->is_open()) {
        int reason = errno;
        // Windows gives "Permission denied" for a directory.
        struct stat st;
        if (stat(file_name, &st) == 0 && S_ISDIR(st.st_mode)) reason = EISDIR;
        delete stream;
        ErrorHandler::user_assert(0, "cannot create output file \"%s\": %s", file_name,
                                  reason ? std::strerror(reason) : "unknown reason");
    }
    std::cout.flush();
    // Diagnostics need not flush the file's buffer each time.
    std::cerr.tie(nullptr);
    return stream;
}

void allocate_the_output_stream(const char* name) {
    Program* program = TheProgram;
    if (program->no_output_generated || TheOutputStream || program->forced_output_file) return;
    // The unit's name becomes a file name in the current directory only.
    ErrorHandler::user_assert(!std::strpbrk(name, "/\\"),
                              "unit name \"%s\" contains a path separator; "
                              "cannot derive an output file name from it",
                              name);
    std::string file_name = std::string(name) + "." + program->output_file_name_extension;
    refuse_unit_file_name(name, file_name);
    program->output_file_name = NameTable.intern(file_name.c_str());
    TheOutputStream = open_output_file(program->output_file_name);
    saved_cout_buffer = std::cout.rdbuf(TheOutputStream->rdbuf());
}

void free_the_output_stream() {
    if (!TheOutputStream) return;
    // A unit's output that did not reach its file (a full disk, for one) is
    // an error, not a finished conversion.
    errno = 0;
    std::cout.flush();
    int reason = std::cout ? 0 : errno;
    int written = static_cast<bool>(std::cout);
    std::cout.rdbuf(saved_cout_buffer);  // also clears the file's error state
    saved_cout_buffer = nullptr;
    errno = 0;
    TheOutputStream->close();
    if (TheOutputStream->fail()) {
        written = 0;
        if (!reason) reason = errno;
    }
    delete TheOutputStream;
    TheOutputStream = nullptr;
    ErrorHandler::user_assert(written, "cannot write output file \"%s\": %s",
                              TheProgram->output_file_name,
                              reason ? std::strerror(reason) : "unknown reason");
}
