#include "program.h"

#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "string_table.h"
#include "utilities.h"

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

namespace {

// What tells one file from another: device and file number (128 bits on
// Windows).
struct FileIdentity {
    unsigned long long device = 0;
    unsigned char number[16] = {};
    bool operator==(const FileIdentity& other) const {
        return device == other.device && std::memcmp(number, other.number, sizeof number) == 0;
    }
};

#ifdef _WIN32
// Windows' stat gives every file the number 0; an open handle tells the
// volume and the file's id.
bool identify(HANDLE handle, FileIdentity& id) {
    FILE_ID_INFO info;
    if (handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info))
        return false;
    id.device = info.VolumeSerialNumber;
    std::memcpy(id.number, &info.FileId, sizeof id.number);
    return true;
}

bool identify_file(const char* name, FileIdentity& id) {
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool found = identify(handle, id);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return found;
}

bool identify_standard_input(FileIdentity& id) {
    return identify(reinterpret_cast<HANDLE>(_get_osfhandle(0)), id);
}
#else
bool identify(const struct stat& st, FileIdentity& id) {
    id.device = static_cast<unsigned long long>(st.st_dev);
    std::memcpy(id.number, &st.st_ino, sizeof st.st_ino);
    return true;
}

bool identify_file(const char* name, FileIdentity& id) {
    struct stat st;
    return stat(name, &st) == 0 && identify(st, id);
}

bool identify_standard_input(FileIdentity& id) {
    struct stat st;
    return fstat(0, &st) == 0 && identify(st, id);
}
#endif

}  // namespace

void refuse_output_onto_input(const char* file_name) {
    FileIdentity output, input;
    if (!identify_file(file_name, output)) return;  // a new file
    const char* input_name = TheProgram->input_file_name;
    bool named_input = input_name && TheProgram->input_stream != &std::cin;
    bool found = named_input ? identify_file(input_name, input) : identify_standard_input(input);
    ErrorHandler::user_assert(!found || !(output == input),
                              "output file \"%s\" is the input file; refusing to overwrite it",
                              file_name);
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
