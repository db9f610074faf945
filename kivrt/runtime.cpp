// The board runtime over simulated boards: opening and closing, the virtual
// clock, the board record, the driver's requests and the register window.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "parts.h"
#include "sim.h"

namespace {

std::set<SimBoard*> open_boards;
SimBoard* last_board = nullptr;  // the board of the last access
int64_t clock_ns = 0;

// The driver's request to restore the board's PCI configuration space.
const DWORD RESTORE_PCI_CONFIG = 0x222040;
#ifndef _WIN32
// The error code of the last driver request that failed (Windows keeps its
// own, per thread).
DWORD last_error = 0;
#endif

BOOL driver_refuses(DWORD error) {
#ifdef _WIN32
    SetLastError(error);
#else
    last_error = error;
#endif
    return 0;
}

}  // namespace

SimBoard::SimBoard(BoardConfig board_config) : config(std::move(board_config)), dram(config.dram) {
    // The board's own address serves as the driver's handle.
    record.driver_handle = this;
    record.firmware_version = config.firmware_version;
    record.revision = config.revision;
}

void sim_fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("kivrt: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

int64_t sim_now() { return clock_ns; }

SimBoard& sim_board(KivHandle handle) {
    // The handle is the address of the board, given out by KivOpen.
    SimBoard* board = reinterpret_cast<SimBoard*>(const_cast<uint8_t*>(handle));
    if (board && board == last_board) return *board;
    if (!open_boards.count(board))
        sim_fail("%p is not the handle of an open board", static_cast<void*>(board));
    last_board = board;
    return *board;
}

KivHandle KivOpen(const char* device_name, int mode) {
    (void)mode;  // any access mode gives the whole window
    return sim_guard([&] {
        SimBoard* board = new SimBoard(open_board(device_name));
        open_boards.insert(board);
        return reinterpret_cast<KivHandle>(board);
    });
}

void KivClose(KivHandle handle) {
    SimBoard* board = &sim_board(handle);
    open_boards.erase(board);
    last_board = nullptr;
    close_board(board->config);
    delete board;
}

void KivDisableDriverBoardProbes(KivHandle handle) { sim_board(handle).driver_probes = false; }
void KivEnableDriverBoardProbes(KivHandle handle) { sim_board(handle).driver_probes = true; }

void KivMicroDelay(int microseconds) {
    if (microseconds > 0) clock_ns += static_cast<int64_t>(microseconds) * 1000;
}

void KivSleep(double seconds) {
    if (seconds > 0 && seconds < 1e9) clock_ns += std::llround(seconds * 1e9);
}

void KivReadInfo(KivHandle handle) {
    SimBoard& board = sim_board(handle);
    board.record.firmware_version = board.config.firmware_version;
    board.record.revision = board.config.revision;
}

KivBoard* KivFindBoard(KivHandle handle) { return &sim_board(handle).record; }

// The driver serves one request, restoring the PCI configuration space.
// It has to find the board on the bus again for that, so it refuses while
// its board probes are disabled. A refused request returns 0 and leaves its
// reason for GetLastError, as a Windows driver's does.
BOOL KivSimDeviceIoControl(HANDLE device, DWORD control_code, LPVOID in_buffer, DWORD in_size,
                           LPVOID out_buffer, DWORD out_size, LPDWORD bytes_returned,
                           LPOVERLAPPED overlapped) {
    (void)in_size;
    (void)out_size;
    (void)overlapped;
    SimBoard* found = nullptr;
    for (SimBoard* board : open_boards)
        if (board->record.driver_handle == device) found = board;
    if (!found) return driver_refuses(ERROR_INVALID_HANDLE);
    if (control_code != RESTORE_PCI_CONFIG || !found->config.driver_restores_pci)
        return driver_refuses(ERROR_INVALID_FUNCTION);
    if (in_buffer || out_buffer) return driver_refuses(ERROR_INVALID_PARAMETER);
    if (!found->driver_probes) return driver_refuses(ERROR_NOT_READY);
    found->config.pci_config_ok = true;
    save_board(found->config);
    if (bytes_returned) *bytes_returned = 0;
    return 1;
}

#ifndef _WIN32
DWORD GetLastError(void) { return last_error; }
#endif

// While the board's PCI configuration space is lost, the window does not
// answer: reads give all ones and writes go nowhere. A design's access may
// take memory (the DRAM keeps what was written, a change-over saves the
// board file).
uint32_t KivSimRead32(KivHandle handle, uint32_t offset) {
    SimBoard& board = sim_board(handle);
    uint32_t value;
    if (!board.config.pci_config_ok) return ~0u;
    return sim_guard([&] {
        if (pci_read32(board, offset, value)) return value;
        if (board.design && board.design->read32(board, offset, value)) return value;
        return ~0u;
    });
}

void KivSimWrite32(KivHandle handle, uint32_t offset, uint32_t value) {
    SimBoard& board = sim_board(handle);
    if (!board.config.pci_config_ok) return;
    sim_guard([&] {
        if (pci_write32(board, offset, value)) return;
        if (board.design) board.design->write32(board, offset, value);
    });
}

const char* KivSimPciPart(KivHandle handle) { return sim_board(handle).config.pci_part->name; }

const char* KivSimPartName(const KivGeometry* geometry) {
    const KivPart* part =
        kiv_part_by_geometry(geometry->part_code, geometry->rows, geometry->columns);
    return part ? part->name : nullptr;
}

uint8_t KivSimRead8(KivHandle handle, uint32_t offset) {
    SimBoard& board = sim_board(handle);
    uint8_t value;
    if (board.config.pci_config_ok && pci_read8(board, offset, value)) return value;
    return 0xff;
}
