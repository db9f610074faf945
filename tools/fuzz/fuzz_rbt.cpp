// Fuzz target: KivReadRbtFile (the board simulator's raw-bits reader) on an
// arbitrary raw-bits file, and fwburn's check of what it read and
// patch_info on it, as fwburn runs them. The reader ends the process on a
// bad file, so each input runs in a child process (fork_runner.h); the
// patcher itself is fuzzed in process by fuzz_patch, which builds the bit
// array without the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fork_runner.h"
#include "kivrt.h"
#include "patch_info.h"

namespace {

// The built-in board's information block.
const unsigned char builtin_block[16] = {0x03, 0x01, 0x01, 0x09, 0x00, 0x01, 0x23, 0x45,
                                         0x42, 0x52, 0x4e, 0x00, 0x00, 0x00, 0x00, 0xa3};

int read_and_patch(void* context) {
    const char* path = static_cast<const std::string*>(context)->c_str();
    KivBitstream request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.board_type, "Brondel ", sizeof request.board_type);
    request.format = 5;
    request.chip_count = 1;
    KivReadRbtFile(path, &request, 1, 0, 0);
    if (check_bit_array(&request, path) != 0) return 1;
    unsigned char patched[16];
    return patch_info(&request, builtin_block, 0, patched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write_file("input.rbt", data, size);
    fuzz_run_in_child(read_and_patch, &path);
    return 0;
}
