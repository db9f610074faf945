/*
 * Runs programs as child processes for the end-to-end tests, collecting status, output and error
 * text, with helpers for the files those runs use. Each run goes through run_program, which lets
 * launch_command put a launcher in front where one is needed and leaves the fork and exec to
 * run_once. Two environment variables are read afresh at each call: BRONDEL_WINDOWS_BIN selects
 * the Windows build's programs and runtimes, BRONDEL_EXE_LAUNCHER the command that starts them.
 * The runtime variants only prepare the environment or the directory before they call run_program.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Reads the whole file behind the descriptor, whatever its offset, and leaves it open for the
// caller to close. A read error other than an interruption ends the text early, as the end of the
// file does.
std::string slurp_fd(int fd) {
    std::string s;
    char buf[65536];
    // The child wrote through a duplicate of this descriptor, which shares its offset, so the
    // offset stands after the last byte written; without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

int temp_fd() {
    char name[] = "/tmp/subprocess-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // With the name gone, the file lives only as long as its descriptors, so nothing is left
    // behind even when the test program dies.
    unlink(name);
    return fd;
}

}  // namespace

std::string built_program(const std::string& name, const std::string& built) {
    // A variable set to the empty string counts as unset, here and in windows_build_dir, so the
    // two agree on which build is run.
    const char* windows_bin = getenv("BRONDEL_WINDOWS_BIN");
    if (!windows_bin || !*windows_bin) return built;
    return std::string(windows_bin) + "/" + name + ".exe";
}

std::string windows_build_dir() {
    const char* windows_bin = getenv("BRONDEL_WINDOWS_BIN");
    if (!windows_bin || !*windows_bin) return "";
    return std::string(windows_bin) + "/..";
}

namespace {

// Runs `program` against the runtime in the build folder `folder` (see
// run_with_plain_runtime), with `env` added to its environment.
RunResult run_with_runtime(const std::string& folder, const std::string& program,
                           const std::vector<std::string>& args, const std::string& dir,
                           std::vector<std::string> env) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string windows = windows_build_dir();
    if (windows.empty()) {
        // This takes the place of an inherited LD_LIBRARY_PATH rather than extending it, since
        // run_once drops inherited entries of the same name.
        env.push_back("LD_LIBRARY_PATH=" STAND_IN_RUNTIMES_DIR "/" + folder);
        return run_program(argv, dir, "", env);
    }
    namespace fs = std::filesystem;
    // Windows looks for a DLL first in the folder of the program, hence the copy beside KivRT.dll.
    // The child starts in `dir`, so `dir` should be absolute: a relative one would be resolved
    // again from there.
    argv[0] = dir + "/" + fs::path(program).filename().string();
    fs::copy_file(program, argv[0], fs::copy_options::overwrite_existing);
    fs::copy_file(windows + "/" + folder + "/KivRT.dll", dir + "/KivRT.dll",
                  fs::copy_options::overwrite_existing);
    return run_program(argv, dir, "", env);
}

}  // namespace

RunResult run_with_plain_runtime(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir, bool driver) {
    return run_with_runtime(driver ? "plain-runtime-driver" : "plain-runtime", program, args, dir,
                            {});
}

RunResult run_with_trap_runtime(const std::string& program, const std::vector<std::string>& args,
                                const std::string& dir, TrapCounts* counts, bool trap_flag) {
    const std::string counts_file = dir + "/trap-counts";
    // Removes the counts of an earlier run in the same directory, which would otherwise pass for
    // this run's when the runtime writes none.
    std::remove(counts_file.c_str());
    std::vector<std::string> env = {std::string("TRAP_RUNTIME_MODE=") +
                                    (trap_flag ? "trap-flag" : "decode")};
    if (counts) env.push_back("TRAP_RUNTIME_COUNTS=" + counts_file);
    RunResult r = run_with_runtime("trap-runtime", program, args, dir, env);
    if (counts) {
        *counts = TrapCounts();
        // A text that matches only in part has already filled the first fields, so all three go
        // back to -1: after "reads 5" alone, reads would be 5 and the others -1.
        if (FILE* file = std::fopen(counts_file.c_str(), "r")) {
            if (std::fscanf(file, "reads %lld byte-reads %lld writes %lld", &counts->reads,
                            &counts->byte_reads, &counts->writes) != 3)
                *counts = TrapCounts();
            std::fclose(file);
        }
    }
    return r;
}

std::string trap_probe() {
    const std::string windows = windows_build_dir();
    if (windows.empty()) return STAND_IN_RUNTIMES_DIR "/trap-runtime/trap_probe";
    return windows + "/trap-runtime/trap_probe.exe";
}

std::vector<std::string> launch_command(const std::vector<std::string>& argv) {
    const char* launcher = getenv("BRONDEL_EXE_LAUNCHER");
    const std::string exe = ".exe";
    // The length test comes first because the position size - 4 would wrap around for a name
    // shorter than ".exe". The suffix is compared with case, so "a.EXE" gets no launcher.
    if (argv.empty() || !launcher || !*launcher || argv[0].size() < exe.size() ||
        argv[0].compare(argv[0].size() - exe.size(), exe.size(), exe) != 0)
        return argv;
    std::vector<std::string> command{launcher};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

namespace {

RunResult run_once(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::string& stdin_file, const std::vector<std::string>& env,
                   long address_space_kib) {
    // Output goes to unlinked temporary files rather than pipes, so a child
    // that writes a lot to both streams can never block on a full pipe.
    int out_fd = temp_fd();
    int err_fd = temp_fd();
    // Opened in the parent, so a relative `stdin_file` is taken from the test program's directory,
    // not from `cwd`.
    int in_fd = open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
    if (in_fd < 0) throw std::runtime_error("cannot open " + stdin_file);

    std::vector<char*> args;
    // The pointers in `args` and `envp` reach into the strings of `argv` and `env_store`, which
    // must stay unchanged until the exec. Both arrays are built before the fork, so the child
    // allocates no memory.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // An entry of `env` takes the place of an inherited one of its name.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string inherited = *e;
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& added) {
            return name_of(added) == name_of(inherited);
        });
        if (!replaced) env_store.push_back(inherited);
    }
    for (const auto& e : env) env_store.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Status 126 means that the directory or the limit could not be set, 127 that the exec
        // failed. _exit keeps the child from running the test program's exit handlers and flushing
        // its copied stdio buffers.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (address_space_kib > 0) {
            rlimit limit;
            // Set in the child, the limit spares the test program and carries over the exec; 1024
            // KiB becomes 1048576 bytes. With a launcher in front, it holds for the launcher too.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_kib) * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        // execve does not search PATH, and a relative program path is resolved after the chdir, so
        // from `cwd`.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    // A signal may interrupt the wait; without the repeat, the output would be read before the
    // child has finished.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    RunResult r;
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.status = 128 + WTERMSIG(wstatus);
    r.out = slurp_fd(out_fd);
    r.err = slurp_fd(err_fd);
    close(out_fd);
    close(err_fd);
    close(in_fd);
    return r;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& program_argv, const std::string& cwd,
                      const std::string& stdin_file, const std::vector<std::string>& env,
                      long address_space_kib) {
    const std::vector<std::string> argv = launch_command(program_argv);
    RunResult r = run_once(argv, cwd, stdin_file, env, address_space_kib);
    // Now and then wine fails to start a program: status 1 and not a byte
    // written, although every program here writes something first. Such a
    // launch is made once more; a program that truly fails that way fails
    // the second time too.
    if (argv != program_argv && r.status != 0 && r.out.empty() && r.err.empty()) {
        std::fprintf(stderr, "note: %s wrote nothing under %s (status %d); started once more\n",
                     program_argv[0].c_str(), argv[0].c_str(), r.status);
        r = run_once(argv, cwd, stdin_file, env, address_space_kib);
    }
    return r;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/brondel-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminating null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;  // a leftover temporary directory is harmless
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Goes from the highest byte down: bytes 78 56 34 12 at `offset` give 0x12345678. The cast keeps a
// byte of 0x80 or more from being sign-extended over the bits above it. `window` must reach at
// least to offset + 3.
uint32_t window_register(const std::string& window, uint32_t offset) {
    uint32_t value = 0;
    for (int b = 3; b >= 0; b--)
        value = value << 8 | static_cast<unsigned char>(window[offset + b]);
    return value;
}
