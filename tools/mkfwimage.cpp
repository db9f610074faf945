// mkfwimage: writes a raw-bits firmware image of the PCI-interface FPGA for
// the board simulator, with its information block in the plain or the
// permuted layout, or with one of the faults that fwburn must refuse.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#ifndef _WIN32
#endif

#include "board_file.h"
#include "command_line.h"
#include "fwimage.h"
#include "parts.h"

// Turns the command line into one FwImageOptions, has the image built from it and writes the
// result as rbt text to the output file. main first walks the arguments, storing values and noting
// which options were named. Checks that involve several options or the size of the part wait until
// the walk is over, so the options may come in any order. Nothing is written before all of those
// checks have passed; a refused command line ends in tool.fail with the output file untouched.
static const char* const usage_text =
    "Usage: mkfwimage [options] outfile\n"
    "       mkfwimage --help | --version\n"
    "  -part NAME       FPGA part of the image (default XC4010E)\n"
    "  -permuted        information block in the permuted layout (default plain)\n"
    "  -at X Y          CLB of the block's first two LUTs (default 0 0)\n"
    "  -board V R       board version and revision the image is for (default 2 1)\n"
    "  -fw MAJOR MINOR  firmware version, block bytes 2 and 3 (default 1 10)\n"
    "  -wiring C0 .. C7 permuted layout: input permutation codes of planes 0 to 7, hex\n"
    "  -second X Y      a second, equal block at CLB X Y\n"
    "  -no-block        no information block\n"
    "  -bad-check       plain layout: a wrong check byte\n"
    "  -length N        length count, decimal, 0x hex or 0 octal (default: the bit count)\n"
    "  -bad-frames      one frame with a wrong check field\n"
    "  -seed N          seed of the filler bits (default 1)\n";

static const ToolCommandLine tool = {"mkfwimage", usage_text};

// Options that the image cannot honour together, with `given`, the options
// of the line: each is refused rather than one of them ignored.
static void refuse_what_cannot_be_honoured_together(const std::set<std::string>& given,
                                                    const FwImageOptions& options) {
    // Asks `given` and not `options`, since a value equal to its default, such as -at 0 0, leaves
    // no trace in `options`.
    if (given.count("-no-block"))
        for (const char* option :
             {"-permuted", "-at", "-board", "-fw", "-wiring", "-second", "-bad-check"})
            if (given.count(option))
                tool.fail(std::string("-no-block and ") + option +
                          " cannot be given together: there is no block for " + option);
    if (options.permuted && options.bad_check)
        tool.fail(
            "-permuted and -bad-check cannot be given together: the permuted layout has no "
            "check byte");
    // The codes would otherwise be stored in options.wiring for a layout that does not use them.
    if (given.count("-wiring") && !options.permuted)
        tool.fail("-wiring needs -permuted: the plain layout reads its LUTs without permutation");
    // Each block takes CLBs y to y + 3 of its column.
    if (options.second && options.second_x == options.x && options.second_y < options.y + 4 &&
        options.y < options.second_y + 4)
        tool.fail("a second block at (" + std::to_string(options.second_x) + "," +
                  std::to_string(options.second_y) + ") overlaps the block at (" +
                  std::to_string(options.x) + "," + std::to_string(options.y) +
                  "): each takes CLBs y to y+3 of its column");
}

// Hex digit n of the code, counted from the lowest, may be at most n, so the lowest is always 0
// and the highest at most 3. That leaves 1 * 2 * 3 * 4 = 24 codes, as many as four inputs have
// orders. 0x3210 passes; 0x0020 fails, because digit 1 is 2.
static bool valid_code(long code) {
    for (int n = 0; n < 4; n++)
        if (((code >> (4 * n)) & 0xf) > n) return false;
    return true;
}

int main(int argc, char** argv) {
    start_board_program("mkfwimage", "mkfwimage: not enough memory");
    if (help_or_version(argc, argv, "mkfwimage", usage_text)) return 0;
    FwImageOptions options;
    // Board V2R1, as kivboard makes it by default.
    options.board[0] = 3;
    // The revision is stored as it is, unlike the version before it, where 3 stands for version 2.
    options.board[1] = 1;
    const KivPart* part = kiv_part_by_name("XC4010E");
    const char* output = nullptr;
    std::set<std::string> given;  // the options of the line
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        // Values do not get here, because `values` moves i past them; a negative number after -at
        // is therefore not taken for an option.
        if (option[0] == '-') given.insert(option);
        // Returns the address of the first of `count` values and leaves i on the last, so that the
        // loop's i++ reaches the next argument. For "-at 3 5" with -at at i = 1, argc must be at
        // least 4; the result is argv + 2 and i becomes 3. It changes i, so call it once per
        // option.
        auto values = [&](int count) {
            if (i + count >= argc)
                tool.fail(option + " needs " + std::to_string(count) + " value(s)");
            char** first = argv + i + 1;
            i += count;
            return first;
        };
        if (option == "-part") {
            const char* name = values(1)[0];
            part = kiv_part_by_name(name);
            if (!part) tool.fail(std::string("unknown part '") + name + "'");
        } else if (option == "-permuted") {
            options.permuted = true;
        } else if (option == "-at" || option == "-second") {
            char** v = values(2);
            // 1000 is only a rough bound here: -part may still follow, so the fit to the part is
            // tested after the loop.
            int x = static_cast<int>(tool.number(option, v[0], 10, 0, 1000));
            int y = static_cast<int>(tool.number(option, v[1], 10, 0, 1000));
            if (option == "-at") {
                options.x = x;
                options.y = y;
            } else {
                options.second = true;
                options.second_x = x;
                options.second_y = y;
            }
        } else if (option == "-board" || option == "-fw") {
            char** v = values(2);
            // Also serves as the number 1 added to the first byte: -board 2 1 gives bytes 3 and 1,
            // -fw 1 10 gives 1 and 10. The board version stops at 254 so that the sum still fits a
            // byte.
            bool board = option == "-board";
            unsigned char* bytes = board ? options.board : options.version;
            // The block stores the board version plus one, as kivboard does.
            bytes[0] = static_cast<unsigned char>(
                tool.number(option, v[0], 10, 0, board ? 254 : 255) + board);
            bytes[1] = static_cast<unsigned char>(tool.number(option, v[1], 10, 0, 255));
        } else if (option == "-wiring") {
            char** v = values(8);
            for (int b = 0; b < 8; b++) {
                long code = static_cast<long>(tool.number(option, v[b], 16, 0, 0xffff));
                // The range check alone lets through any four hex digits, including those that
                // name one input twice.
                if (!valid_code(code))
                    tool.fail(std::string("'") + v[b] + "' is no permutation code");
                options.wiring[b] = static_cast<uint16_t>(code);
            }
        } else if (option == "-no-block") {
            options.block = false;
        } else if (option == "-bad-check") {
            options.bad_check = true;
        } else if (option == "-length") {
            options.length_count =
                static_cast<long>(tool.number(option, values(1)[0], 0, 0, 0xffffff));
        } else if (option == "-bad-frames") {
            options.bad_frames = true;
        } else if (option == "-seed") {
            options.seed =
                static_cast<unsigned>(tool.number(option, values(1)[0], 10, 0, 1000000000));
        } else if (option[0] == '-' || output) {
            // Reached by an unknown option and by a second file name, since only one output is
            // taken.
            tool.fail("unexpected argument '" + option + "'");
        } else {
            output = argv[i];
        }
    }
    if (!output) tool.fail("no output file");
    refuse_what_cannot_be_honoured_together(given, options);
    // Taken from the part only now, so that the last -part on the line decides.
    options.rows = part->rows;
    options.columns = part->columns;
    options.bits = part->config_bits;
    // The first pass tests the block of -at, the second that of -second if there is one. A block
    // is four CLBs high, hence y + 3: with 20 rows, y = 16 is the last that fits, reaching row 19.
    for (bool second : {false, true}) {
        if (second && !options.second) continue;
        int x = second ? options.second_x : options.x, y = second ? options.second_y : options.y;
        if (x >= options.columns || y + 3 >= options.rows)
            tool.fail("a block at (" + std::to_string(x) + "," + std::to_string(y) +
                      ") does not fit the " + std::to_string(options.columns) + " x " +
                      std::to_string(options.rows) + " CLBs of the " + part->name);
    }

    // A failed write leaves an existing file as it was, and only a file is
    // replaced.
    std::string why;
    if (!write_file_replacing(output, rbt_text(build_fw_image(options), options.bits, part->name),
                              why)) {
        fprintf(stderr, "mkfwimage: cannot write %s: %s\n", output, why.c_str());
        return 1;
    }
    return 0;
}
