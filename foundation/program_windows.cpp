// The Windows side of the program shell: files told apart by their volume
// and file id or by their full paths, replaced by MoveFileEx, the names
// Windows cannot hold as files, and the console's interrupts.
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "program_system.h"
#include "utilities.h"

namespace program_system {

namespace {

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

// The name in the ANSI code page, back from its wide form.
std::string narrow(const std::wstring& name) {
    int size = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, &text[0], size, nullptr, nullptr);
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

HANDLE standard_input() { return reinterpret_cast<HANDLE>(_get_osfhandle(0)); }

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

// The errno value of a system error, for the messages that name the C
// library's reason.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EACCES;
    }
}

// The system's text for an error, without its line end.
std::string system_message(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) length--;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}

}  // namespace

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

std::string final_target(const char* name) {
    std::wstring full = full_path(wide(name));
    if (full.empty() || full.compare(0, 4, L"\\\\.\\") == 0) return name;
    // The file that the name leads to, through every link on the way (wine
    // shows a POSIX link as no link at all, but leads through it too). A
    // link whose target does not exist is written as it is.
    HANDLE handle = CreateFileW(literal_path(full).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return name;
    // A file of several names (hard links) may be shown under another one:
    // it is replaced under the name it was given.
    BY_HANDLE_FILE_INFORMATION info;
    bool one_name = GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1;
    std::wstring target;
    DWORD size = one_name ? GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS) : 0;
    if (size != 0) {
        target.assign(size, L'\0');
        size = GetFinalPathNameByHandleW(handle, &target[0], size, VOLUME_NAME_DOS);
        target.resize(size != 0 && size < target.size() ? size : 0);
    }
    CloseHandle(handle);
    target = plain_path(target);
    if (target.empty() || same_path(target, full)) return name;
    std::string narrowed = narrow(target);
    return narrowed.empty() ? name : narrowed;
}

bool replaceable(const char* name) {
    std::wstring full = full_path(wide(name));
    // A device (\\.\NUL for NUL) cannot be replaced; a name longer than
    // a file's name may be is opened as it is and gives the system's reason.
    if (full.empty() || full.compare(0, 4, L"\\\\.\\") == 0 ||
        full.size() - full.find_last_of(L'\\') - 1 > 255)
        return false;
    HANDLE handle = CreateFileW(
        literal_path(full).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    BY_HANDLE_FILE_INFORMATION info;
    bool plain =
        GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    CloseHandle(handle);
    return plain;
}

int create_replacement(const char*, const char* temporary) {
    std::wstring full = full_path(wide(temporary));
    // Shared for deletion: a stop removes the file while it is open.
    HANDLE handle = full.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(literal_path(full).c_str(), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

int open_in_place(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool replace_file(const char* temporary, const char* target, std::string& why) {
    std::wstring from = full_path(wide(temporary)), to = full_path(wide(target));
    if (!from.empty() && !to.empty() &&
        MoveFileExW(literal_path(from).c_str(), literal_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING))
        return true;
    why = system_message(GetLastError());
    return false;
}

int open_unchanged(const char* name) { return _open(name, _O_WRONLY | _O_BINARY); }

int create_spare_file() {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || !GetTempFileNameW(folder, L"out", 0, name)) {
        errno = errno_of(GetLastError());
        return -1;
    }
    // GetTempFileName made the file; it goes when its last handle is closed.
    HANDLE handle = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        DeleteFileW(name);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

bool set_file_length(int fd, long long length) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER position;
    position.QuadPart = length;
    if (SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle))
        return true;
    errno = errno_of(GetLastError());
    return false;
}

namespace {

// Held while the file that an interrupt would remove is created and named,
// and while an output is copied over an old file.
SRWLOCK interrupt_lock = SRWLOCK_INIT;

// The console's interrupts come on a thread of their own. The lock is not
// given back: the system's own handling, which ends the program with the
// status of an interrupt, follows.
BOOL WINAPI remove_output_and_end(DWORD) {
    AcquireSRWLockExclusive(&interrupt_lock);
    const char* name = ErrorHandler::CurrentOutputFileName;
    if (name) std::remove(name);
    return FALSE;
}

}  // namespace

void remove_output_on_interrupt() {
    static bool installed = false;
    if (!installed) SetConsoleCtrlHandler(remove_output_and_end, TRUE);
    installed = true;
}

void hold_interrupts() { AcquireSRWLockExclusive(&interrupt_lock); }

void release_interrupts() { ReleaseSRWLockExclusive(&interrupt_lock); }

void refuse_unit_file_name(const char* name) {
    const char* fault = windows_name_fault(name);
    ErrorHandler::user_assert(
        !fault, "unit name \"%s\" %s; cannot derive an output file name from it", name, fault);
}

// Windows tells file names apart regardless of letter case: the key is the
// name in upper case.
std::string file_name_key(const std::string& file_name) {
    std::wstring file = wide(file_name.c_str());
    std::wstring key(file.size(), L'\0');
    if (!file.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, file.c_str(),
                      static_cast<int>(file.size()), &key[0], static_cast<int>(key.size()), nullptr,
                      nullptr, 0);
    int size = WideCharToMultiByte(CP_UTF8, 0, key.c_str(), static_cast<int>(key.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, key.c_str(), static_cast<int>(key.size()), &text[0], size,
                            nullptr, nullptr);
    return text;
}

}  // namespace program_system
