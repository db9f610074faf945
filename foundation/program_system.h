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

// Whether the output file `name` can be replaced as a whole by a new file:
// a plain file, or none yet. Anything else (a device, a pipe, a link, a
// directory) is opened as it is.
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

// Stops, naming the unit, when the system cannot hold a file of its name in
// the current directory.
void refuse_unit_file_name(const char* name);
// The name by which the file system tells the output file `file_name` from
// others.
std::string file_name_key(const std::string& file_name);

}  // namespace program_system
