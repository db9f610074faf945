#include "fork_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

// Bounds of the executable's 8-bit coverage counters, set by the linker.
extern "C" uint8_t __start___sancov_cntrs[];
extern "C" uint8_t __stop___sancov_cntrs[];

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

bool in_child = false;
uint8_t* shared_counters = nullptr;
std::string scratch;

size_t counter_bytes() {
    return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

// Ends the child: hands its coverage to the parent first, and writes out
// what its standard output holds (a target may have pointed it at a file).
[[noreturn]] void child_end(int status) {
    fflush(stdout);
    if (shared_counters) std::memcpy(shared_counters, __start___sancov_cntrs, counter_bytes());
    _exit(status & 0xff);
}

[[noreturn]] void child_crash() {
    signal(SIGABRT, SIG_DFL);
    abort();
}

// A sanitizer has printed its report; end with a signal the parent sees.
void child_death_callback() { child_crash(); }

void remove_scratch() {
    if (scratch.empty()) return;
    DIR* dir = opendir(scratch.c_str());
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            unlink((scratch + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(scratch.c_str());
}

// Empties the scratch directory except the files the parent wrote.
void clean_outputs() {
    DIR* dir = opendir(scratch.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strncmp(name, "input", 5) == 0) continue;
        unlink((scratch + "/" + name).c_str());
    }
    closedir(dir);
}

void redirect(int fd, int flags) {
    int null_fd = open("/dev/null", flags);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (!in_child) __real_exit(status);
    child_end(status);
}

const std::string& fuzz_scratch_dir() {
    if (scratch.empty()) {
        // In $TMPDIR when set: the run script points it into the build
        // directory, so that a fuzzer stopped by a signal leaves nothing in /tmp.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("fuzz: mkdtemp");
            __real_exit(1);
        }
        scratch = pattern;
        atexit(remove_scratch);
    }
    return scratch;
}

std::string fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_scratch_dir() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || (size && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        perror(("fuzz: " + path).c_str());
        abort();
    }
    return path;
}

int fuzz_run_in_child(int (*body)(void* context), void* context) {
    const std::string& dir = fuzz_scratch_dir();
    if (!shared_counters) {
        void* map = mmap(nullptr, counter_bytes() ? counter_bytes() : 1, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            perror("fuzz: mmap");
            abort();
        }
        shared_counters = static_cast<uint8_t*>(map);
    }
    std::memcpy(shared_counters, __start___sancov_cntrs, counter_bytes());
    fflush(stdout);
    fflush(stderr);

    pid_t pid = fork();
    if (pid < 0) {
        perror("fuzz: fork");
        abort();
    }
    if (pid == 0) {
        in_child = true;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // libFuzzer's handlers would treat the child as the fuzzer itself.
        for (int sig : {SIGABRT, SIGILL, SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ})
            signal(sig, SIG_DFL);
        __sanitizer_set_death_callback(child_death_callback);
        if (!getenv("FUZZ_SHOW_OUTPUT")) {
            int report_fd = dup(2);
            if (report_fd >= 0)
                __sanitizer_set_report_fd(
                    reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
            redirect(0, O_RDONLY);
            redirect(1, O_WRONLY);
            redirect(2, O_WRONLY);
        }
        if (chdir(dir.c_str()) != 0) child_crash();
        int status = body(context);
        if (getenv("FUZZ_LEAK_CHECK") && __lsan_do_recoverable_leak_check() != 0) child_crash();
        child_end(status);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("fuzz: waitpid");
            abort();
        }
    }
    std::memcpy(__start___sancov_cntrs, shared_counters, counter_bytes());
    clean_outputs();
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "fuzz: the child process died of signal %d (%s)\n", WTERMSIG(status),
                strsignal(WTERMSIG(status)));
        abort();
    }
    return WEXITSTATUS(status);
}
