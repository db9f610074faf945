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

typedef void (*AnyFunction)();

#ifdef _WIN32
// The loaded module that provides KivOpen, or null.
HMODULE find_runtime() {
    HMODULE runtime;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&KivOpen), &runtime))
        return nullptr;
    return runtime;
}

// A function of the loaded runtime, looked up by name; null when it has none.
AnyFunction runtime_function(const char* name) {
    static const HMODULE runtime = find_runtime();
    return runtime ? reinterpret_cast<AnyFunction>(GetProcAddress(runtime, name)) : nullptr;
}
#else
// A function of the loaded runtime, looked up by name; null when it has none.
// The runtime is loaded with the program, so its functions are in the
// program's global scope. Looking them up there takes no memory: asking for
// the runtime's own handle (dlopen) can fail when memory is short, and the
// simulator would then pass for another runtime.
AnyFunction runtime_function(const char* name) {
    return reinterpret_cast<AnyFunction>(dlsym(RTLD_DEFAULT, name));
}
#endif

KivAccess bind_runtime() {
    KivAccess simulator = {
        reinterpret_cast<decltype(&KivSimRead32)>(runtime_function("KivSimRead32")),
        reinterpret_cast<decltype(&KivSimWrite32)>(runtime_function("KivSimWrite32")),
        reinterpret_cast<decltype(&KivSimRead8)>(runtime_function("KivSimRead8")),
        reinterpret_cast<decltype(&KivSimDeviceIoControl)>(
            runtime_function("KivSimDeviceIoControl")),
        reinterpret_cast<decltype(&KivSimPciPart)>(runtime_function("KivSimPciPart")),
        reinterpret_cast<decltype(&KivSimPartName)>(runtime_function("KivSimPartName")),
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
