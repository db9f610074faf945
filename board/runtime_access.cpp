// Binds the programs' register accessors and driver request to the loaded
// runtime, once, before main: the board simulator exports its own accessors
// (KivSim*), which know its simulated window; the maker's runtime exports only
// the interface's operations, and its window is the board's mapped memory.
#include "kivrt.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

uint32_t window_read32(KivHandle board, uint32_t offset) {
    return *reinterpret_cast<volatile uint32_t*>(board + offset);
}

void window_write32(KivHandle board, uint32_t offset, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(board + offset) = value;
}

uint8_t window_read8(KivHandle board, uint32_t offset) { return board[offset]; }

#ifdef _WIN32
// The system's request to the board driver, in the calling convention of
// the table (the runtime's, C's): DeviceIoControl itself is __stdcall on
// x86, so it cannot sit in the table as it is.
BOOL driver_request(HANDLE device, DWORD control_code, LPVOID in_buffer, DWORD in_size,
                    LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                    LPOVERLAPPED overlapped) {
    return DeviceIoControl(device, control_code, in_buffer, in_size, out_buffer, out_size,
                           bytes_returned, overlapped);
}
#else
// Other systems have no board driver to ask, only the simulator's: the
// request fails.
BOOL no_driver(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return 0; }
#endif

#ifdef _WIN32
typedef HMODULE Runtime;
#else
typedef void* Runtime;
#endif

// The loaded module that provides KivOpen, or null.
Runtime find_runtime() {
#ifdef _WIN32
    HMODULE runtime;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&KivOpen), &runtime))
        return nullptr;
    return runtime;
#else
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&KivOpen), &info)) return nullptr;
    // The runtime is loaded already: this only finds its handle.
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
#endif
}

// A function of `runtime`, looked up by name; null when it has none.
typedef void (*AnyFunction)();
AnyFunction runtime_function(Runtime runtime, const char* name) {
    if (!runtime) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<AnyFunction>(GetProcAddress(runtime, name));
#else
    return reinterpret_cast<AnyFunction>(dlsym(runtime, name));
#endif
}

KivAccess bind_runtime() {
    Runtime runtime = find_runtime();
    KivAccess simulator = {
        reinterpret_cast<decltype(&KivSimRead32)>(runtime_function(runtime, "KivSimRead32")),
        reinterpret_cast<decltype(&KivSimWrite32)>(runtime_function(runtime, "KivSimWrite32")),
        reinterpret_cast<decltype(&KivSimRead8)>(runtime_function(runtime, "KivSimRead8")),
        reinterpret_cast<decltype(&KivSimDeviceIoControl)>(
            runtime_function(runtime, "KivSimDeviceIoControl")),
        reinterpret_cast<decltype(&KivSimPciPart)>(runtime_function(runtime, "KivSimPciPart")),
        reinterpret_cast<decltype(&KivSimPartName)>(runtime_function(runtime, "KivSimPartName")),
        true,
    };
    if (simulator.read32 && simulator.write32 && simulator.read8 && simulator.device_io_control)
        return simulator;
#ifdef _WIN32
    return {window_read32,      window_write32,      window_read8, driver_request,
            simulator.pci_part, simulator.part_name, false};
#else
    return {window_read32,      window_write32,      window_read8, no_driver,
            simulator.pci_part, simulator.part_name, false};
#endif
}

}  // namespace

const KivAccess kiv_access = bind_runtime();
