// The board runtime interface that dramcheck and fwburn link against, the
// configuration descriptor they exchange with it, the register accessors
// of the board's memory-mapped window and the one register of the window
// that both programs use.
//
// The programs check no status that the runtime's operations return (a
// configuration download, the board's opening); they judge what the board
// then shows: dramcheck that its test design answers in the window, fwburn
// the bit array that the runtime read, the security bit it set, the driver's
// answer to its request and the information block after the change-over.
//
// The programs import only the runtime's own operations, so the same build
// runs on the board simulator (kivrt/) and on the maker's runtime. The
// register accessors and the driver's request are bound once at start to what
// the loaded runtime offers (runtime_access.cpp): the simulator's KivSim*
// functions when it exports them, else plain volatile accesses of the mapped
// window and the system's DeviceIoControl.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- descriptors

// Geometry record: part code, rows, columns, then the same three again.
// patch_info uses rows and columns of the first three.
struct KivGeometry {
    int32_t part_code;
    int32_t rows;
    int32_t columns;
    int32_t chain_part_code;
    int32_t chain_rows;
    int32_t chain_columns;
};

// One signal of a configuration's design: its name and two words by which
// the runtime locates it in the configuration.
struct KivSignal {
    const char* name;
    int32_t location[2];
    int32_t zero;
};

// Signal table: 1, the entry count, the entries (sorted by name), 0.
struct KivSignalTable {
    int32_t one;
    int32_t count;
    const KivSignal* entries;
    int32_t zero;
};

// A configuration descriptor. Board type "Brondel " (no terminator), format
// word 5, chip count, element-width exponent w (elements of 2^w bits), element
// count, geometry, data, signal table, next variant of the chain, reserved 0.
struct KivBitstream {
    char board_type[8];
    int32_t format;
    int32_t chip_count;
    int32_t element_width;
    int32_t element_count;
    const KivGeometry* geometry;
    uint32_t* data;
    const KivSignalTable* signal_table;
    KivBitstream* next;
    int32_t reserved;
};

// ---------------------------------------------------------------- board

// The board handle: the address of the board's register window.
typedef volatile uint8_t* KivHandle;

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
// Stand-ins for the Windows types, the last-error call and the error codes
// of the driver request (the simulator provides GetLastError on other
// systems).
typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef void* LPOVERLAPPED;
extern "C" DWORD GetLastError(void);
enum : DWORD {
    ERROR_INVALID_FUNCTION = 1,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_READY = 21,
    ERROR_INVALID_PARAMETER = 87,
};
#endif

// The board record returned by KivFindBoard. The programs read these three
// fields; the runtime may keep more after them.
struct KivBoard {
    HANDLE driver_handle;
    int32_t firmware_version;
    int32_t revision;
};

// The maker's runtime is a 32-bit library: in a 32-bit program (the x86
// Windows build) the descriptors and the board record have exactly the
// layout it reads, every address one 32-bit word.
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(KivGeometry) == 24 && offsetof(KivGeometry, part_code) == 0 &&
              offsetof(KivGeometry, rows) == 4 && offsetof(KivGeometry, columns) == 8 &&
              offsetof(KivGeometry, chain_part_code) == 12 &&
              offsetof(KivGeometry, chain_rows) == 16 &&
              offsetof(KivGeometry, chain_columns) == 20);
static_assert(sizeof(KivSignal) == 16 && offsetof(KivSignal, name) == 0 &&
              offsetof(KivSignal, location) == 4 && sizeof(KivSignal::location) == 8 &&
              offsetof(KivSignal, zero) == 12);
static_assert(sizeof(KivSignalTable) == 16 && offsetof(KivSignalTable, one) == 0 &&
              offsetof(KivSignalTable, count) == 4 && offsetof(KivSignalTable, entries) == 8 &&
              offsetof(KivSignalTable, zero) == 12);
static_assert(sizeof(KivBitstream) == 44 && offsetof(KivBitstream, board_type) == 0 &&
              sizeof(KivBitstream::board_type) == 8 && offsetof(KivBitstream, format) == 8 &&
              offsetof(KivBitstream, chip_count) == 12 &&
              offsetof(KivBitstream, element_width) == 16 &&
              offsetof(KivBitstream, element_count) == 20 &&
              offsetof(KivBitstream, geometry) == 24 && offsetof(KivBitstream, data) == 28 &&
              offsetof(KivBitstream, signal_table) == 32 && offsetof(KivBitstream, next) == 36 &&
              offsetof(KivBitstream, reserved) == 40);
static_assert(sizeof(KivBoard) >= 12 && offsetof(KivBoard, driver_handle) == 0 &&
              sizeof(KivBoard::driver_handle) == 4 && offsetof(KivBoard, firmware_version) == 4 &&
              offsetof(KivBoard, revision) == 8);
#endif

// On Windows the programs take the runtime's functions from KivRT.dll's
// import table, so that the address of KivOpen is the one inside the runtime
// (runtime_access.cpp finds the runtime's module by it). A runtime's own
// sources define KIVRT_BUILD.
#if defined(_WIN32) && !defined(KIVRT_BUILD)
#define KIVRT_API __declspec(dllimport)
#else
#define KIVRT_API
#endif

// LUT selectors of a CLB's function generators.
enum { KIV_LUT_F = 9, KIV_LUT_G = 10 };

extern "C" {
KIVRT_API KivHandle KivOpen(const char* device_name, int mode);
KIVRT_API void KivClose(KivHandle board);
KIVRT_API void KivDisableDriverBoardProbes(KivHandle board);
KIVRT_API void KivEnableDriverBoardProbes(KivHandle board);
KIVRT_API int KivDownloadBitstream(KivHandle board, KivBitstream* chain, double timeout);
KIVRT_API void KivMicroDelay(int microseconds);
KIVRT_API void KivSleep(double seconds);
KIVRT_API void KivReadInfo(KivHandle board);
KIVRT_API KivBoard* KivFindBoard(KivHandle board);
KIVRT_API int KivReadRbtFile(const char* path, KivBitstream* request, int a, int b, int c);
KIVRT_API int KivStateIsRAM(int x, int y, int lut, int chip, KivBitstream* bits);
KIVRT_API int KivStateLUT(int x, int y, int lut, int chip, KivBitstream* bits);
KIVRT_API void KivStateSetLUT(int value, int x, int y, int lut, int chip, KivBitstream* bits);
KIVRT_API int KivStateFixCRC(KivBitstream* bits);
KIVRT_API int BrondelRomCRC(int length, const unsigned char* bytes);

// The simulator's additions, which the programs never import: they find them
// by name in the loaded runtime (runtime_access.cpp). Register accesses of
// the simulated window (byte offsets from the handle), the simulated
// board driver's answer to a DeviceIoControl request, the name of the
// board's PCI-interface part, and the name of the part with a geometry
// (null when the simulator knows none).
KIVRT_API uint32_t KivSimRead32(KivHandle board, uint32_t offset);
KIVRT_API void KivSimWrite32(KivHandle board, uint32_t offset, uint32_t value);
KIVRT_API uint8_t KivSimRead8(KivHandle board, uint32_t offset);
KIVRT_API BOOL KivSimDeviceIoControl(HANDLE device, DWORD control_code, LPVOID in_buffer,
                                     DWORD in_size, LPVOID out_buffer, DWORD out_size,
                                     LPDWORD bytes_returned, LPOVERLAPPED overlapped);
KIVRT_API const char* KivSimPciPart(KivHandle board);
KIVRT_API const char* KivSimPartName(const KivGeometry* geometry);
}

// Register accessors and the driver request used by the programs, as bound
// at start to the loaded runtime, the simulator's part names (null with a
// runtime that cannot tell the PCI-interface part), and whether the
// accessors are the simulator's (the loaded runtime is the simulator).
struct KivAccess {
    decltype(&KivSimRead32) read32;
    decltype(&KivSimWrite32) write32;
    decltype(&KivSimRead8) read8;
    decltype(&KivSimDeviceIoControl) device_io_control;
    decltype(&KivSimPciPart) pci_part;
    decltype(&KivSimPartName) part_name;
    bool simulator;
};
extern const KivAccess kiv_access;

inline uint32_t kiv_read32(KivHandle board, uint32_t offset) {
    return kiv_access.read32(board, offset);
}
inline void kiv_write32(KivHandle board, uint32_t offset, uint32_t value) {
    kiv_access.write32(board, offset, value);
}
inline uint8_t kiv_read8(KivHandle board, uint32_t offset) {
    return kiv_access.read8(board, offset);
}

// The start register, the PCI interface's register at 0x30, whose value the
// user FPGAs' design also sees: dramcheck writes 3 to start its DRAM test,
// fwburn 2 as the change-over of some firmwares. (The simulator keeps its
// own table of the window, kivrt/pci_interface.h, as the board's side.)
enum : uint32_t { REG_START = 0x30 };
inline BOOL kiv_device_io_control(HANDLE device, DWORD control_code, LPVOID in_buffer,
                                  DWORD in_size, LPVOID out_buffer, DWORD out_size,
                                  LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
    return kiv_access.device_io_control(device, control_code, in_buffer, in_size, out_buffer,
                                        out_size, bytes_returned, overlapped);
}
