#include "program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "program_system.h"
#include "string_table.h"
#include "utilities.h"

using namespace program_system;

Program* TheProgram = nullptr;
std::streambuf* TheOutputStream = nullptr;

namespace {

char default_name[] = "<unknown>";
// Thrown as a char *, the type that begin's callers catch.
char bad_argument[] = "bad argument";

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
      verbosity_level(0),
      unit_open(0) {
    TheProgram = this;
}

int Program::parse_option(ArgIter& args, char* arg) {
    char* value = nullptr;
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

void Program::usage(std::ostream& os) const {
    os << "usage: " << name << " [-input filename] [-output filename] [options ...]\n"
       << "       " << name << " --help | --version\n"
       << "\tOptions:\n"
          "\t [-verbosity n]       application dependent debug verbosity level\n";
}

void refuse_output_onto_input(const char* file_name) {
    if (!*file_name) return;  // the empty name names no file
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

namespace {

// The file that standard output goes into (one at a time): a unit's, or the
// "-output" file.
struct OutputFile {
    __gnu_cxx::stdio_filebuf<char>* buffer = nullptr;
    std::string name;       // as it was given
    std::string target;     // where its links lead: the file that is written
    std::string temporary;  // the new file beside the target; empty when there is none
    // Where no new file can be made beside the target: the old file, open
    // unchanged, and the spare file that holds the output until it is
    // copied over the old one; -1 otherwise.
    int old_file = -1;
    int spare = -1;
    std::streambuf* saved_cout = nullptr;  // standard output's own buffer
};
OutputFile output;

// The name of the current unit's output file, which output_file_name
// points at: a copy of its own, since the unit's interned names are given
// back when a later chip begins.
std::string unit_file_name;

// The name of the new file beside `target`, the attempt-th of this
// process; its last part is cut (at a character's start) so that it stays
// within the 255 bytes that a file name may have.
std::string temporary_name(const std::string& target, int attempt) {
    std::string suffix = "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
#ifdef _WIN32
    size_t folder_end = target.find_last_of("/\\:");
#else
    size_t folder_end = target.rfind('/');
#endif
    size_t base = folder_end == std::string::npos ? 0 : folder_end + 1;
    const size_t name_max = 255;
    size_t keep = target.size() - base;
    if (keep + suffix.size() > name_max) {
        keep = name_max - suffix.size();
        while (keep > 0 && (static_cast<unsigned char>(target[base + keep]) & 0xC0) == 0x80) keep--;
    }
    return target.substr(0, base + keep) + suffix;
}

// Gives standard output back its own buffer and closes the file; false when
// the close failed (errno says why).
bool close_buffer() {
    std::cout.rdbuf(output.saved_cout);  // also clears the file's error state
    errno = 0;
    bool closed = output.buffer->close() != nullptr;
    delete output.buffer;
    output.buffer = nullptr;
    return closed;
}

// Copies the spare file's complete output over the old file, which keeps
// its own identity (links, owner, permissions); false with the reason in
// `why` when it cannot.
bool copy_over_old_file(std::string& why) {
    bool copied = lseek(output.spare, 0, SEEK_SET) == 0;
    long long length = 0;
    static char block[1 << 16];
    while (copied) {
        ssize_t got = read(output.spare, block, sizeof block);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t done = 0; copied && done < got;) {
            ssize_t put = write(output.old_file, block + done, static_cast<size_t>(got - done));
            copied = put > 0;
            if (put > 0) done += put;
        }
        length += got;
    }
    copied = copied && set_file_length(output.old_file, length);
    if (!copied) why = std::strerror(errno ? errno : EIO);
    if (close(output.old_file) != 0 && copied) {
        copied = false;
        why = std::strerror(errno);
    }
    close(output.spare);
    output.old_file = output.spare = -1;
    return copied;
}

// Closes the old file and the spare file, if they are open.
void close_spare() {
    if (output.old_file >= 0) close(output.old_file);
    if (output.spare >= 0) close(output.spare);
    output.old_file = output.spare = -1;
}

}  // namespace

void open_output_file(const char* file_name) {
    refuse_output_onto_input(file_name);
    remove_output_on_interrupt();
    output.name = file_name;
    output.target = final_target(file_name);
    output.temporary.clear();
    const char* target = output.target.c_str();
    int fd = -1;
    int reason = 0;
    // An interrupt waits until the new file has its name in
    // CurrentOutputFileName, and so can be removed.
    hold_interrupts();
    if (replaceable(target)) {
        // A name of our own beside the file; one that is taken (left by a
        // process that ended before it could remove it) is passed over.
        for (int attempt = 0; attempt < 100; attempt++) {
            output.temporary = temporary_name(output.target, attempt);
            errno = 0;
            fd = create_replacement(target, output.temporary.c_str());
            if (fd >= 0 || errno != EEXIST) break;
        }
        reason = errno;
        struct stat st;
        if (fd < 0) {
            output.temporary.clear();
            // An existing file beside which no new file can be made (in a
            // folder that lets its files be written but takes no new one,
            // or on a file system without a free inode): the output goes
            // into a spare file of the system's temporary folder and is
            // copied over the old file only when it is complete.
            if (stat(target, &st) == 0) {
                errno = 0;
                output.old_file = open_unchanged(target);
                reason = errno;
                if (output.old_file >= 0) {
                    errno = 0;
                    output.spare = create_spare_file();
                    reason = errno;
                    // The buffer closes a descriptor of its own.
                    if (output.spare >= 0) fd = dup(output.spare);
                    if (fd < 0) {
                        if (!reason) reason = errno;
                        close_spare();
                    }
                }
            }
        }
    } else {
        // What cannot be replaced (a device, a pipe) is written in place.
        errno = 0;
        fd = open_in_place(target);
        reason = errno;
    }
    // A stop or an interrupt from now on removes the new file: the old one
    // stays as it was.
    if (fd >= 0 && !output.temporary.empty())
        ErrorHandler::CurrentOutputFileName = &output.temporary[0];
    release_interrupts();
    if (fd < 0) {
        // Windows gives "Permission denied" for a directory.
        struct stat st;
        if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) reason = EISDIR;
        ErrorHandler::user_assert(0, "cannot create output file \"%s\": %s", file_name,
                                  reason ? std::strerror(reason) : "unknown reason");
    }
    // A model is written in many small pieces: a large buffer keeps the
    // number of write calls low.
    output.buffer =
        new __gnu_cxx::stdio_filebuf<char>(fd, std::ios::out | std::ios::binary, 1 << 20);
    std::cout.flush();
    output.saved_cout = std::cout.rdbuf(output.buffer);
    // Diagnostics need not flush the file's buffer each time.
    std::cerr.tie(nullptr);
}

void close_output_file() {
    if (!output.buffer) return;
    // Output that did not reach the file (a full disk, for one) is an error,
    // not a finished conversion.
    errno = 0;
    std::cout.flush();
    bool written = static_cast<bool>(std::cout);
    int reason = written ? 0 : errno;
    if (!close_buffer()) {
        written = false;
        if (!reason) reason = errno;
    }
    ErrorHandler::user_assert(written, "cannot write output file \"%s\": %s", output.name.c_str(),
                              reason ? std::strerror(reason) : "unknown reason");
    std::string why;
    bool replaced = true;
    if (!output.temporary.empty()) {
        replaced = replace_file(output.temporary.c_str(), output.target.c_str(), why);
    } else if (output.spare >= 0) {
        // The copy is not cut short by an interrupt: the old file is either
        // as it was or holds the whole output.
        hold_interrupts();
        replaced = copy_over_old_file(why);
        release_interrupts();
    }
    ErrorHandler::user_assert(replaced, "cannot replace output file \"%s\": %s",
                              output.name.c_str(), why.c_str());
    ErrorHandler::CurrentOutputFileName = nullptr;
}

void discard_output_file() {
    TheOutputStream = nullptr;
    if (!output.buffer) return;
    close_buffer();
    close_spare();
    if (!output.temporary.empty()) std::remove(output.temporary.c_str());
    ErrorHandler::CurrentOutputFileName = nullptr;
}

bool standard_output_written() {
    errno = 0;
    std::cout.flush();
    bool written = static_cast<bool>(std::cout) && std::fflush(stdout) == 0 && !std::ferror(stdout);
    int reason = errno;
    // Closing tells of a write that the system had put off (on a network
    // file system, for one).
    if (close(STDOUT_FILENO) != 0 && errno != EBADF && written) {
        written = false;
        reason = errno;
    }
    if (!written)
        std::cerr << "ERROR: cannot write standard output: "
                  << (reason ? std::strerror(reason) : "unknown reason") << "\n";
    return written;
}

void allocate_the_output_stream(const char* name) {
    Program* program = TheProgram;
    if (program->no_output_generated || program->unit_open) return;
    program->unit_open = 1;
    // The name that tells the unit's output apart from the others': its
    // file's, or with "-output" its own.
    std::string key = name;
    if (!program->forced_output_file) {
        // The unit's name becomes a file name in the current directory only.
        ErrorHandler::user_assert(!std::strpbrk(name, "/\\"),
                                  "unit name \"%s\" contains a path separator; "
                                  "cannot derive an output file name from it",
                                  name);
        refuse_unit_file_name(name);
        unit_file_name = std::string(name) + "." + program->output_file_name_extension;
        key = file_name_key(unit_file_name);
    }
    auto earlier = program->units.emplace(key, name);
    if (!earlier.second) {
        // A second unit of one name would replace the first one's file, or
        // follow it in the "-output" file under the same name.
        ErrorHandler::user_assert(earlier.first->second != name,
                                  "unit name \"%s\" is already the name of an earlier unit; "
                                  "each unit needs a name of its own",
                                  name);
        ErrorHandler::user_assert(0,
                                  "unit name \"%s\" differs from the earlier unit \"%s\" only in "
                                  "letter case; Windows would write both into one output file",
                                  name, earlier.first->second.c_str());
    }
    if (program->forced_output_file) return;
    program->output_file_name = &unit_file_name[0];
    open_output_file(program->output_file_name);
    TheOutputStream = output.buffer;
}

void free_the_output_stream() {
    TheProgram->unit_open = 0;
    if (!TheOutputStream) return;
    TheOutputStream = nullptr;
    close_output_file();
}
