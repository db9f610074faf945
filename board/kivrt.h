// The board runtime interface that dramcheck and fwburn link against, the
// configuration descriptor they exchange with it, and the register accessors
// of the board's memory-mapped window.
//
// The programs test none of the runtime's results.
//
// KIV_REAL_RUNTIME selects the runtime the programs are built against. Left
// undefined (the default), they are built against the board simulator
// (kivrt/): register accesses and the driver's request both go to the
// simulator, on every system. Defined (a Windows build linked with the
// maker's import library, see README.md), the register accessors become plain
// volatile accesses of the mapped window and the driver's request is the
// system's DeviceIoControl.
#pragma once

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
#ifdef KIV_REAL_RUNTIME
#error "the maker's board runtime and its driver exist for Windows only"
#endif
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

// LUT selectors of a CLB's function generators.
enum { KIV_LUT_F = 9, KIV_LUT_G = 10 };

extern "C" {
KivHandle KivOpen(const char* device_name, int mode);
void KivClose(KivHandle board);
void KivDisableDriverBoardProbes(KivHandle board);
void KivEnableDriverBoardProbes(KivHandle board);
int KivDownloadBitstream(KivHandle board, KivBitstream* chain, double timeout);
void KivMicroDelay(int microseconds);
void KivSleep(double seconds);
void KivReadInfo(KivHandle board);
KivBoard* KivFindBoard(KivHandle board);
int KivReadRbtFile(const char* path, KivBitstream* request, int a, int b, int c);
int KivStateIsRAM(int x, int y, int lut, int chip, KivBitstream* bits);
int KivStateLUT(int x, int y, int lut, int chip, KivBitstream* bits);
void KivStateSetLUT(int value, int x, int y, int lut, int chip, KivBitstream* bits);
int KivStateFixCRC(KivBitstream* bits);
int BrondelRomCRC(int length, const unsigned char* bytes);

#ifndef KIV_REAL_RUNTIME
// Register accesses of the simulated window (byte offsets from the handle).
uint32_t KivSimRead32(KivHandle board, uint32_t offset);
void KivSimWrite32(KivHandle board, uint32_t offset, uint32_t value);
uint8_t KivSimRead8(KivHandle board, uint32_t offset);
// The simulated board driver's answer to a DeviceIoControl request.
BOOL KivSimDeviceIoControl(HANDLE device, DWORD control_code, LPVOID in_buffer, DWORD in_size,
                           LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                           LPOVERLAPPED overlapped);
#endif
}

// Register accessors and the driver request used by the programs.
#ifdef KIV_REAL_RUNTIME
inline BOOL kiv_device_io_control(HANDLE device, DWORD control_code, LPVOID in_buffer,
                                  DWORD in_size, LPVOID out_buffer, DWORD out_size,
                                  LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
    return DeviceIoControl(device, control_code, in_buffer, in_size, out_buffer, out_size,
                           bytes_returned, overlapped);
}
inline uint32_t kiv_read32(KivHandle board, uint32_t offset) {
    return *reinterpret_cast<volatile uint32_t*>(board + offset);
}
inline void kiv_write32(KivHandle board, uint32_t offset, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(board + offset) = value;
}
inline uint8_t kiv_read8(KivHandle board, uint32_t offset) { return board[offset]; }
#else
inline BOOL kiv_device_io_control(HANDLE device, DWORD control_code, LPVOID in_buffer,
                                  DWORD in_size, LPVOID out_buffer, DWORD out_size,
                                  LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
    return KivSimDeviceIoControl(device, control_code, in_buffer, in_size, out_buffer, out_size,
                                 bytes_returned, overlapped);
}
inline uint32_t kiv_read32(KivHandle board, uint32_t offset) { return KivSimRead32(board, offset); }
inline void kiv_write32(KivHandle board, uint32_t offset, uint32_t value) {
    KivSimWrite32(board, offset, value);
}
inline uint8_t kiv_read8(KivHandle board, uint32_t offset) { return KivSimRead8(board, offset); }
#endif
