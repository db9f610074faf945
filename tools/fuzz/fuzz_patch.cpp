// Fuzz target: fwburn's patch_info on a configuration bit array and a board
// information block made from the input, in the fuzzer's own process.
//
// The input lays out what fwburn would have at hand: the part is
// kiv_parts[byte 0 % count]; bytes 1 to 16 are the board's current
// information block; bit 0 of byte 17 selects the verbose dumps; the rest
// is the configuration bits packed eight to a byte, least significant bit
// first, zero-padded (or cut) to the part's bit count. The bit array and its
// geometry are filled in as the runtime's raw-bits reader fills a request,
// so patch_info sees what it sees in fwburn, without a file. mkseed turns a
// raw-bits file into such an input (run.sh makes the seeds from mkfwimage's
// images).
//
// The runtime functions that patch_info calls (KivStateIsRAM, KivStateLUT,
// KivStateSetLUT, KivStateFixCRC, BrondelRomCRC) answer every descriptor
// without ending the process; should one ever end it, libFuzzer reports the
// input ("fuzz target exited"). After a successful patch the length count
// must be at least 0x80000 and the patched block's check byte right.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitstream_model.h"
#include "kivrt.h"
#include "parts.h"
#include "patch_info.h"

namespace {

const size_t HEADER = 18;  // part byte, information block, flags

[[noreturn]] void broken(const char* what) {
    fprintf(stderr, "fuzz: patch_info returned 0, but %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEADER) return 0;
    const KivPart& part = kiv_parts[data[0] % kiv_part_count];
    unsigned char current[16];
    std::memcpy(current, data + 1, 16);
    int verbose = data[17] & 1;

    // Exactly the words the part's bits need, so that ASan catches any
    // access past them. On a little-endian machine bit e of the packed
    // bytes is bit e % 32 of word e / 32, as the runtime stores it.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed bits are little-endian");
    std::vector<uint32_t> words((static_cast<size_t>(part.config_bits) + 31) / 32);
    size_t bytes = size - HEADER;
    if (bytes > words.size() * 4) bytes = words.size() * 4;
    std::memcpy(words.data(), data + HEADER, bytes);
    if (part.config_bits % 32) words.back() &= (1u << (part.config_bits % 32)) - 1;

    KivGeometry geometry = {part.code, part.rows, part.columns, part.code, part.rows, part.columns};
    KivBitstream request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.board_type, "Brondel ", sizeof request.board_type);
    request.format = 5;
    request.chip_count = 1;
    request.element_width = 0;
    request.element_count = part.config_bits;
    request.geometry = &geometry;
    request.data = words.data();

    unsigned char patched[16];
    if (patch_info(&request, current, verbose, patched) != 0) return 0;

    uint32_t length = read_length_count(words.data());
    if (length < 0x80000) broken("the length count is below 0x80000");
    if (BrondelRomCRC(16, patched) != 0) broken("the patched block's check byte is wrong");
    return 0;
}
