// Fuzz target: the board simulator's board-file reader, in the fuzzer's own
// process. The reader reports a bad board text to its caller, so every
// input is read from memory first. A board that reads is then opened
// through KivOpen from a file with the same bytes, used a little (its
// record, its information block, a register) and, when its driver restores
// the PCI configuration space, saved back into its file: the saved file must
// read again, so a reader that rejects its own writer's output is a crash
// here. KivOpen ends the process only on a board file that does not read,
// and saving only when the scratch file cannot be written; libFuzzer
// reports either as "fuzz target exited".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board_file.h"
#include "fork_runner.h"
#include "kivrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    BoardConfig config;
    if (!parse_board(in, "input.board", config).empty()) return 0;

    std::string path = fuzz_write_file("input.board", data, size);
    KivHandle board = KivOpen(path.c_str(), 2);
    KivReadInfo(board);
    KivBoard* record = KivFindBoard(board);
    for (uint32_t k = 0; k < 16; k++) KivSimRead8(board, k * 0x40);
    KivSimRead32(board, 0x10008);
    int restored = KivSimDeviceIoControl(record->driver_handle, 0x222040, nullptr, 0, nullptr, 0,
                                         nullptr, nullptr);
    KivClose(board);
    if (restored) {
        BoardConfig saved;
        std::string fault = read_board(path.c_str(), saved);
        if (!fault.empty()) {
            fprintf(stderr, "fuzz: the board file that the simulator saved does not read: %s\n",
                    fault.c_str());
            abort();
        }
    }
    return 0;
}
