// A stand-in for the maker's board runtime, for testing the programs with a
// runtime that is not the simulator. It has only the interface's operations
// (none of the simulator's KivSim* functions); its register window is
// ordinary memory, the file named as the device mapped into the process, so
// that a test prepares what the window holds and reads what the program
// left in it; its board record carries a handle that the system's
// DeviceIoControl refuses. Configurations are accepted and not loaded, waits
// return at once, and the raw-bits operations are the simulator's own
// (bitstream_model.cpp).
//
// Built with PLAIN_RUNTIME_DRIVER, it is a runtime whose driver serves the
// restore request: it exports the simulator's register accessors over the
// same window and a driver request that succeeds and changes nothing, but
// not the part names (KivSimPciPart, KivSimPartName), so a program can run
// an update to its end without being able to tell the board's part. The
// window keeps what it held, as a board that rejected the new image and
// restarted with its old firmware.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "kivrt.h"

namespace {

// The window spans every register the programs use.
const uint32_t window_size = 0x40000;

KivBoard record;

[[noreturn]] void cannot_map(const char* device_name) {
    std::fprintf(stderr, "plain runtime: cannot map the window file %s\n",
                 device_name ? device_name : "(none given)");
    std::exit(1);
}

}  // namespace

KivHandle KivOpen(const char* device_name, int) {
    if (!device_name) cannot_map(device_name);
#ifdef _WIN32
    // The window file's handle serves as the driver's: DeviceIoControl
    // refuses a driver request on an ordinary file.
    HANDLE file = CreateFileA(device_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) cannot_map(device_name);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, window_size, nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, window_size) : nullptr;
    if (mapping) CloseHandle(mapping);
    if (!view) cannot_map(device_name);
    record.driver_handle = file;
#else
    int file = open(device_name, O_RDWR);
    if (file < 0 || ftruncate(file, window_size) != 0) cannot_map(device_name);
    void* view = mmap(nullptr, window_size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (view == MAP_FAILED) cannot_map(device_name);
    record.driver_handle = nullptr;
#endif
    KivHandle window = static_cast<KivHandle>(view);
    KivReadInfo(window);
    return window;
}

void KivClose(KivHandle board) {
#ifdef _WIN32
    UnmapViewOfFile(const_cast<uint8_t*>(board));
    CloseHandle(record.driver_handle);
#else
    munmap(const_cast<uint8_t*>(board), window_size);
#endif
}

void KivDisableDriverBoardProbes(KivHandle) {}
void KivEnableDriverBoardProbes(KivHandle) {}
int KivDownloadBitstream(KivHandle, KivBitstream*, double) { return 0; }
void KivMicroDelay(int) {}
void KivSleep(double) {}

// The firmware version and the revision are bytes 2 and 3 of the board's
// information block, whose byte k lies at window offset k * 0x40.
void KivReadInfo(KivHandle board) {
    record.firmware_version = board[2 * 0x40];
    record.revision = board[3 * 0x40];
}

KivBoard* KivFindBoard(KivHandle) { return &record; }

#ifdef PLAIN_RUNTIME_DRIVER
uint32_t KivSimRead32(KivHandle board, uint32_t offset) {
    return *reinterpret_cast<volatile uint32_t*>(board + offset);
}

void KivSimWrite32(KivHandle board, uint32_t offset, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(board + offset) = value;
}

uint8_t KivSimRead8(KivHandle board, uint32_t offset) { return board[offset]; }

BOOL KivSimDeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytes_returned,
                           LPOVERLAPPED) {
    *bytes_returned = 0;
    return 1;
}
#endif
