// Linked into every Windows program (windows_resources() in
// cmake/windows_resources.cmake). Before main runs:
// - the standard streams are switched to binary mode and so is every file
//   opened later, so that the programs read and write the same bytes as on
//   Linux: lines end in a single line feed, a carriage return or a Ctrl-Z in
//   the input is an ordinary byte;
// - the command line is checked to have reached the program whole: a name
//   that the ANSI code page cannot carry would arrive as "?" or as the "best
//   fit" of another name, and the program would open another file. The
//   manifest makes that code page UTF-8, which carries every name but one
//   that holds half a surrogate pair; on a system that ignores the manifest
//   (before Windows 10 1903) it is the system's own code page;
// - a console shows the programs' UTF-8 text (file names in messages) as
//   UTF-8: its output code page is switched for the run and given back when
//   the program ends. Redirected output is UTF-8 bytes, as on Linux.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob, void* startup);

namespace {

UINT console_code_page = 0;  // the console's own output code page, while switched

void restore_console_code_page() {
    if (console_code_page) SetConsoleOutputCP(console_code_page);
}

BOOL WINAPI on_console_event(DWORD) {
    restore_console_code_page();
    return FALSE;  // the system's own handling (ending the program) follows
}

bool is_console(DWORD standard_handle) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

// True when the wide argument converts to the ANSI code page and back
// unchanged.
bool carried_whole(const wchar_t* argument) {
    UINT code_page = GetACP();
    BOOL lost = FALSE;
    int size = code_page == CP_UTF8 ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument,
                                                          -1, nullptr, 0, nullptr, nullptr)
                                    : WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, argument,
                                                          -1, nullptr, 0, nullptr, &lost);
    return size > 0 && !lost;
}

void check_command_line() {
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** env = nullptr;
    int startup = 0;
    if (__wgetmainargs(&argc, &argv, &env, 0, &startup) != 0 || !argv) return;
    for (int i = 1; i < argc; i++) {
        if (carried_whole(argv[i])) continue;
        fprintf(stderr,
                "ERROR: argument %d holds characters that this system's code page (%u) cannot "
                "carry; the program would not see the name as given\n",
                i, GetACP());
        exit(1);
    }
}

struct WindowsStartup {
    WindowsStartup() {
        _fmode = _O_BINARY;
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        check_command_line();
        if (GetACP() == CP_UTF8 && GetConsoleOutputCP() != CP_UTF8 &&
            (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE))) {
            console_code_page = GetConsoleOutputCP();
            SetConsoleOutputCP(CP_UTF8);
            atexit(restore_console_code_page);
            SetConsoleCtrlHandler(on_console_event, TRUE);
        }
    }
} windows_startup;

}  // namespace
