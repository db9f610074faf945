#include "program.h"

#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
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
    // Two identities that may be of one file. A device of 0 is one the
    // system could not name (wine gives it to a handle inherited from the
    // host system): then the file numbers alone decide, so that a doubt
    // refuses rather than overwrites.
    bool may_be(const FileIdentity& other) const {
        return (device == other.device || device == 0 || other.device == 0) &&
               std::memcmp(number, other.number, sizeof number) == 0;
    }
};

// What a file identity lookup found.
enum class Lookup { FOUND, ABSENT, UNKNOWN };

#ifdef _WIN32
// The programs run with the ANSI code page that the C library opens files
// in (UTF-8, by their manifest); the system's own calls here take the wide
// form of a name, which has no 260-character limit.
std::wstring wide(const char* name) {
    int size = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, &text[0], size);
    text.pop_back();  // the terminator
    return text;
}

// The full path of `name`, as the system would open it; empty when it
// cannot tell.
std::wstring full_path(const std::wstring& name) {
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(name.c_str(), size, &full[0], nullptr);
    if (size == 0 || size >= full.size()) return std::wstring();
    full.resize(size);
    // A short (8.3) name of an existing file becomes its long one.
    DWORD long_size = GetLongPathNameW(full.c_str(), nullptr, 0);
    if (long_size == 0) return full;
    std::wstring long_name(long_size, L'\0');
    long_size = GetLongPathNameW(full.c_str(), &long_name[0], long_size);
    if (long_size == 0 || long_size >= long_name.size()) return full;
    long_name.resize(long_size);
    return long_name;
}

// A full path in the literal form (\\?\C:\... or \\?\UNC\server\...), which
// the system takes as it stands and with no 260-character limit, and back.
std::wstring literal_path(const std::wstring& full) {
    return full.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}
std::wstring plain_path(const std::wstring& literal) {
    if (literal.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + literal.substr(8);
    if (literal.compare(0, 4, L"\\\\?\\") == 0) return literal.substr(4);
    return literal;
}

// The same path, ignoring letter case as the file system does.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Windows' stat gives every file the number 0; an open handle tells the
// volume and the file's id: its 128-bit id from Windows 8 on (ReFS has such
// ids; the headers show this class only to programs for Windows 8, so it is
// spelled here), else, on Windows 7, its 64-bit index.
struct FileId128 {
    ULONGLONG volume;
    unsigned char id[16];
};
const FILE_INFO_BY_HANDLE_CLASS file_id_info = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

bool identify(HANDLE handle, FileIdentity& id) {
    if (handle == INVALID_HANDLE_VALUE) return false;
    FileId128 info;
    if (GetFileInformationByHandleEx(handle, file_id_info, &info, sizeof info)) {
        id.device = info.volume;
        std::memcpy(id.number, info.id, sizeof id.number);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION old;
    if (!GetFileInformationByHandle(handle, &old)) return false;
    id.device = old.dwVolumeSerialNumber;
    unsigned long long index =
        static_cast<unsigned long long>(old.nFileIndexHigh) << 32 | old.nFileIndexLow;
    std::memcpy(id.number, &index, sizeof index);
    return true;
}

Lookup identify_file(const char* name, FileIdentity& id) {
    std::wstring full = full_path(wide(name));
    if (full.empty()) return Lookup::UNKNOWN;
    HANDLE handle = CreateFileW(literal_path(full).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Lookup::ABSENT
                                                                              : Lookup::UNKNOWN;
    }
    bool found = identify(handle, id);
    CloseHandle(handle);
    return found ? Lookup::FOUND : Lookup::UNKNOWN;
}

HANDLE standard_input() { return reinterpret_cast<HANDLE>(_get_osfhandle(0)); }

Lookup identify_standard_input(FileIdentity& id) {
    HANDLE input = standard_input();
    // A console or a pipe is no file that an output could name.
    if (input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK)
        return Lookup::ABSENT;
    return identify(input, id) ? Lookup::FOUND : Lookup::UNKNOWN;
}

bool same_file_by_path(const char* output_name, const char* input_name) {
    std::wstring output = full_path(wide(output_name));
    std::wstring input;
    if (input_name) {
        input = full_path(wide(input_name));
    } else {
        DWORD size = GetFinalPathNameByHandleW(standard_input(), nullptr, 0, 0);
        if (size != 0) {
            std::wstring name(size, L'\0');
            size = GetFinalPathNameByHandleW(standard_input(), &name[0], size, 0);
            if (size != 0 && size < name.size()) {
                name.resize(size);
                input = full_path(plain_path(name));
            }
        }
    }
    // A path that cannot be found counts as the same: the output must not go
    // ahead when it might overwrite the input.
    return output.empty() || input.empty() || same_path(output, input);
}
#else
bool identify(const struct stat& st, FileIdentity& id) {
    id.device = static_cast<unsigned long long>(st.st_dev);
    std::memcpy(id.number, &st.st_ino, sizeof st.st_ino);
    return true;
}

Lookup identify_file(const char* name, FileIdentity& id) {
    struct stat st;
    if (stat(name, &st) == 0) return identify(st, id) ? Lookup::FOUND : Lookup::UNKNOWN;
    return errno == ENOENT || errno == ENOTDIR ? Lookup::ABSENT : Lookup::UNKNOWN;
}

Lookup identify_standard_input(FileIdentity& id) {
    struct stat st;
    return fstat(0, &st) == 0 && identify(st, id) ? Lookup::FOUND : Lookup::UNKNOWN;
}

// The paths with every link resolved. A path that cannot be resolved counts
// as the same: the output must not go ahead when it might overwrite the
// input.
bool same_file_by_path(const char* output_name, const char* input_name) {
    if (!input_name) return true;  // standard input that fstat cannot describe
    char* output = realpath(output_name, nullptr);
    char* input = realpath(input_name, nullptr);
    bool same = !output || !input || std::strcmp(output, input) == 0;
    std::free(output);
    std::free(input);
    return same;
}
#endif

}  // namespace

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

#ifdef _WIN32
namespace {

// What makes `name` no plain file name in the current directory on Windows;
// null when nothing does.
const char* windows_name_fault(const char* name) {
    for (const char* c = name; *c; c++) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20) return "contains a control character";
        if (std::strchr("<>\"|?*", byte))
            return "contains a character that Windows file names cannot hold";
        if (byte == ':') return "contains a colon, which Windows reads as a drive or a stream";
    }
    size_t length = std::strlen(name);
    if (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        return "ends in a dot or a blank, which Windows drops from file names";
    // A device name stands for the device whatever extension follows it
    // (and blanks before the extension).
    std::string stem(name, std::strcspn(name, "."));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (stem == device) return "is a Windows device name";
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits 1, 2
    // and 3, which Windows counts as the same devices.
    if (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) {
        std::string number = stem.substr(3);
        if ((number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
            number == "\xc2\xb2" || number == "\xc2\xb3")
            return "is a Windows device name";
    }
    return nullptr;
}

// The output file names written in this run, in upper case as the file
// system compares them, with the unit that each was written for.
std::map<std::wstring, std::string> units_by_file_name;

// Stops, naming the unit, when its output file cannot be a plain file in the
// current directory, or when Windows would take it for the file of an
// earlier unit of the run (names that differ only in letter case).
void refuse_unit_file_name_on_windows(const char* name, const std::string& file_name) {
    const char* fault = windows_name_fault(name);
    ErrorHandler::user_assert(
        !fault, "unit name \"%s\" %s; cannot derive an output file name from it", name, fault);
    std::wstring file = wide(file_name.c_str());
    std::wstring key(file.size(), L'\0');
    if (!file.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, file.c_str(),
                      static_cast<int>(file.size()), &key[0], static_cast<int>(key.size()), nullptr,
                      nullptr, 0);
    auto earlier = units_by_file_name.emplace(key, name);
    // A unit of the very same name replaces the file, as on other systems.
    ErrorHandler::user_assert(
        earlier.second || earlier.first->second == name,
        "unit name \"%s\" differs from the earlier unit \"%s\" only in letter "
        "case; Windows would write both into one output file",
        name, earlier.first->second.c_str());
}

}  // namespace
#endif

void allocate_the_output_stream(const char* name) {
    Program* program = TheProgram;
    if (program->no_output_generated || TheOutputStream || program->forced_output_file) return;
    // The unit's name becomes a file name in the current directory only.
    ErrorHandler::user_assert(!std::strpbrk(name, "/\\"),
                              "unit name \"%s\" contains a path separator; "
                              "cannot derive an output file name from it",
                              name);
    std::string file_name = std::string(name) + "." + program->output_file_name_extension;
#ifdef _WIN32
    refuse_unit_file_name_on_windows(name, file_name);
#endif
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
