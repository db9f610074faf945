// Runs a program as a child process and captures what it writes, for the
// end-to-end tests of the built programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status (0 to 255), or 128 + signal number
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// The program `name` that the end-to-end tests run: `built`, the program of
// this build, or, when the environment variable BRONDEL_WINDOWS_BIN names
// the bin folder of a Windows build, that folder's `name`.exe. The same tests
// thus check both builds (tests/CMakeLists.txt registers the second run).
std::string built_program(const std::string& name, const std::string& built);

// The folder of the Windows build whose programs the tests run (the parent
// of BRONDEL_WINDOWS_BIN); empty when they run this build's programs.
std::string windows_build_dir();

// Runs the board program `program` (a path as built_program gives it) with
// the arguments `args` in the directory `dir`, against the plain runtime of
// tests/helpers instead of the simulator: a Windows program is copied into
// `dir` beside the Windows build's plain KivRT.dll, which it then loads; a
// Linux program finds this build's through LD_LIBRARY_PATH. With `driver`,
// the plain runtime's variant whose driver serves the restore request.
RunResult run_with_plain_runtime(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir, bool driver = false);

// The window accesses that the trapping runtime served in a run.
struct TrapCounts {
    long long reads = -1;       // 32-bit loads
    long long byte_reads = -1;  // byte loads
    long long writes = -1;      // 32-bit stores
};

// Runs the board program `program` as run_with_plain_runtime does, against
// the trapping runtime of tests/helpers (trap-runtime/): the interface's
// operations only, with a window that is the simulated board itself, each
// access of it served from the simulator's board model. With `trap_flag`,
// the runtime serves the window in its trap-flag mode, else by decoding the
// instructions. `counts`, when given, gets the accesses served (all -1 when
// the runtime wrote none).
RunResult run_with_trap_runtime(const std::string& program, const std::vector<std::string>& args,
                                const std::string& dir, TrapCounts* counts = nullptr,
                                bool trap_flag = false);
// The trapping runtime's probe (tests/helpers/trap_probe.cpp): this build's,
// or the Windows build's when the tests run that build's programs.
std::string trap_probe();

// The 32-bit register at byte `offset` of a plain runtime's window, as its
// file holds it after a run (little-endian).
uint32_t window_register(const std::string& window, uint32_t offset);

// The command that runs `argv`: a Windows program (a name ending in ".exe")
// is started through the launcher that BRONDEL_EXE_LAUNCHER names (wine64),
// when it names one.
std::vector<std::string> launch_command(const std::vector<std::string>& argv);

// The lowest limit in (below, above] at which `holds(limit)` is true, when it
// is false at `below` and true at `above` (the address-space limits at which
// a program starts, or completes, are found so).
template <typename Holds>
long lowest_limit(long below, long above, Holds holds) {
    while (above - below > 1) {
        long middle = below + (above - below) / 2;
        (holds(middle) ? above : below) = middle;
    }
    return above;
}

// Runs `argv[0]` with the arguments `argv[1..]` in the directory `cwd`
// (the current one when empty), with standard input read from `stdin_file`
// (/dev/null when empty). `env` entries ("NAME=value") are added to the
// inherited environment, each in place of an inherited entry of its name. A non-zero
// `address_space_kib` limits the child's address space to that many KiB.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::string& stdin_file = "", const std::vector<std::string>& env = {},
                      long address_space_kib = 0);

// A fresh empty directory under the system's temporary directory; removed
// with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to the file `name` in the directory; returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
// The names of the entries of the directory `path`, sorted.
std::vector<std::string> list_dir(const std::string& path);
bool file_exists(const std::string& path);
