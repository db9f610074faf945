// The POSIX side of the program shell: files told apart by device and
// inode or by their resolved paths, and replaced by rename.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_system.h"

namespace program_system {

namespace {

bool identify(const struct stat& st, FileIdentity& id) {
    id.device = static_cast<unsigned long long>(st.st_dev);
    std::memcpy(id.number, &st.st_ino, sizeof st.st_ino);
    return true;
}

}  // namespace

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

bool replaceable(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

int create_replacement(const char* target, const char* temporary) {
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The new file keeps the old one's permissions.
    struct stat st;
    if (fd >= 0 && stat(target, &st) == 0) fchmod(fd, st.st_mode & 07777);
    return fd;
}

int open_in_place(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool replace_file(const char* temporary, const char* target, std::string& why) {
    if (std::rename(temporary, target) == 0) return true;
    why = std::strerror(errno);
    return false;
}

// Any name without a path separator (refused by the caller) is a plain file
// name on POSIX systems.
void refuse_unit_file_name(const char*) {}

std::string file_name_key(const std::string& file_name) { return file_name; }

}  // namespace program_system
