// Fuzz target: the board simulator's board-file reader, through KivOpen on
// an arbitrary board file. A board that opens is also used a little (its
// record, its information block, a DRAM word) and, when its driver restores
// the PCI configuration space, saved back into its file: the saved file must
// then open again, so a reader that rejects its own writer's output is a
// crash here. Each input runs in a child process (fork_runner.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fork_runner.h"
#include "kivrt.h"

static int open_board(void* context) {
    const char* path = static_cast<const std::string*>(context)->c_str();
    KivHandle board = KivOpen(path, 2);
    KivReadInfo(board);
    KivBoard* record = KivFindBoard(board);
    unsigned sum = 0;
    for (uint32_t k = 0; k < 16; k++) sum += kiv_read8(board, k * 0x40);
    sum += kiv_read32(board, 0x10008);
    int restored = KivSimDeviceIoControl(record->driver_handle, 0x222040, nullptr, 0, nullptr, 0,
                                         nullptr, nullptr);
    KivClose(board);
    if (restored) {
        fuzz_child_forbid_exit("while reopening a board file that the simulator saved");
        board = KivOpen(path, 2);
        KivClose(board);
    }
    return sum & 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write_file("input.board", data, size);
    fuzz_run_in_child(open_board, &path);
    return 0;
}
