// The POSIX side of the program shell: files told apart by device and
// inode or by their resolved paths, replaced by rename, and interrupts
// caught by signal handlers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_system.h"
#include "utilities.h"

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
    // A name too long for the system names no file.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? Lookup::ABSENT
                                                                        : Lookup::UNKNOWN;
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

std::string final_target(const char* name) {
    std::string path = name;
    // As many links as the system itself follows; a longer chain is opened
    // as it is and gives the system's reason.
    for (int link = 0; link < 40; link++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char text[4096];
        ssize_t length = readlink(path.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return path;
        std::string target(text, static_cast<size_t>(length));
        // /dev/stdout and its kind lead to a process's descriptors, whose
        // links name no file: such a name is written as it is.
        if (target.compare(0, 6, "/proc/") == 0) return name;
        size_t slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? target
                                                              : path.substr(0, slash + 1) + target;
    }
    return path;
}

bool replaceable(const char* name) {
    struct stat st;
    // The empty name, and one too long for the system, is opened as it is
    // and gives the system's reason.
    if (lstat(name, &st) != 0) return errno == ENOENT && *name;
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

int open_unchanged(const char* name) { return open(name, O_WRONLY | O_CLOEXEC); }

int create_spare_file() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/output-XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

bool set_file_length(int fd, long long length) { return ftruncate(fd, length) == 0; }

namespace {

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
    return set;
}

// Only what is safe in a signal handler: unlink, then the default action
// (restored as the handler was entered), which ends the process as the
// signal would have.
extern "C" void remove_output_and_end(int signal) {
    const char* name = ErrorHandler::CurrentOutputFileName;
    if (name) unlink(name);
    raise(signal);
}

sigset_t held_mask;

}  // namespace

void remove_output_on_interrupt() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = remove_output_and_end;
    action.sa_mask = interrupt_set();
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction inherited;
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

void hold_interrupts() {
    sigset_t set = interrupt_set();
    sigprocmask(SIG_BLOCK, &set, &held_mask);
}

void release_interrupts() { sigprocmask(SIG_SETMASK, &held_mask, nullptr); }

// Any name without a path separator (refused by the caller) is a plain file
// name on POSIX systems.
void refuse_unit_file_name(const char*) {}

std::string file_name_key(const std::string& file_name) { return file_name; }

}  // namespace program_system
