// The trapping runtime: a stand-in for the maker's board runtime that has
// only the interface's operations (none of the simulator's KivSim*
// functions), so that the programs reach the board's registers through the
// window as on a real board, and whose window is the simulated board
// itself. The window that KivOpen returns is memory the process may not
// touch; every access of it faults, and the fault is served from the
// simulator's board model, the same accessors that the programs call on the
// simulator (KivSimRead32, KivSimWrite32, KivSimRead8). The programs' window
// path thus meets the registers' behaviour, not plain memory.
//
// The simulator's sources are compiled into this library with every name
// of the interface given the prefix sim_ and nothing of them exported
// (tests/helpers/CMakeLists.txt); the operations below stand in front of
// them and translate the window to the simulated board's handle.
//
// A fault in the window is served in one of two ways:
// - decoding (the default): the faulting instruction must be a 32-bit load
//   (8b), a 32-bit store (89) or a byte load (0f b6), with its ModRM, SIB
//   and displacement bytes and, on x86-64, a REX prefix that does not widen
//   the operand. The address is the one the system reports; the load's
//   register is written, or the store's register read, in the saved context,
//   and the instruction is stepped over;
// - trap flag (TRAP_RUNTIME_MODE=trap-flag): the window is made accessible,
//   a load's memory filled from the simulator, and the instruction run by
//   the processor in one step (the trap flag); after it, a store's value is
//   passed to the simulator and the window protected again. The processor
//   does the register transfer and the stepping itself: it cross-checks the
//   decoding. The kind and width of the access still come from the
//   instruction's opcode, as a load of the wrong width would read the
//   simulator's registers wrongly.
// Any other instruction, prefix or width is reported on standard error and
// ends the process with status 70: it is never served wrongly. A fault
// outside the window goes to the handler that was there before (a
// sanitizer's, or the system's), so real faults report as they would
// without this runtime.
//
// Driver requests: on Windows the programs call the system's
// DeviceIoControl through their import table; KivOpen points the program's
// import of it at a stand-in driver that answers the board record's handle
// as the simulator's driver does and passes every other handle to the
// system. Other systems have no driver to ask: the programs' request fails.
//
// TRAP_RUNTIME_COUNTS=FILE writes the window accesses served to FILE when
// the process ends: "reads N", "byte-reads N", "writes N", one a line.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivrt.h"

// The simulator's operations, as compiled into this library.
extern "C" {
decltype(KivOpen) sim_KivOpen;
decltype(KivClose) sim_KivClose;
decltype(KivDisableDriverBoardProbes) sim_KivDisableDriverBoardProbes;
decltype(KivEnableDriverBoardProbes) sim_KivEnableDriverBoardProbes;
decltype(KivDownloadBitstream) sim_KivDownloadBitstream;
decltype(KivMicroDelay) sim_KivMicroDelay;
decltype(KivSleep) sim_KivSleep;
decltype(KivReadInfo) sim_KivReadInfo;
decltype(KivFindBoard) sim_KivFindBoard;
decltype(KivReadRbtFile) sim_KivReadRbtFile;
decltype(KivStateIsRAM) sim_KivStateIsRAM;
decltype(KivStateLUT) sim_KivStateLUT;
decltype(KivStateSetLUT) sim_KivStateSetLUT;
decltype(KivStateFixCRC) sim_KivStateFixCRC;
decltype(BrondelRomCRC) sim_BrondelRomCRC;
decltype(KivSimRead32) sim_KivSimRead32;
decltype(KivSimWrite32) sim_KivSimWrite32;
decltype(KivSimRead8) sim_KivSimRead8;
#ifdef _WIN32
decltype(KivSimDeviceIoControl) sim_KivSimDeviceIoControl;
#endif
}

namespace {

// The window spans every register the programs use.
const uint32_t window_size = 0x40000;

// A window access as the faulting instruction makes it.
struct Access {
    enum Kind { load32, store32, load8 } kind;
    int reg;     // the register loaded or stored, in the processor's numbering (0 = eax)
    int length;  // of the instruction, in bytes
};

struct Trap {
    uint8_t* window = nullptr;  // the open board's window, or null
    KivHandle board = nullptr;  // the simulated board behind it
    bool trap_flag = false;     // the trap-flag mode, else decoding
    // In the trap-flag mode, the access whose instruction is being stepped.
    bool stepping = false;
    Access step;
    uint32_t step_offset = 0;
    // The accesses served.
    unsigned long long reads = 0, byte_reads = 0, writes = 0;
    const char* counts_file = nullptr;
} trap;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "trap runtime: %s\n", what);
    std::exit(1);
}

// Reports a system call of the runtime that failed, with the system's
// reason, and ends the process with `status`.
[[noreturn]] void fail_call(const char* what, int status = 1) {
#ifdef _WIN32
    std::fprintf(stderr, "trap runtime: %s: error %lu\n", what, GetLastError());
#else
    std::fprintf(stderr, "trap runtime: %s: %s\n", what, std::strerror(errno));
#endif
    std::fflush(stderr);
    std::_Exit(status);
}

// Decodes the instruction at `code`; false when it is not one of the three
// forms served.
bool decode(const uint8_t* code, Access& access) {
    const uint8_t* p = code;
    int rex = 0;
#if defined(__x86_64__)
    if ((*p & 0xf0) == 0x40) rex = *p++;
    if (rex & 8) return false;  // REX.W: a 64-bit operand
#endif
    if (p[0] == 0x8b) {
        access.kind = Access::load32;
        p += 1;
    } else if (p[0] == 0x89) {
        access.kind = Access::store32;
        p += 1;
    } else if (p[0] == 0x0f && p[1] == 0xb6) {
        access.kind = Access::load8;
        p += 2;
    } else {
        return false;
    }
    const int modrm = *p++;
    const int mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return false;  // a register, not memory
    access.reg = ((modrm >> 3) & 7) | ((rex & 4) << 1);
    if (rm == 4) {
        // A SIB byte; with mod 0 and base 5 there is no base, but 32 bits of
        // displacement.
        const int sib = *p++;
        if (mod == 0 && (sib & 7) == 5) p += 4;
    } else if (mod == 0 && rm == 5) {
        p += 4;  // 32 bits of displacement (from the next instruction on x86-64)
    }
    if (mod == 1) p += 1;
    if (mod == 2) p += 4;
    access.length = static_cast<int>(p - code);
    return true;
}

int access_width(const Access& access) { return access.kind == Access::load8 ? 1 : 4; }

// Reports an access of the window that is not served and ends the process.
// `code` is null when the instruction cannot be read.
[[noreturn]] void refuse(const uint8_t* code, uintptr_t address, bool write, const char* why) {
    std::fprintf(
        stderr, "trap runtime: cannot serve the %s of window offset 0x%lx by the instruction at %p",
        write ? "write" : "read",
        static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(trap.window)),
        static_cast<const void*>(code));
    if (code) {
        std::fputs(" (", stderr);
        for (int i = 0; i < 8; i++) std::fprintf(stderr, i ? " %02x" : "%02x", code[i]);
        std::fputs(" ...)", stderr);
    }
    std::fprintf(stderr, ": %s\n", why);
    std::fflush(stderr);
    std::_Exit(70);
}

bool in_window(uintptr_t address) {
    return trap.window && address - reinterpret_cast<uintptr_t>(trap.window) < window_size;
}

// The access that the instruction at `code` makes of the window at
// `address`, a write when `write`; refused unless it is one of the forms
// served, of the kind that the system reports and within the window.
Access window_access(const uint8_t* code, uintptr_t address, bool write) {
    Access access;
    if (in_window(reinterpret_cast<uintptr_t>(code)))
        refuse(nullptr, address, write, "the instruction lies in the window");
    if (!decode(code, access))
        refuse(code, address, write, "only 32-bit loads and stores and byte loads are served");
    if ((access.kind == Access::store32) != write)
        refuse(code, address, write,
               write ? "the instruction is a load, the system reports a write"
                     : "the instruction is a store, the system reports a read");
    if (!in_window(address + access_width(access) - 1))
        refuse(code, address, write, "the access ends beyond the window");
    return access;
}

// The value that a load of the window reads from the simulator.
uint32_t serve_load(const Access& access, uint32_t offset) {
    if (access.kind == Access::load8) {
        trap.byte_reads++;
        return sim_KivSimRead8(trap.board, offset);
    }
    trap.reads++;
    return sim_KivSimRead32(trap.board, offset);
}

void serve_store(uint32_t offset, uint32_t value) {
    trap.writes++;
    sim_KivSimWrite32(trap.board, offset, value);
}

const unsigned trap_flag_bit = 0x100;  // TF of EFLAGS

#ifdef _WIN32
typedef CONTEXT Machine;
#if defined(_WIN64)
typedef DWORD64 Word;
Word* register_slot(Machine& m, int reg) {
    Word* slots[16] = {&m.Rax, &m.Rcx, &m.Rdx, &m.Rbx, &m.Rsp, &m.Rbp, &m.Rsi, &m.Rdi,
                       &m.R8,  &m.R9,  &m.R10, &m.R11, &m.R12, &m.R13, &m.R14, &m.R15};
    return slots[reg];
}
Word& instruction_pointer(Machine& m) { return m.Rip; }
#else
typedef DWORD Word;
Word* register_slot(Machine& m, int reg) {
    Word* slots[8] = {&m.Eax, &m.Ecx, &m.Edx, &m.Ebx, &m.Esp, &m.Ebp, &m.Esi, &m.Edi};
    return slots[reg];
}
Word& instruction_pointer(Machine& m) { return m.Eip; }
#endif
typedef DWORD Flags;
Flags& flags(Machine& m) { return m.EFlags; }

void set_access(uint8_t* pages, size_t size, bool open) {
    DWORD old;
    if (!VirtualProtect(pages, size, open ? PAGE_READWRITE : PAGE_NOACCESS, &old))
        fail_call("cannot change the window's protection", 70);
}
#else
typedef mcontext_t Machine;
typedef greg_t Word;
#if defined(__x86_64__)
Word* register_slot(Machine& m, int reg) {
    static const int slots[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                  REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                  REG_R12, REG_R13, REG_R14, REG_R15};
    return &m.gregs[slots[reg]];
}
Word& instruction_pointer(Machine& m) { return m.gregs[REG_RIP]; }
#elif defined(__i386__)
Word* register_slot(Machine& m, int reg) {
    static const int slots[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                 REG_ESP, REG_EBP, REG_ESI, REG_EDI};
    return &m.gregs[slots[reg]];
}
Word& instruction_pointer(Machine& m) { return m.gregs[REG_EIP]; }
#else
#error "the trapping runtime decodes x86 instructions only"
#endif
typedef greg_t Flags;
Flags& flags(Machine& m) { return m.gregs[REG_EFL]; }

void set_access(uint8_t* pages, size_t size, bool open) {
    if (mprotect(pages, size, open ? PROT_READ | PROT_WRITE : PROT_NONE) != 0)
        fail_call("cannot change the window's protection", 70);
}
#endif

// Opens the pages of the window that the access being stepped touches, or
// closes them again.
void set_step_access(bool open) {
    const uint32_t page = 0x1000;
    const uint32_t first = trap.step_offset & ~(page - 1);
    const uint32_t end = ((trap.step_offset + access_width(trap.step) - 1) | (page - 1)) + 1;
    set_access(trap.window + first, end - first, open);
}

// Serves the fault of `machine`'s instruction, an access of the window at
// `address` (a write when `write`).
void serve_fault(Machine& machine, uintptr_t address, bool write) {
    const uint8_t* code = reinterpret_cast<const uint8_t*>(instruction_pointer(machine));
    const Access access = window_access(code, address, write);
    const uint32_t offset =
        static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(trap.window));
    if (trap.trap_flag) {
        trap.stepping = true;
        trap.step = access;
        trap.step_offset = offset;
        set_step_access(true);
        if (access.kind != Access::store32) {
            const uint32_t value = serve_load(access, offset);
            std::memcpy(trap.window + offset, &value, access_width(access));
        }
        flags(machine) |= trap_flag_bit;
        return;
    }
    Word* reg = register_slot(machine, access.reg);
    if (access.kind == Access::store32)
        serve_store(offset, static_cast<uint32_t>(*reg));
    else
        *reg = serve_load(access, offset);  // the upper half of a 64-bit register cleared
    instruction_pointer(machine) += access.length;
}

// After the single step of the trap-flag mode: passes the store's value to
// the simulator and protects the window again.
void end_step(Machine& machine) {
    if (trap.step.kind == Access::store32) {
        uint32_t value;
        std::memcpy(&value, trap.window + trap.step_offset, sizeof value);
        serve_store(trap.step_offset, value);
    }
    set_step_access(false);
    trap.stepping = false;
    flags(machine) &= ~static_cast<Flags>(trap_flag_bit);
}

#ifdef _WIN32
LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    Machine& machine = *exception->ContextRecord;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
        in_window(record.ExceptionInformation[1])) {
        serve_fault(machine, record.ExceptionInformation[1], record.ExceptionInformation[0] == 1);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && trap.stepping) {
        end_step(machine);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void install_handlers() {
    if (!AddVectoredExceptionHandler(1, on_exception))
        fail_call("cannot install its exception handler");
}

// The system's DeviceIoControl, as the program imported it.
decltype(&DeviceIoControl) system_device_io_control = nullptr;

// The stand-in driver: the simulator's for the open board's record, the
// system's for every other handle.
BOOL WINAPI driver_request(HANDLE device, DWORD control_code, LPVOID in_buffer, DWORD in_size,
                           LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                           LPOVERLAPPED overlapped) {
    if (trap.window && device == sim_KivFindBoard(trap.board)->driver_handle)
        return sim_KivSimDeviceIoControl(device, control_code, in_buffer, in_size, out_buffer,
                                         out_size, bytes_returned, overlapped);
    return system_device_io_control(device, control_code, in_buffer, in_size, out_buffer, out_size,
                                    bytes_returned, overlapped);
}

// Points the program's import of DeviceIoControl at the stand-in driver. A
// program that does not import it asks no driver.
void redirect_driver_requests() {
    if (system_device_io_control) return;
    uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (const IMAGE_IMPORT_DESCRIPTOR* module =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name; module++) {
        if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "kernel32.dll") != 0)
            continue;
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(name->Name), "DeviceIoControl") != 0)
                continue;
            DWORD protection;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection))
                fail_call("cannot redirect the program's driver requests");
            system_device_io_control =
                reinterpret_cast<decltype(&DeviceIoControl)>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&driver_request);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return;
        }
    }
}

uint8_t* map_window() {
    void* window = VirtualAlloc(nullptr, window_size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (!window) fail_call("cannot allocate the window");
    return static_cast<uint8_t*>(window);
}

void unmap_window(uint8_t* window) { VirtualFree(window, 0, MEM_RELEASE); }
#else
struct sigaction previous_segv, previous_trap;

// Passes a signal that is not the window's to the handler that was there
// before. The system's own action (the default, or ignoring) is restored,
// and the fault repeats under it when the handler returns.
void chain(int signal, siginfo_t* info, void* context, const struct sigaction& previous) {
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        sigaction(signal, &previous, nullptr);
    } else {
        previous.sa_handler(signal);
    }
}

void on_segv(int signal, siginfo_t* info, void* context) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    Machine& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
    if (!in_window(address)) return chain(signal, info, context, previous_segv);
    // Bit 1 of the page fault's error code: a write.
    serve_fault(machine, address, machine.gregs[REG_ERR] & 2);
}

void on_trap(int signal, siginfo_t* info, void* context) {
    if (!trap.stepping) return chain(signal, info, context, previous_trap);
    end_step(static_cast<ucontext_t*>(context)->uc_mcontext);
}

void install_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // A fault while one is served (a real one, in the simulator) comes here
    // again and goes on to the previous handler.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    action.sa_sigaction = on_segv;
    if (sigaction(SIGSEGV, &action, &previous_segv) != 0)
        fail_call("cannot install its SIGSEGV handler");
    if (trap.trap_flag) {
        action.sa_sigaction = on_trap;
        if (sigaction(SIGTRAP, &action, &previous_trap) != 0)
            fail_call("cannot install its SIGTRAP handler");
    }
}

uint8_t* map_window() {
    void* window =
        mmap(nullptr, window_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (window == MAP_FAILED) fail_call("cannot map the window");
    return static_cast<uint8_t*>(window);
}

void unmap_window(uint8_t* window) { munmap(window, window_size); }
#endif

void write_counts() {
    FILE* file = std::fopen(trap.counts_file, "w");
    if (file &&
        std::fprintf(file, "reads %llu\nbyte-reads %llu\nwrites %llu\n", trap.reads,
                     trap.byte_reads, trap.writes) >= 0 &&
        std::fclose(file) == 0)
        return;
    std::fprintf(stderr, "trap runtime: cannot write the access counts to %s: %s\n",
                 trap.counts_file, std::strerror(errno));
}

// Sets up the trap when the first board is opened.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    const char* mode = std::getenv("TRAP_RUNTIME_MODE");
    if (mode && std::strcmp(mode, "trap-flag") == 0)
        trap.trap_flag = true;
    else if (mode && *mode && std::strcmp(mode, "decode") != 0)
        fail("TRAP_RUNTIME_MODE is neither decode nor trap-flag");
    install_handlers();
#ifdef _WIN32
    redirect_driver_requests();
#endif
    trap.counts_file = std::getenv("TRAP_RUNTIME_COUNTS");
    if (trap.counts_file && *trap.counts_file) std::atexit(write_counts);
}

// The simulated board behind a handle: the open board's for its window; any
// other handle goes to the simulator as it is, which refuses it.
KivHandle board_of(KivHandle handle) {
    return trap.window && handle == trap.window ? trap.board : handle;
}

}  // namespace

KivHandle KivOpen(const char* device_name, int mode) {
    start();
    if (trap.window) fail("opens one board at a time");
    trap.board = sim_KivOpen(device_name, mode);
    trap.window = map_window();
    return trap.window;
}

void KivClose(KivHandle handle) {
    sim_KivClose(board_of(handle));
    if (handle != trap.window) return;
    unmap_window(trap.window);
    trap.window = nullptr;
    trap.board = nullptr;
}

void KivDisableDriverBoardProbes(KivHandle handle) {
    sim_KivDisableDriverBoardProbes(board_of(handle));
}
void KivEnableDriverBoardProbes(KivHandle handle) {
    sim_KivEnableDriverBoardProbes(board_of(handle));
}
int KivDownloadBitstream(KivHandle handle, KivBitstream* chain, double timeout) {
    return sim_KivDownloadBitstream(board_of(handle), chain, timeout);
}
void KivMicroDelay(int microseconds) { sim_KivMicroDelay(microseconds); }
void KivSleep(double seconds) { sim_KivSleep(seconds); }
void KivReadInfo(KivHandle handle) { sim_KivReadInfo(board_of(handle)); }
KivBoard* KivFindBoard(KivHandle handle) { return sim_KivFindBoard(board_of(handle)); }
int KivReadRbtFile(const char* path, KivBitstream* request, int a, int b, int c) {
    return sim_KivReadRbtFile(path, request, a, b, c);
}
int KivStateIsRAM(int x, int y, int lut, int chip, KivBitstream* bits) {
    return sim_KivStateIsRAM(x, y, lut, chip, bits);
}
int KivStateLUT(int x, int y, int lut, int chip, KivBitstream* bits) {
    return sim_KivStateLUT(x, y, lut, chip, bits);
}
void KivStateSetLUT(int value, int x, int y, int lut, int chip, KivBitstream* bits) {
    sim_KivStateSetLUT(value, x, y, lut, chip, bits);
}
int KivStateFixCRC(KivBitstream* bits) { return sim_KivStateFixCRC(bits); }
int BrondelRomCRC(int length, const unsigned char* bytes) {
    return sim_BrondelRomCRC(length, bytes);
}
