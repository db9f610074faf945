// trap_probe BOARD FORM: opens the simulated board file BOARD through the
// trapping runtime (linked in) and reaches its window with instructions of
// chosen encodings, which a compiler may give the programs' accesses:
// - "served": the three forms the runtime serves, with the addressing
//   forms of ModRM and SIB, displacements of 8 and 32 bits and, on x86-64,
//   the registers that need a REX prefix. Each line is a name and the whole
//   register that the access left (a 32-bit load clears a 64-bit register's
//   upper half), in hexadecimal;
// - a form the runtime must refuse (see `refused` below), which ends the
//   process there;
// - "crash": a write to an address outside the window, which the runtime
//   must pass on to the handler that was there before it;
// - "has NAME ...": whether the runtime has each function named, a line
//   each: the name and "yes" or "no".
// Offsets read: the information block's byte k at k * 0x40, the security
// register at 0x10008 (which keeps what is written while the board's
// security bit sticks), and 0x104, which nothing answers (all ones).
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kivrt.h"

namespace {

typedef uintptr_t Word;
const Word all_ones = ~static_cast<Word>(0);

void show(const char* name, Word value) {
    std::printf("%s %llx\n", name, static_cast<unsigned long long>(value));
}

void served(volatile uint8_t* window) {
    Word base = reinterpret_cast<Word>(window);
#if defined(__x86_64__)
    {
        // 8b 0f: register base, no displacement.
        Word c = all_ones;
        asm volatile("movl (%%rdi), %%ecx" : "+c"(c) : "D"(base + 0x80) : "memory");
        show("load-base", c);
    }
    {
        // 44 8b 4a 40: REX.R, an 8-bit displacement.
        register Word r9 asm("r9") = all_ones;
        asm volatile("movl 0x40(%%rdx), %%r9d" : "+r"(r9) : "d"(base + 0x80) : "memory");
        show("load-disp8", r9);
    }
    {
        // 43 8b 04 ac: SIB with REX.B and REX.X, scale 4.
        register Word r12 asm("r12") = base;
        register Word r13 asm("r13") = 0x10;
        Word a = all_ones;
        asm volatile("movl (%%r12,%%r13,4), %%eax" : "+a"(a) : "r"(r12), "r"(r13) : "memory");
        show("load-sib-scale4", a);
    }
    {
        // 45 8b 5d 00: base r13, which needs a displacement even of 0.
        register Word r13 asm("r13") = base + 0x100;
        register Word r11 asm("r11") = all_ones;
        asm volatile("movl (%%r13), %%r11d" : "+r"(r11) : "r"(r13) : "memory");
        show("load-base-disp0", r11);
    }
    {
        // 44 8b 04 35 40 00 00 00: SIB without a base, 32-bit displacement.
        register Word r8 asm("r8") = all_ones;
        asm volatile("movl 0x40(,%%rsi,1), %%r8d" : "+r"(r8) : "S"(base + 0x100) : "memory");
        show("load-sib-no-base", r8);
    }
    {
        // 44 89 97 08 00 01 00: a store of r10d, 32-bit displacement; read
        // back with 8b 84 df 00 00 01 00: SIB, scale 8, 32-bit displacement.
        register Word r10 asm("r10") = 0x9abc5678;
        asm volatile("movl %%r10d, 0x10008(%%rdi)" : : "r"(r10), "D"(base) : "memory");
        Word a = all_ones;
        asm volatile("movl 0x10000(%%rdi,%%rbx,8), %%eax" : "+a"(a) : "D"(base), "b"(1) : "memory");
        show("store-disp32-load-sib-scale8", a);
    }
    {
        // 89 18: a store of ebx without displacement; read back with 8b 36
        // into the base register itself.
        Word s = base + 0x10008;
        asm volatile("movl %%ebx, (%%rax)" : : "b"(0x00c0ffee), "a"(base + 0x10008) : "memory");
        asm volatile("movl (%%rsi), %%esi" : "+S"(s) : : "memory");
        show("store-load-into-base", s);
    }
    {
        // 45 0f b6 b8 80 00 00 00: a byte load, REX.R and REX.B, 32-bit
        // displacement.
        register Word r8 asm("r8") = base + 0x100;
        register Word r15 asm("r15") = all_ones;
        asm volatile("movzbl 0x80(%%r8), %%r15d" : "+r"(r15) : "r"(r8) : "memory");
        show("byte-load-disp32", r15);
    }
    {
        // 0f b6 14 58: a byte load, SIB with scale 2.
        Word d = all_ones;
        asm volatile("movzbl (%%rax,%%rbx,2), %%edx" : "+d"(d) : "a"(base), "b"(0x1a0) : "memory");
        show("byte-load-sib-scale2", d);
    }
    {
        // 8b 87 04 01 00 00: an offset nothing answers.
        Word a = all_ones >> 1;
        asm volatile("movl 0x104(%%rdi), %%eax" : "+a"(a) : "D"(base) : "memory");
        show("load-unanswered", a);
    }
#else
    {
        Word c = 0;
        asm volatile("movl (%%edi), %%ecx" : "=c"(c) : "D"(base + 0x80) : "memory");
        show("load-base", c);
    }
    {
        Word s = 0;
        asm volatile("movl 0x40(%%edx), %%esi" : "=S"(s) : "d"(base + 0x80) : "memory");
        show("load-disp8", s);
    }
    {
        Word a = 0;
        asm volatile("movl (%%ebx,%%ecx,4), %%eax" : "=a"(a) : "b"(base), "c"(0x10) : "memory");
        show("load-sib-scale4", a);
    }
    {
        // 8b 45 00 would need the base ebp, the frame's: the base-only
        // form 8b 01 instead.
        Word a = 0;
        asm volatile("movl (%%ecx), %%eax" : "=a"(a) : "c"(base + 0x100) : "memory");
        show("load-base-disp0", a);
    }
    {
        Word d = 0;
        asm volatile("movl 0x40(,%%esi,1), %%edx" : "=d"(d) : "S"(base + 0x100) : "memory");
        show("load-sib-no-base", d);
    }
    {
        asm volatile("movl %%ecx, 0x10008(%%edi)" : : "c"(0x9abc5678), "D"(base) : "memory");
        Word a = 0;
        asm volatile("movl 0x10000(%%edi,%%ebx,8), %%eax" : "=a"(a) : "D"(base), "b"(1) : "memory");
        show("store-disp32-load-sib-scale8", a);
    }
    {
        Word s = base + 0x10008;
        asm volatile("movl %%ebx, (%%eax)" : : "b"(0x00c0ffee), "a"(base + 0x10008) : "memory");
        asm volatile("movl (%%esi), %%esi" : "+S"(s) : : "memory");
        show("store-load-into-base", s);
    }
    {
        Word d = all_ones;
        asm volatile("movzbl 0x80(%%eax), %%edx" : "+d"(d) : "a"(base + 0x100) : "memory");
        show("byte-load-disp32", d);
    }
    {
        Word d = all_ones;
        asm volatile("movzbl (%%eax,%%ebx,2), %%edx" : "+d"(d) : "a"(base), "b"(0x1a0) : "memory");
        show("byte-load-sib-scale2", d);
    }
    {
        Word a = 0;
        asm volatile("movl 0x104(%%edi), %%eax" : "=a"(a) : "D"(base) : "memory");
        show("load-unanswered", a);
    }
#endif
}

// Runs the refused form `name`; false when there is none of that name.
bool refused(const std::string& name, volatile uint8_t* window) {
    Word base = reinterpret_cast<Word>(window);
    Word a = 0;
    if (name == "load16") {
        // 66 8b 00: a 16-bit load.
        asm volatile("movw (%1), %w0" : "=a"(a) : "r"(base) : "memory");
    } else if (name == "store8") {
        // 88 ..: a byte store.
        asm volatile("movb %b0, (%1)" : : "a"(a), "r"(base + 0x10008) : "memory");
    } else if (name == "add") {
        // 83 ..: an addition to memory.
        asm volatile("addl $1, (%0)" : : "r"(base + 0x10008) : "memory");
    } else if (name == "load-word-zero-extended") {
        // 0f b7 ..: a 16-bit load.
        asm volatile("movzwl (%1), %k0" : "=r"(a) : "r"(base) : "memory");
    } else if (name == "beyond") {
        // A 32-bit load of the window's last two bytes and two beyond.
        asm volatile("movl (%1), %k0" : "=r"(a) : "r"(base + 0x40000 - 2) : "memory");
    } else if (name == "load64") {
#if defined(__x86_64__)
        // 48 8b ..: REX.W, a 64-bit load.
        asm volatile("movq (%1), %0" : "=r"(a) : "r"(base) : "memory");
#else
        // f3 0f 7e 00: movq (%eax), %xmm0, a 64-bit load into an SSE
        // register (as bytes: the build need not enable SSE).
        asm volatile(".byte 0xf3, 0x0f, 0x7e, 0x00" : : "a"(base) : "memory");
#endif
    } else {
        return false;
    }
    show("not stopped", a);
    return true;
}

// Whether the runtime that provides KivOpen has the function `name`, found
// as the programs find the simulator's functions (board/runtime_access.cpp).
bool runtime_has(const char* name) {
#ifdef _WIN32
    HMODULE runtime;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(&KivOpen), &runtime) &&
           GetProcAddress(runtime, name);
#else
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&KivOpen), &info)) return false;
    void* runtime = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    return runtime && dlsym(runtime, name);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: trap_probe BOARD FORM | trap_probe BOARD has NAME ...\n");
        return 2;
    }
    KivHandle window = KivOpen(argv[1], 2);
    const std::string form = argv[2];
    if (form == "has") {
        for (int i = 3; i < argc; i++)
            std::printf("%s %s\n", argv[i], runtime_has(argv[i]) ? "yes" : "no");
    } else if (argc != 3) {
        std::fprintf(stderr, "trap_probe: form %s takes no names\n", form.c_str());
        return 2;
    } else if (form == "served") {
        served(window);
    } else if (form == "crash") {
        // An address in the first page, which no program may touch.
        static volatile uintptr_t nowhere = 16;
        *reinterpret_cast<volatile uint32_t*>(nowhere) = 1;
        show("not stopped", 0);
    } else if (!refused(form, window)) {
        std::fprintf(stderr, "trap_probe: unknown form %s\n", form.c_str());
        return 2;
    }
    KivClose(window);
    return 0;
}
