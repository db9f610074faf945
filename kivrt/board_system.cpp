#include "board_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace board_system {

#ifdef _WIN32

namespace {

// The wide form of a name in the code page that the C library opens files
// in (UTF-8, by the programs' manifest). The wide calls reach names longer
// than 260 characters, which the ANSI calls refuse.
std::wstring wide(const std::string& name) {
    int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &text[0], size);
    text.pop_back();  // the terminator
    return text;
}

std::string narrow(const std::wstring& name) {
    int size = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, &text[0], size, nullptr, nullptr);
    text.pop_back();
    return text;
}

// The system's text for an error code (Windows calls leave their reason for
// GetLastError, not in errno).
std::string system_message(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // The system's text ends its line itself.
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        length--;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}

const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that only asks about the file (a directory too).
HANDLE open_to_ask(const std::string& path) {
    return CreateFileW(wide(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool nothing_there(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether `path` names the file that `handle` has open.
bool names_file(const std::string& path, HANDLE handle) {
    HANDLE named = open_to_ask(path);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(handle, &a) && GetFileInformationByHandle(named, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool write_all(HANDLE handle, const std::string& text, std::string& why) {
    for (size_t done = 0; done < text.size();) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(handle, text.data() + done, chunk, &written, nullptr) || written == 0) {
            why = system_message(GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

HoldResult hold(const std::string& path, Hold& hold, std::string& why) {
    // A holder that saved before this lock was taken has put a new file in
    // the old one's place: the lock must be on the file the name reaches
    // now, so it is taken again on that one.
    for (int attempt = 0; attempt < 100; attempt++) {
        HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, share_all, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            why = system_message(GetLastError());
            return HoldResult::FAILED;
        }
        // Windows locks bytes for reading and writing too: the lock is on a
        // byte far beyond any board file's text, which stays free to read.
        OVERLAPPED at = {};
        at.OffsetHigh = 0x40000000;
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at)) {
            DWORD error = GetLastError();
            CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                return HoldResult::IN_USE;
            why = system_message(error);
            return HoldResult::FAILED;
        }
        if (names_file(path, handle)) {
            hold = reinterpret_cast<Hold>(handle);
            return HoldResult::HELD;
        }
        CloseHandle(handle);
    }
    why = "it is replaced again and again";
    return HoldResult::FAILED;
}

void release(Hold& hold) {
    if (hold != no_hold) CloseHandle(reinterpret_cast<HANDLE>(hold));
    hold = no_hold;
}

bool final_target(const std::string& path, std::string& target, std::string& why) {
    HANDLE handle = open_to_ask(path);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (!nothing_there(error)) {
            why = system_message(error);
            return false;
        }
        target = path;
        return true;
    }
    std::vector<wchar_t> name(32768);
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (length > 0 && length < name.size()) {
        target = narrow(std::wstring(name.data(), length));
        return true;
    }
    // Wine (8) cannot give the final name of a path longer than MAX_PATH:
    // a name that is no link is its own target.
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        target = path;
        return true;
    }
    why = system_message(error);
    return false;
}

bool regular_or_nothing(const std::string& path, std::string& why) {
    HANDLE handle = open_to_ask(path);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (nothing_there(error)) return true;
        why = system_message(error);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool disk = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (disk && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    why = disk ? "it is a directory" : "it is not a regular file";
    return false;
}

unsigned long link_count(const std::string& path) {
    HANDLE handle = open_to_ask(path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    unsigned long count = GetFileInformationByHandle(handle, &info) ? info.nNumberOfLinks : 0;
    CloseHandle(handle);
    return count;
}

unsigned long process_id() { return GetCurrentProcessId(); }

int create_new(const std::string& temp, const std::string&, const std::string& text,
               std::string& why) {
    // CREATE_NEW makes a new file or fails, also where a link has the name.
    HANDLE handle =
        CreateFileW(wide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return 0;
        why = system_message(error);
        return -1;
    }
    bool written = write_all(handle, text, why);
    if (!CloseHandle(handle) && written) {
        why = system_message(GetLastError());
        written = false;
    }
    if (written) return 1;
    DeleteFileW(wide(temp).c_str());
    return -1;
}

bool overwrite_in_place(const std::string& target, const std::string& text, std::string& why) {
    HANDLE handle = CreateFileW(wide(target).c_str(), GENERIC_WRITE, share_all, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return false;
    }
    bool written = write_all(handle, text, why);
    if (written && !SetEndOfFile(handle)) {
        why = system_message(GetLastError());
        written = false;
    }
    if (!CloseHandle(handle) && written) {
        why = system_message(GetLastError());
        written = false;
    }
    return written;
}

bool move_over(const std::string& from, const std::string& to, Hold& hold, bool& lost,
               std::string& why) {
    // Windows replaces no file that is open, the held one included: it is
    // released for the move and held again after it.
    lost = false;
    bool held = hold != no_hold;
    release(hold);
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = system_message(GetLastError());
        return false;
    }
    std::string ignored;
    if (held && board_system::hold(to, hold, ignored) != HoldResult::HELD) lost = true;
    return true;
}

void remove_file(const std::string& name) { DeleteFileW(wide(name).c_str()); }

#else

HoldResult hold(const std::string& path, Hold& hold, std::string& why) {
    // A holder that saved before this lock was taken has put a new file in
    // the old one's place: the lock must be on the file the name reaches
    // now, so it is taken again on that one. (O_NONBLOCK: a pipe's name
    // must not wait for a writer.)
    for (int attempt = 0; attempt < 100; attempt++) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            why = std::strerror(errno);
            return HoldResult::FAILED;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) return HoldResult::IN_USE;
            why = std::strerror(error);
            return HoldResult::FAILED;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            hold = fd;
            return HoldResult::HELD;
        }
        close(fd);
    }
    why = "it is replaced again and again";
    return HoldResult::FAILED;
}

void release(Hold& hold) {
    if (hold != no_hold) close(static_cast<int>(hold));
    hold = no_hold;
}

bool final_target(const std::string& path, std::string& target, std::string& why) {
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
        target = real;
        std::free(real);
        return true;
    }
    int error = errno;
    struct stat st;
    if (error == ENOENT && lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        target = path;  // nothing there: a new file
        return true;
    }
    why = std::strerror(error);
    return false;
}

bool regular_or_nothing(const std::string& path, std::string& why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        int error = errno;
        if (error == ENOENT && lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
        why = std::strerror(error);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    return false;
}

unsigned long link_count(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_nlink) : 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

namespace {

bool write_all(int fd, const std::string& text, std::string& why) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int create_new(const std::string& temp, const std::string& target, const std::string& text,
               std::string& why) {
    // O_EXCL makes a new file or fails, also where a link has the name.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return 0;
        why = std::strerror(errno);
        return -1;
    }
    // The new file keeps the old one's permissions.
    struct stat st;
    if (stat(target.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    bool written = write_all(fd, text, why);
    if (close(fd) != 0 && written) {
        why = std::strerror(errno);
        written = false;
    }
    if (written) return 1;
    unlink(temp.c_str());
    return -1;
}

bool overwrite_in_place(const std::string& target, const std::string& text, std::string& why) {
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool written = write_all(fd, text, why);
    if (written && ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        why = std::strerror(errno);
        written = false;
    }
    if (close(fd) != 0 && written) {
        why = std::strerror(errno);
        written = false;
    }
    return written;
}

bool move_over(const std::string& from, const std::string& to, Hold& hold, bool& lost,
               std::string& why) {
    // The new file is held before it takes the old one's place, so that the
    // board is held throughout.
    lost = false;
    int fd = -1;
    if (hold != no_hold) {
        fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            why = std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (fd >= 0) {
        release(hold);
        hold = fd;
    }
    return true;
}

void remove_file(const std::string& name) { unlink(name.c_str()); }

#endif

}  // namespace board_system
