// Fuzz target: fwburn end to end, through its own main, on a board file and
// an image made from the input, against the board simulator.
//
// Input: the board file's text, a line "%%", then the raw-bits file. An
// input without that line is an image for the built-in board, which is
// never saved.
//
// The invariant: fwburn ends with status 0 exactly when the board, as its
// file was saved, shows the new firmware: the file reads, its PCI
// configuration is intact and its information block is the one fwburn made
// (the image's block with the board's identity, as patch_info makes it from
// the block the board had). A run that fails may leave the file as it was
// even when its block already equals the new one (the same firmware again).
// Both fwburn and the expected block's computation end the process on bad
// input, so each runs in a child process of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "board_file.h"
#include "fork_runner.h"
#include "kivrt.h"
#include "patch_info.h"

int fwburn_main(int argc, char** argv);

// The programs bind these to the loaded runtime; here the simulator is
// linked in.
const KivAccess kiv_access = {KivSimRead32,  KivSimWrite32,  KivSimRead8, KivSimDeviceIoControl,
                              KivSimPciPart, KivSimPartName, true};

namespace {

struct Run {
    std::string board;        // path of the board file, empty for the built-in board
    std::string image;        // path of the raw-bits file
    std::string expected;     // path where the expected block is written
    unsigned char block[16];  // the board's block before the run
};

// The block fwburn should leave on the board: the image read and patched as
// fwburn does it. Status 0 when the image gives one (it is then written to
// run.expected), 1 when fwburn must refuse the image.
int expected_block(void* context) {
    const Run& run = *static_cast<const Run*>(context);
    KivBitstream request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.board_type, "Brondel ", sizeof request.board_type);
    request.format = 5;
    request.chip_count = 1;
    KivReadRbtFile(run.image.c_str(), &request, 1, 0, 0);
    if (check_bit_array(&request, run.image.c_str()) != 0) return 1;
    unsigned char patched[16];
    if (patch_info(&request, run.block, 0, patched) != 0) return 1;
    FILE* out = fopen(run.expected.c_str(), "wb");
    if (!out || fwrite(patched, 1, sizeof patched, out) != sizeof patched || fclose(out) != 0)
        abort();
    return 0;
}

int burn(void* context) {
    const Run& run = *static_cast<const Run*>(context);
    std::string program = "fwburn", dev = "-dev";
    std::string board = run.board, image = run.image;
    char* with_board[] = {&program[0], &dev[0], &board[0], &image[0], nullptr};
    char* built_in[] = {&program[0], &image[0], nullptr};
    return run.board.empty() ? fwburn_main(3, built_in) : fwburn_main(4, with_board);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void violated(const char* what) {
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // The board text ends with the line feed before the line "%%".
    size_t board_end = 0;
    if (input.compare(0, 3, "%%\n") != 0) {
        board_end = input.find("\n%%\n");
        if (board_end != std::string::npos) board_end++;
    }
    size_t image_start = board_end + 3;
    Run run;
    BoardConfig before;
    std::string board_text;
    if (board_end == std::string::npos) {
        run.image = fuzz_write_file("input.rbt", data, size);
        if (!read_board(nullptr, before).empty()) violated("the built-in board does not read");
    } else {
        board_text = input.substr(0, board_end);
        std::istringstream in(board_text);
        // A board file that does not read ends KivOpen, and so fwburn, with
        // status 1 before anything happens: nothing to learn.
        if (!parse_board(in, "input.board", before).empty()) return 0;
        std::string image = input.substr(image_start);
        run.board = fuzz_write_file(
            "input.board", reinterpret_cast<const uint8_t*>(board_text.data()), board_text.size());
        run.image = fuzz_write_file("input.rbt", reinterpret_cast<const uint8_t*>(image.data()),
                                    image.size());
    }
    std::memcpy(run.block, before.info_block, sizeof run.block);
    // Named like an input, so that the runner keeps it after the child ends.
    run.expected = fuzz_scratch_dir() + "/input-expected";
    remove(run.expected.c_str());
    bool image_fits = fuzz_run_in_child(expected_block, &run) == 0;
    std::string expected = image_fits ? read_file(run.expected) : "";
    remove(run.expected.c_str());

    int status = fuzz_run_in_child(burn, &run);
    if (run.board.empty()) return 0;  // the built-in board is never saved

    BoardConfig after;
    bool reads = read_board(run.board.c_str(), after).empty();
    bool shows_new = reads && image_fits && after.pci_config_ok &&
                     std::memcmp(after.info_block, expected.data(), 16) == 0;
    if (status == 0 && !shows_new)
        violated("fwburn ended with status 0, but the saved board does not show the new firmware");
    if (status != 0 && shows_new && read_file(run.board) != board_text)
        violated("fwburn failed, but the board it saved shows the new firmware");
    return 0;
}
