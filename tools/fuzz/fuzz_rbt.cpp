// Fuzz target: KivReadRbtFile (the board simulator's raw-bits reader) and
// fwburn's patch_info on what it read. Each input runs in a child process
// (fork_runner.h), since a bad raw-bits file ends the process.
//
// Input layout, chosen by the first byte:
// - below 0x80, raw mode: the rest of the input is the raw-bits file itself,
//   and the board's information block is the built-in board's;
// - 0x80 or above, image mode: the part is kiv_parts[byte % count]; then 16
//   bytes of the board's current information block, one flag byte (bit 0:
//   verbose dumps), and the configuration bits packed eight to a byte, least
//   significant bit first, zero-padded to the part's bit count. The harness
//   writes them as a well-formed raw-bits file, so the mutations reach
//   patch_info instead of dying in the header checks. mkseed turns an
//   existing raw-bits file into such an input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fork_runner.h"
#include "kivrt.h"
#include "parts.h"
#include "patch_info.h"

namespace {

const unsigned char builtin_block[16] = {0x03, 0x01, 0x01, 0x09, 0x00, 0x01, 0x23, 0x45,
                                         0x42, 0x52, 0x4e, 0x00, 0x00, 0x00, 0x00, 0xa3};
const size_t IMAGE_HEADER = 18;  // mode byte, information block, flags

struct Run {
    std::string path;
    unsigned char current[16];
    int verbose;
};

int read_and_patch(void* context) {
    Run* run = static_cast<Run*>(context);
    KivBitstream request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.board_type, "Brondel ", sizeof request.board_type);
    request.format = 5;
    request.chip_count = 1;
    KivReadRbtFile(run->path.c_str(), &request, 1, 0, 0);
    unsigned char patched[16];
    return patch_info(&request, run->current, run->verbose, patched);
}

std::string image_text(const KivPart& part, const uint8_t* bits, size_t bytes) {
    std::string text = "Xilinx ASCII Bitstream\nCreated by fuzz_rbt\nPart:\t";
    text += part.name;
    text += "\nBits:\t" + std::to_string(part.config_bits) + "\n";
    text.reserve(text.size() + part.config_bits + part.config_bits / 64 + 1);
    for (int e = 0; e < part.config_bits; e++) {
        size_t byte = static_cast<size_t>(e) / 8;
        text += byte < bytes && (bits[byte] >> (e % 8)) & 1 ? '1' : '0';
        if (e % 64 == 63) text += '\n';
    }
    text += '\n';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Run run;
    if (data[0] < 0x80) {
        run.path = fuzz_write_file("input.rbt", data + 1, size - 1);
        std::memcpy(run.current, builtin_block, 16);
        run.verbose = 0;
    } else {
        if (size < IMAGE_HEADER) return 0;
        const KivPart& part = kiv_parts[data[0] % kiv_part_count];
        std::memcpy(run.current, data + 1, 16);
        run.verbose = data[17] & 1;
        std::string text = image_text(part, data + IMAGE_HEADER, size - IMAGE_HEADER);
        run.path = fuzz_write_file("input.rbt", reinterpret_cast<const uint8_t*>(text.data()),
                                   text.size());
    }
    fuzz_run_in_child(read_and_patch, &run);
    return 0;
}
