// What the program shell asks of the system it runs on, provided by
// program_posix.cpp or program_windows.cpp: telling files apart, creating
// and replacing output files, and the rules that a unit's name must follow
// to name its output file. Internal to the program shell (program*.cpp).
#pragma once

#include <cstring>
#include <string>

namespace program_system {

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

// The identity of the file `name`.
Lookup identify_file(const char* name, FileIdentity& id);
// The identity of the file that standard input reads.
Lookup identify_standard_input(FileIdentity& id);
// Whether the paths of the output and the input (standard input's file when
// `input_name` is null) name one file; true when the system cannot tell.
bool same_file_by_path(const char* output_name, const char* input_name);

// Where the output file `name` leads: the final target of its symbolic
// links (a target that does not exist yet included), or `name` itself when
// it is no link. The output is written there, and the links stay.
std::string final_target(const char* name);
// Whether the output file `name` can be replaced as a whole by a new file:
// a plain file, or none yet. Anything else (a device, a pipe, a directory)
// is opened as it is.
bool replaceable(const char* name);
// Creates the new, empty file `temporary` (a name that must not be taken)
// to replace `target` later, such that it can be removed while open;
// returns its descriptor, open for writing, or -1 with errno set (EEXIST
// when the name is taken).
int create_replacement(const char* target, const char* temporary);
// Opens `name` for writing as it is, created or emptied; returns its
// descriptor, or -1 with errno set.
int open_in_place(const char* name);
// Puts the closed file `temporary` in the place of `target`, replacing it;
// false with the system's reason in `why` when it cannot.
bool replace_file(const char* temporary, const char* target, std::string& why);

// For an existing file beside which no new file can be made: opens `name`
// for writing without changing it; returns its descriptor, or -1 with
// errno set.
int open_unchanged(const char* name);
// Creates a file of no name in the system's temporary folder, open for
// reading and writing, that goes when its last descriptor is closed (also
// when the process is killed); returns its descriptor, or -1 with errno set.
int create_spare_file();
// Sets the length of the open file `fd`; false with errno set when it
// cannot.
bool set_file_length(int fd, long long length);

// Makes the interrupts that end the program (SIGINT, SIGTERM, SIGHUP and
// SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the console's closing) remove
// ErrorHandler::CurrentOutputFileName first, then end the program as they
// would have. Installed once; an interrupt that the program inherited as
// ignored stays ignored.
void remove_output_on_interrupt();
// Between hold_interrupts and release_interrupts an interrupt waits: the
// file that it would remove is being created and named, or its complete
// output is being copied over an old file.
void hold_interrupts();
void release_interrupts();

// Stops, naming the unit, when the system cannot hold a file of its name in
// the current directory.
void refuse_unit_file_name(const char* name);
// The name by which the file system tells the output file `file_name` from
// others.
std::string file_name_key(const std::string& file_name);

}  // namespace program_system
