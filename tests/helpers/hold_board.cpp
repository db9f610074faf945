// hold_board FILE run PROGRAM [ARGUMENT ...]: opens the board file FILE
// through the simulator, runs PROGRAM with the arguments meanwhile and ends
// with its exit status, without closing the board (as a program that stops
// on an error).
// hold_board FILE empty | write NEW | replace NEW: opens the board file,
// then empties it, copies the file NEW over its content or moves the file
// NEW over it, as another program would while the board is open, and asks the driver to restore the
// PCI configuration space, which saves the board file. Ends with status 0 when the save returns.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "quoted.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "kivrt.h"

namespace {

int run(int argc, char** argv) {
#ifdef _WIN32
    std::string command = quoted(argv[0]);
    for (int i = 1; i < argc; i++) command += " " + quoted(argv[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "hold_board: cannot run %s (error %lu)\n", argv[0], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
#else
    (void)argc;
    pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv);
        std::perror("hold_board: cannot run the program");
        _exit(2);
    }
    int status;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
#endif
}

bool replace(const char* from, const char* to) {
#ifdef _WIN32
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(from, to) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: hold_board FILE run PROGRAM [ARGUMENT ...] | empty | write NEW | replace NEW\n");
        return 2;
    }
    KivHandle board = KivOpen(argv[1], 2);
    // The board stays open to the end, which leaves it to the system (and
    // no leak check, which would take the open board for a leak).
    if (std::strcmp(argv[2], "run") == 0 && argc > 3) std::_Exit(run(argc - 3, argv + 3));
    if (std::strcmp(argv[2], "empty") == 0 || (std::strcmp(argv[2], "write") == 0 && argc == 4)) {
        std::string text;
        if (argc == 4) {
            std::FILE* from = std::fopen(argv[3], "rb");
            for (int c; from && (c = std::fgetc(from)) != EOF;) text += static_cast<char>(c);
            if (!from || std::fclose(from) != 0) return 2;
        }
        std::FILE* file = std::fopen(argv[1], "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(file) != 0)
            return 2;
    } else if (std::strcmp(argv[2], "replace") != 0 || argc != 4 || !replace(argv[3], argv[1])) {
        std::fprintf(stderr, "hold_board: cannot %s\n", argv[2]);
        return 2;
    }
    DWORD returned;
    if (!KivSimDeviceIoControl(KivFindBoard(board)->driver_handle, 0x222040, nullptr, 0, nullptr, 0,
                               &returned, nullptr))
        return 2;
    return 0;
}
