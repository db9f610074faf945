// End-to-end runs of the fwburn program against simulated boards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board_file.h"
#include "fwimage.h"
#include "info_block.h"
#include "kivrt.h"
#include "subprocess.h"

namespace {

const std::string usage = "Usage: fwburn [-dev device] [-verbose] infile\n";
const std::string aborted = "Operation aborted\n";
const std::string started = "Starting SRAM write\nStarting config\n";
const std::string closing =
    "Warning: fwburn leaves the board SROM in a partially clocked out state.\n"
    " To restore full functionality use the \"prom read\" command.\n";
const std::string not_responding =
    "ERROR: the board does not respond: its information block reads all ones\n";

typedef std::vector<unsigned char> Block;

// A board block with the simulator's default board data.
Block block_of(int b0, int b1, int major, int minor, uint32_t serial = 0x00012345) {
    return info_block(b0, b1, major, minor, serial, {0x42, 0x52, 0x4e, 0, 0, 0, 0});
}

// The block with a new firmware version and its check byte.
Block updated(Block block, int major, int minor) {
    block[2] = static_cast<unsigned char>(major);
    block[3] = static_cast<unsigned char>(minor);
    return with_check_byte(block);
}

struct BoardState {
    Block block;
    int version, revision;
    bool pci_config_ok;
};

bool operator==(const BoardState& a, const BoardState& b) {
    return a.block == b.block && a.version == b.version && a.revision == b.revision &&
           a.pci_config_ok == b.pci_config_ok;
}

std::ostream& operator<<(std::ostream& out, const BoardState& s) {
    char byte[4];
    for (unsigned char b : s.block) {
        snprintf(byte, sizeof byte, "%02x ", b);
        out << byte;
    }
    return out << "fw " << s.version << "." << s.revision << (s.pci_config_ok ? " ok" : " lost");
}

class Fwburn : public testing::Test {
protected:
    // A board whose record follows its block's firmware version.
    std::string make_board(const Block& block, const std::string& extra = "",
                           const char* name = "board", const std::string& pci_part = "XC4010E") {
        std::string text = "user-part XC4028EX\npci-part " + pci_part + "\ninfo-block";
        char byte[4];
        for (unsigned char b : block) {
            snprintf(byte, sizeof byte, " %02x", b);
            text += byte;
        }
        text += "\nfirmware-version " + std::to_string(block[2]) + "\nrevision " +
                std::to_string(block[3]) + "\n" + extra;
        return dir_.write(name, text);
    }
    // The default image: plain block for board V2R1 (bytes 3, 1), firmware 1.12.
    static FwImageOptions options() {
        FwImageOptions options;
        options.board[0] = 3;
        options.board[1] = 1;
        options.version[0] = 1;
        options.version[1] = 12;
        return options;
    }
    std::string make_image(FwImageOptions options, const char* part_name = "XC4010E") {
        const KivPart* part = kiv_part_by_name(part_name);
        options.rows = part->rows;
        options.columns = part->columns;
        options.bits = part->config_bits;
        return dir_.write("fw.rbt", rbt_text(build_fw_image(options), options.bits, part->name));
    }
    RunResult fwburn(std::vector<std::string> args) {
        args.insert(args.begin(), FWBURN_PATH);
        return run_program(args, dir_.path());
    }
    BoardState state(const std::string& path) {
        BoardConfig config = load_board(path.c_str());
        return {Block(config.info_block, config.info_block + 16), config.firmware_version,
                config.revision, config.pci_config_ok};
    }
    Block prom_block(const std::string& path) {
        BoardConfig config = load_board(path.c_str());
        return Block(config.prom_block, config.prom_block + 16);
    }
    // A plain runtime's window file: the block, byte k at k * 0x40, and
    // `fill` elsewhere.
    std::string make_window(const Block& block, char fill = '\0') {
        std::string text(0x40000, fill);
        for (int k = 0; k < 16; k++) text[k * 0x40] = static_cast<char>(block[k]);
        return dir_.write("window", text);
    }
    TempDir dir_;
};

TEST_F(Fwburn, UpdatesEveryChangeOverClassPlainAndPermuted) {
    // Each class once with each layout would double a slow test; the
    // layouts alternate instead.
    struct Case {
        const char* what;
        Block current;
        bool permuted;
    } cases[] = {
        {"class 0, firmware 0.0, plain", block_of(3, 1, 0, 0), false},
        {"class 0, firmware 1.5, permuted", block_of(3, 1, 1, 5), true},
        {"class 1, firmware 1.6, plain", block_of(3, 1, 1, 6), false},
        {"class 1, firmware 1.7, permuted", block_of(3, 1, 1, 7), true},
        {"class 2, firmware 1.10, permuted", block_of(3, 1, 1, 10), true},
        {"class 2, firmware 2.0, plain", block_of(3, 1, 2, 0), false},
    };
    for (const Case& c : cases) {
        FwImageOptions image = options();
        image.permuted = c.permuted;
        image.x = c.permuted ? 17 : 0;
        image.y = c.permuted ? 12 : 16;  // 16: the last four rows
        const uint16_t wiring[8] = {0x3210, 0, 0x0010, 0x1200, 0x2110, 0x0100, 0x3000, 0x1010};
        for (int b = 0; b < 8; b++) image.wiring[b] = wiring[b];
        std::string board = make_board(c.current);
        RunResult r = fwburn({"-dev", board, make_image(image)});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, started + closing) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(state(board), (BoardState{updated(c.current, 1, 12), 1, 12, true})) << c.what;
    }
}

TEST_F(Fwburn, UpdatedBoardTakesTheNextUpdate) {
    Block current = block_of(3, 1, 1, 6, 0xcafe0001);
    std::string board = make_board(current);
    FwImageOptions image = options();
    ASSERT_EQ(fwburn({"-dev", board, make_image(image)}).status, 0);
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, true}));
    // Now a class 2 board; the next image is permuted.
    image.permuted = true;
    image.version[1] = 13;
    image.x = 11;
    image.y = 3;
    RunResult r = fwburn({"-dev", board, make_image(image)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 13), 1, 13, true}));
}

TEST_F(Fwburn, ShortLengthCountIsRaised) {
    FwImageOptions image = options();
    image.length_count = 0x1000;
    Block current = block_of(3, 1, 1, 10);
    std::string board = make_board(current);
    RunResult r = fwburn({"-dev", board, make_image(image)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, true}));
}

TEST_F(Fwburn, BoardWithoutSerialNumberIsWarnedAndUpdated) {
    Block current = block_of(3, 1, 1, 10, 0);
    std::string board = make_board(current);
    RunResult r = fwburn({"-dev", board, make_image(options())});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, serial_warning + started + closing);
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, true}));
}

TEST_F(Fwburn, LastDeviceNameWins) {
    Block current = block_of(3, 1, 1, 10);
    std::string board = make_board(current);
    RunResult r =
        fwburn({"-dev", "no-such.board", "-verbose", "-dev", board, make_image(options())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out, "");
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, true}));
}

TEST_F(Fwburn, RefusalsLeaveTheBoardUntouched) {
    Block bad_crc = block_of(3, 1, 1, 10);
    bad_crc[15] ^= 1;
    struct Case {
        const char* what;
        Block current;
        FwImageOptions image;
        const char* part;
        std::string err;
    } cases[] = {
        {"no block", block_of(3, 1, 1, 10), options(), "XC4010E",
         "patch_info: info reg search failed!\n"},
        {"bad check byte", block_of(3, 1, 1, 10), options(), "XC4010E",
         "patch_info: info reg search failed!\n"},
        {"two blocks", block_of(3, 1, 1, 10), options(), "XC4010E",
         "patch_info: matched twice at (1,2) and (4,5)!\n"},
        {"old board", block_of(2, 1, 1, 7), options(), "XC4010E", serial_warning},
        {"bad current CRC", bad_crc, options(), "XC4010E", "Current rom has bad CRC!\n"},
        {"incompatible", block_of(3, 2, 1, 10), options(), "XC4010E",
         "Target board V2R2 is not compatible with new firmware V2R1\n"},
        {"bad check fields", block_of(3, 1, 1, 10), options(), "XC4010E",
         "Incoming bitstream CRC is invalid\n"},
        {"oversize", block_of(3, 1, 1, 10), options(), "XC4085XLA",
         "fw.rbt holds 1924984 configuration bits, more than the 1048576 the SRAM can take\n"},
        // Refused before the SRAM is written, not by the board at the
        // change-over.
        {"another part", block_of(3, 1, 1, 10), options(), "XC4020E",
         "Target board part XC4010E is not compatible with new firmware part XC4020E\n"},
    };
    cases[0].image.block = false;
    cases[1].image.bad_check = true;
    cases[2].image.x = 1;
    cases[2].image.y = 2;
    cases[2].image.second = true;
    cases[2].image.second_x = 4;
    cases[2].image.second_y = 5;
    cases[6].image.bad_frames = true;
    for (const Case& c : cases) {
        std::string board = make_board(c.current);
        std::string before = read_file(board);
        make_image(c.image, c.part);
        RunResult r = fwburn({"-dev", board, "fw.rbt"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err + aborted) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(read_file(board), before) << c.what;
    }
}

TEST_F(Fwburn, FailuresAfterTheSramWrite) {
    Block current = block_of(3, 1, 1, 10);
    struct Case {
        const char* what;
        Block current;
        std::string extra;
        const char* part;  // of the board's PCI interface and of the image
        std::string err;
        BoardState after;
        long length_count;
    } cases[] = {
        {"security bit does not stick",
         current,
         "security-bit-sticks no\n",
         "XC4010E",
         "Unable to enable security bit.  Access denied\n",
         {current, 1, 10, true},
         -1},
        {"driver refuses",
         current,
         "driver-restores-pci no\n",
         "XC4010E",
         "ERROR: the driver is not capable of restoring the PCI configuration space.\n"
         "Please update your driver.\n",
         {updated(current, 1, 12), 1, 12, false},
         -1},
        {"firmware version above 2",
         block_of(3, 1, 3, 0),
         "",
         "XC4010E",
         "Board firmware version > 2.  Not supported by this version of the software.\n",
         {block_of(3, 1, 3, 0), 3, 0, true},
         -1},
    };
    for (const Case& c : cases) {
        std::string board = make_board(c.current, c.extra, "board", c.part);
        FwImageOptions image = options();
        image.length_count = c.length_count;
        RunResult r = fwburn({"-dev", board, make_image(image, c.part)});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, started + c.err) << c.what;
        EXPECT_EQ(state(board), c.after) << c.what;
    }
}

// fwburn raises a short length count to 0x80000 only, fewer than the 668176
// bits of an XC4028EX, whose PCI interface would reject the image at the
// change-over and restart with its old firmware. With the version the board
// already runs, the board would then look updated; the image is refused
// before the board is written, whatever its version.
TEST_F(Fwburn, LengthCountBelowTheImageIsRefusedBeforeTheSramWrite) {
    Block current = block_of(3, 1, 1, 10);
    const int versions[][2] = {{1, 12}, {1, 10}};
    for (const auto& version : versions) {
        std::string board = make_board(current, "", "board", "XC4028EX");
        std::string before = read_file(board);
        FwImageOptions image = options();
        image.version[0] = version[0];
        image.version[1] = version[1];
        image.length_count = 100;
        make_image(image, "XC4028EX");
        RunResult r = fwburn({"-dev", board, "fw.rbt"});
        EXPECT_EQ(r.status, 1) << version[1];
        EXPECT_EQ(r.err,
                  "fw.rbt has a length count of 524288, below its 668176 configuration bits: the "
                  "board would reject it\n" +
                      aborted)
            << version[1];
        EXPECT_EQ(read_file(board), before) << version[1];
    }
}

// A board file that cannot be replaced when the board changes: the run stops
// with the system's reason, the file keeps its old text, and no temporary
// file is left beside it.
TEST_F(Fwburn, ABoardFileThatCannotBeSavedStaysAsItWas) {
    const std::string windows = windows_build_dir();
    struct Case {
        const char* what;
        bool held;  // another program holds the file open, sharing it for reading only
        std::string name;
    } cases[] = {
        {"held open by another program", true, "held.board"},
        // The name leaves no room for a temporary name beside it within the
        // 255 characters of a file name.
        {"temporary file cannot be made", false, std::string(240, 'b') + ".board"},
    };
    for (const Case& c : cases) {
        // Only Windows refuses to replace a file that is open.
        if (c.held && windows.empty()) continue;
        TempDir dir;
        std::string board = dir.write(c.name, read_file(make_board(block_of(3, 1, 1, 10))));
        std::string before = read_file(board);
        std::vector<std::string> argv = {FWBURN_PATH, "-dev", board, make_image(options())};
        if (c.held) argv.insert(argv.begin(), {windows + "/test-helpers/hold_file.exe", board});
        RunResult r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string head = started + "kivrt: cannot save board file " + board + ": ";
        ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << c.what << "\n" << r.err;
        // The reason: one line, the system's text, not that of "no error".
        std::string reason = r.err.substr(head.size());
        EXPECT_GT(reason.size(), 1u) << c.what;
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << c.what << ": " << reason;
        EXPECT_EQ(reason.find("Success"), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(read_file(board), before) << c.what;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.name}) << c.what;
    }
}

// A runtime without the simulator's accessors (the maker's, here the plain
// runtime of tests/helpers): fwburn, built from a configuration folder (here
// the stand-ins' own), drives the registers as plain memory of the window
// and asks the system's driver call, which refuses the record's
// handle. The window file holds the board's information block, byte k at
// k * 0x40, and zeros elsewhere; the record has the block's firmware 1.10
// (class 2).
TEST_F(Fwburn, RuntimeWithoutTheSimulatorsAccessors) {
    Block current = block_of(3, 1, 1, 10);
    std::string window_text(0x40000, '\0');
    for (int k = 0; k < 16; k++) window_text[k * 0x40] = static_cast<char>(current[k]);
    std::string window = dir_.write("window", window_text);
    RunResult r = run_with_plain_runtime(FWBURN_ANY_RUNTIME_PATH,
                                         {"-dev", window, make_image(options())}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, started +
                         "ERROR: the driver is not capable of restoring the PCI configuration "
                         "space.\nPlease update your driver.\n");
    EXPECT_EQ(r.out, "");
    // What the sequence wrote last: the serial register's closing half
    // clock, the security bit, and the control register's bit 7.
    std::string after = read_file(window);
    auto reg = [&after](uint32_t offset) { return window_register(after, offset); };
    EXPECT_EQ(reg(0x10), 3u);
    EXPECT_EQ(reg(0x10008), 0x100u);
    EXPECT_EQ(reg(0x08), 0x80u);
    // Nor did it write the triggers of the other classes.
    EXPECT_EQ(reg(0x30), 0u);
    EXPECT_EQ(reg(0x38), 0u);
}

// The default build carries the simulator's stand-in configurations, which a
// real board cannot load: with a runtime that is not the simulator it says
// so and stops before it opens the board (which would make the window file
// the window's size) or reads the image.
TEST_F(Fwburn, StandInsRefuseARuntimeThatIsNotTheSimulator) {
    std::string window = dir_.write("window", "no board opened");
    RunResult r = run_with_plain_runtime(FWBURN_PATH, {"-dev", window, "missing.rbt"}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "fwburn: this build carries the board simulator's stand-in configurations, and "
              "the loaded KivRT is not the simulator: the stand-ins run only on the simulator and "
              "would not configure a real board's FPGAs\n"
              "fwburn: build the programs with the board's configurations "
              "(BOARD_CONFIGURATIONS, see the README)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(window), "no board opened");
}

TEST_F(Fwburn, BadCommandLinesPrintTheUsage) {
    std::string board = make_board(block_of(3, 1, 1, 10));
    std::string before = read_file(board);
    make_image(options());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"fw.rbt", "-verbose"},
        {"-dev", "board"},
        {"-Verbose", "fw.rbt"},
        {"-verbose=1", "fw.rbt"},
        {"-dev", "board", "fw.rbt", "fw.rbt"},
        {"-dev", "board", "-v", "fw.rbt"},
    };
    for (const auto& args : cases) {
        RunResult r = fwburn(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        EXPECT_EQ(r.err, usage) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(board), before);
}

TEST_F(Fwburn, UnreadableImagesStopBeforeTheBoardIsTouched) {
    std::string board = make_board(block_of(3, 1, 1, 10));
    std::string before = read_file(board);
    std::string good = rbt_text(build_fw_image([] {
                                    FwImageOptions s = options();
                                    s.rows = s.columns = 20;
                                    s.bits = 178136;
                                    return s;
                                }()),
                                178136, "XC4010E");
    std::string header_end = "Bits:\t178136\n";
    size_t bits_at = good.find(header_end) + header_end.size();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string text;  // written to "in.rbt" unless empty
        std::string err;
    } cases[] = {
        {"single argument is the file",
         {"-verbose"},
         "",
         "kivrt: raw-bits file -verbose: cannot open: No such file or directory\n"},
        {"single -dev is the file",
         {"-dev"},
         "",
         "kivrt: raw-bits file -dev: cannot open: No such file or directory\n"},
        {"bad bit line",
         {"-dev", board, "in.rbt"},
         good.substr(0, bits_at) + "0101x\n",
         "kivrt: raw-bits file in.rbt, line 7: a bit line may hold only '0' and '1'\n"},
        {"unknown part",
         {"-dev", board, "in.rbt"},
         "Part: XC9999\nBits: 10\n0101010101\n",
         "kivrt: raw-bits file in.rbt, line 1: unknown part 'XC9999'\n"},
        {"bit count of another part",
         {"-dev", board, "in.rbt"},
         "Part: 4010epc84\nBits: 10\n0101010101\n",
         "kivrt: raw-bits file in.rbt: the XC4010E has 178136 configuration bits, not 10\n"},
        {"bits missing",
         {"-dev", board, "in.rbt"},
         good.substr(0, good.size() - 10),
         "kivrt: raw-bits file in.rbt: holds 178127 bits, not the 178136 declared\n"},
        {"empty file",
         {"-dev", board, "in.rbt"},
         "\n",
         "kivrt: raw-bits file in.rbt: no 'Part:' line names the part\n"},
    };
    for (const Case& c : cases) {
        if (!c.text.empty()) dir_.write("in.rbt", c.text);
        RunResult r = fwburn(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(read_file(board), before) << c.what;
    }
}

TEST_F(Fwburn, VerboseDumpsOfAPlainMatch) {
    FwImageOptions image = options();
    image.x = 3;
    image.y = 4;
    Block current = block_of(3, 1, 1, 10);
    std::string board = make_board(current);
    RunResult r = fwburn({"-dev", board, "-verbose", make_image(image)});
    ASSERT_EQ(r.status, 0) << r.err;

    Block found = block_of(3, 1, 1, 12, 0);
    for (int j = 4; j < 11; j++) found[j] = 0;
    found = with_check_byte(found);
    Block fresh = updated(current, 1, 12);
    uint16_t plane[8] = {};
    for (int b = 0; b < 8; b++)
        for (int j = 0; j < 16; j++) plane[b] |= ((fresh[j] >> b) & 1) << j;

    std::vector<std::string> expected = {"matched rom at (3,4)"};
    std::string line = "replace";
    char text[80];
    for (unsigned char byte : found) {
        snprintf(text, sizeof text, " %2x", byte);
        line += text;
    }
    expected.push_back(line);
    line = "with   ";
    for (unsigned char byte : fresh) {
        snprintf(text, sizeof text, " %2x", byte);
        line += text;
    }
    expected.push_back(line);
    for (int b = 0; b < 8; b++) {
        snprintf(text, sizeof text, "new lut %d %04x (*) 0000 -> %04x", b, plane[b], plane[b]);
        expected.push_back(text);
    }
    for (int m = 0; m < 8; m++) {
        snprintf(text, sizeof text, "patching 3.%d.%c -> %04x", 4 + m / 2, m % 2 ? 'G' : 'F',
                 plane[7 - m]);
        expected.push_back(text);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    EXPECT_EQ(start, r.out.size()) << "unterminated last line";
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    EXPECT_EQ(r.err, started + closing);
}

TEST_F(Fwburn, KivboardRefusesAPciPartTheSramCannotHold) {
    RunResult r =
        run_program({KIVBOARD_PATH, "create", "big.board", "-pci-part", "XC4085XLA"}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.rfind("kivboard: part 'XC4085XLA' does not fit the board's SRAM as a PCI interface\n",
                    0),
        0u)
        << r.err;
    EXPECT_FALSE(file_exists(dir_.path() + "/big.board"));
}

TEST_F(Fwburn, KivboardCreatesAndShowsTheUpdatedBoard) {
    RunResult created = run_program({KIVBOARD_PATH, "create", "made.board", "-board", "2", "1",
                                     "-fw", "1", "7", "-serial", "c0ffee"},
                                    dir_.path());
    ASSERT_EQ(created.status, 0) << created.err;
    RunResult r = fwburn({"-dev", "made.board", make_image(options())});
    EXPECT_EQ(r.status, 0) << r.err;
    RunResult shown = run_program({KIVBOARD_PATH, "show", "made.board"}, dir_.path());
    Block expected = block_of(3, 1, 1, 7, 0xc0ffee);
    expected[8] = expected[9] = expected[10] = 0;  // kivboard leaves the board data 0
    Block prom = updated(expected, 1, 7);          // the update leaves the serial PROM as it was
    expected = updated(expected, 1, 12);
    auto text_of = [](const Block& block) {
        std::string text;
        char byte[4];
        for (unsigned char b : block) {
            snprintf(byte, sizeof byte, " %02x", b);
            text += byte;
        }
        return text;
    };
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out,
              "board file:        made.board\n"
              "user FPGAs:        XC4028EX\n"
              "PCI interface:     XC4010E\n"
              "information block:" +
                  text_of(expected) +
                  " (check byte right)\n"
                  "board:             V2R1, serial number 00c0ffee\n"
                  "firmware:          1.12\n"
                  "serial PROM block:" +
                  text_of(prom) +
                  " (check byte right)\n"
                  "PROM firmware:     1.7\n"
                  "board record:      firmware version 1, revision 12, change-over class 2\n"
                  "security bit:      sticks\n"
                  "driver:            restores the PCI configuration space\n"
                  "PCI configuration: ok\n");
}

// A board whose window reads all ones (its PCI configuration space lost) is
// not a board with a bad check byte: the run says so and writes nothing,
// with the simulator and with a runtime that is not the simulator.
TEST_F(Fwburn, ABoardThatDoesNotRespondIsNotWritten) {
    Block current = block_of(3, 1, 1, 10);
    std::string image = make_image(options());
    {
        std::string board = make_board(current, "pci-config lost\n");
        std::string before = read_file(board);
        RunResult r = fwburn({"-dev", board, image});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, not_responding);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(board), before);
    }
    {
        std::string window = make_window(Block(16, 0xff), '\xff');
        std::string before = read_file(window);
        RunResult r =
            run_with_plain_runtime(FWBURN_ANY_RUNTIME_PATH, {"-dev", window, image}, dir_.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, not_responding);
        EXPECT_EQ(read_file(window), before);
    }
}

// A run whose driver cannot restore the PCI configuration space leaves the
// board not responding; switching it off and on brings back the firmware of
// its serial PROM (which fwburn never rewrites) with a PCI configuration.
// A board file from before the PROM's field has the running firmware in its
// PROM, and the first save records that.
TEST_F(Fwburn, PowerCycleBringsBackThePromsFirmware) {
    Block current = block_of(3, 1, 1, 7, 0xc0ffee);
    current[8] = current[9] = current[10] = 0;  // kivboard leaves the board data 0
    current[15] = static_cast<unsigned char>(BrondelRomCRC(15, current.data()));
    struct Case {
        const char* what;
        bool kivboard;  // made by kivboard, else an old file without the PROM's field
    } cases[] = {{"made by kivboard", true}, {"without the PROM's field", false}};
    std::string image = make_image(options());
    for (const Case& c : cases) {
        std::string board = "b.board";
        if (c.kivboard) {
            RunResult made = run_program({KIVBOARD_PATH, "create", board, "-fw", "1", "7",
                                          "-serial", "c0ffee", "-old-driver"},
                                         dir_.path());
            ASSERT_EQ(made.status, 0) << made.err;
        } else {
            make_board(current, "driver-restores-pci no\n", "b.board");
        }
        board = dir_.file(board);
        RunResult r = fwburn({"-dev", board, image});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, false})) << c.what;
        EXPECT_EQ(prom_block(board), current) << c.what;

        std::string lost = read_file(board);
        r = fwburn({"-dev", board, image});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, not_responding) << c.what;
        EXPECT_EQ(read_file(board), lost) << c.what;

        r = run_program({KIVBOARD_PATH, "power-cycle", board}, dir_.path());
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        EXPECT_EQ(state(board), (BoardState{current, 1, 7, true})) << c.what;
        EXPECT_EQ(prom_block(board), current) << c.what;
    }
}

// A firmware above version 2 answers to no change-over that fwburn knows:
// the update warns before it writes the board, and goes on.
TEST_F(Fwburn, WarnsBeforeInstallingAFirmwareItCannotUpdateFrom) {
    const int versions[][2] = {{3, 0}, {2, 9}};
    for (const auto& version : versions) {
        Block current = block_of(3, 1, 1, 10);
        std::string board = make_board(current);
        FwImageOptions image = options();
        image.version[0] = version[0];
        image.version[1] = version[1];
        RunResult r = fwburn({"-dev", board, make_image(image)});
        EXPECT_EQ(r.status, 0) << version[0] << "\n" << r.err;
        EXPECT_EQ(r.err, (version[0] > 2 ? "Warning: the new firmware 3.0 has a version above 2, "
                                           "from which this version of the software cannot "
                                           "update the board\n"
                                         : "") +
                             started + closing)
            << version[0];
        EXPECT_EQ(state(board), (BoardState{updated(current, version[0], version[1]), version[0],
                                            version[1], true}))
            << version[0];
    }
}

// After the change-over the board shows only its block: with the version
// the board already ran, it is the same whether the board took the image or
// kept its old firmware, and the run says so. With a runtime that cannot
// tell the board's part (the plain runtime with a driver), an image of
// another part is written, and the board, which keeps its old firmware,
// shows the block it had.
TEST_F(Fwburn, ABlockThatStaysTheSameCannotTellWhetherTheImageWasTaken) {
    const std::string same =
        "Warning: the board shows the firmware version it had, 1.10: its information block "
        "cannot tell whether the new image was taken\n";
    Block current = block_of(3, 1, 1, 10);
    struct Case {
        const char* what;
        bool simulator;
        int minor;  // of the image's firmware 1.minor
        int status;
        std::string err;
    } cases[] = {
        {"simulator, same version", true, 10, 0, started + same + closing},
        {"another part, same version", false, 10, 0, started + same + closing},
        {"another part, another version", false, 12, 1,
         started + "ERROR: the board does not show the new firmware 1.12: its information block "
                   "reports firmware 1.10\n"},
    };
    for (const Case& c : cases) {
        FwImageOptions image = options();
        image.version[1] = c.minor;
        RunResult r;
        if (c.simulator) {
            std::string board = make_board(current);
            r = fwburn({"-dev", board, make_image(image)});
            EXPECT_EQ(state(board), (BoardState{current, 1, 10, true})) << c.what;
        } else {
            std::string window = make_window(current);
            r = run_with_plain_runtime(FWBURN_ANY_RUNTIME_PATH,
                                       {"-dev", window, make_image(image, "XC4020E")}, dir_.path(),
                                       true);
        }
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// Runs fwburn with its standard error on a terminal; `seen` gets what the
// terminal showed. False when the system has no pseudo-terminals.
bool run_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                     std::string& seen) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        dup2(slave, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        std::vector<std::string> command = launch_command(args);
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    int status;
    waitpid(child, &status, 0);
    close(master);
    return true;
}

TEST_F(Fwburn, ShowsProgressOnlyOnATerminal) {
    std::string board = make_board(block_of(3, 1, 1, 10));
    std::string image = make_image(options());
    std::string seen;
    if (!run_on_terminal({FWBURN_PATH, "-dev", board, image}, dir_.path(), seen))
        GTEST_SKIP() << "no pty";
    EXPECT_EQ(seen.substr(0, 20), "Starting SRAM write\n");
    EXPECT_NE(seen.find("\rSRAM write  50%"), std::string::npos) << seen.substr(0, 200);
    EXPECT_NE(seen.find("\rSRAM write 100%\nStarting config\n"), std::string::npos);
    EXPECT_EQ(seen.substr(seen.size() - closing.size()), closing);
}

// The window path against the board model: fwburn with the trapping runtime
// of tests/helpers, which has only the interface's operations and serves
// every access of its window from the simulator's board. On Windows the
// runtime's stand-in driver answers as the simulator's does, and the update
// leaves the board file the simulator path leaves; other systems have no
// driver, so the update ends as the simulator's does with a driver that
// cannot restore the PCI configuration: with the driver's error and the
// configuration lost.
TEST_F(Fwburn, WindowPathAgainstTheBoardModel) {
    const bool driver = !windows_build_dir().empty();
    Block current = block_of(3, 1, 1, 10);
    std::string image = make_image(options());
    std::string board = make_board(current, "", "trap.board");
    std::string simulated =
        make_board(current, driver ? "" : "driver-restores-pci no\n", "simulated.board");
    TrapCounts counts;
    RunResult r = run_with_trap_runtime(FWBURN_ANY_RUNTIME_PATH, {"-dev", board, image},
                                        dir_.path(), &counts);
    RunResult s = fwburn({"-dev", simulated, image});
    EXPECT_EQ(s.status, driver ? 0 : 1) << s.err;
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(state(board), (BoardState{updated(current, 1, 12), 1, 12, driver}));
    EXPECT_EQ(state(board), state(simulated));
    EXPECT_EQ(prom_block(board), prom_block(simulated));
    if (driver) {
        EXPECT_EQ(read_file(board), read_file(simulated));
    }
    // The block read byte by byte, the SRAM written word by word, through
    // the window.
    EXPECT_GT(counts.byte_reads, 0);
    EXPECT_GT(counts.writes, 0);
}

// The same on every change-over class, plain and permuted, on Windows (the
// x86 build is the one for the board). An update takes seconds through the
// trap (its millions of window writes each a fault), so each class is a
// test of its own.
class FwburnWindowPath : public Fwburn, public testing::WithParamInterface<int> {};

TEST_P(FwburnWindowPath, UpdatesAsOnTheSimulator) {
    if (windows_build_dir().empty())
        GTEST_SKIP() << "no driver on this system: Fwburn.WindowPathAgainstTheBoardModel";
    const struct Class {
        const char* what;
        Block current;
        bool permuted;
    } classes[] = {
        {"class 0, firmware 0.0, plain", block_of(3, 1, 0, 0), false},
        {"class 1, firmware 1.7, permuted", block_of(3, 1, 1, 7), true},
        {"class 2, firmware 2.0, plain", block_of(3, 1, 2, 0), false},
    };
    const Class& c = classes[GetParam()];
    SCOPED_TRACE(c.what);
    FwImageOptions options = Fwburn::options();
    options.permuted = c.permuted;
    options.x = c.permuted ? 17 : 0;
    options.y = c.permuted ? 12 : 16;
    const uint16_t wiring[8] = {0x3210, 0, 0x0010, 0x1200, 0x2110, 0x0100, 0x3000, 0x1010};
    for (int b = 0; b < 8; b++) options.wiring[b] = wiring[b];
    std::string image = make_image(options);
    std::string board = make_board(c.current, "", "trap.board");
    std::string simulated = make_board(c.current, "", "simulated.board");
    RunResult s = fwburn({"-dev", simulated, image});
    RunResult r =
        run_with_trap_runtime(FWBURN_ANY_RUNTIME_PATH, {"-dev", board, image}, dir_.path());
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(read_file(board), read_file(simulated));
    EXPECT_EQ(state(board), (BoardState{updated(c.current, 1, 12), 1, 12, true}));
}

INSTANTIATE_TEST_SUITE_P(ChangeOverClasses, FwburnWindowPath, testing::Values(0, 1, 2));

// What fwburn refuses, through the window path as through the simulator's
// accessors: the same messages and status, and the board file as it was.
// (An image of another part is not refused there: a runtime that is not the
// simulator cannot name the board's part.)
TEST_F(Fwburn, WindowPathRefusalsWriteNothing) {
    Block bad_crc = block_of(3, 1, 1, 10);
    bad_crc[15] ^= 1;
    struct Case {
        const char* what;
        Block current;
        FwImageOptions image;
        const char* part;        // of the image
        std::string board_part;  // the board's PCI interface
        std::string extra;       // of the board file
    } cases[] = {
        {"no block", block_of(3, 1, 1, 10), options(), "XC4010E", "XC4010E", ""},
        {"bad check byte", block_of(3, 1, 1, 10), options(), "XC4010E", "XC4010E", ""},
        {"old board", block_of(2, 1, 1, 7), options(), "XC4010E", "XC4010E", ""},
        {"bad current CRC", bad_crc, options(), "XC4010E", "XC4010E", ""},
        {"incompatible", block_of(3, 2, 1, 10), options(), "XC4010E", "XC4010E", ""},
        {"bad check fields", block_of(3, 1, 1, 10), options(), "XC4010E", "XC4010E", ""},
        {"oversize", block_of(3, 1, 1, 10), options(), "XC4085XLA", "XC4010E", ""},
        {"length count below the image", block_of(3, 1, 1, 10), options(), "XC4028EX", "XC4028EX",
         ""},
        {"board does not respond", block_of(3, 1, 1, 10), options(), "XC4010E", "XC4010E",
         "pci-config lost\n"},
    };
    cases[0].image.block = false;
    cases[1].image.bad_check = true;
    cases[5].image.bad_frames = true;
    cases[7].image.length_count = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_image(c.image, c.part);
        std::string board = make_board(c.current, c.extra, "trap.board", c.board_part);
        std::string simulated = make_board(c.current, c.extra, "simulated.board", c.board_part);
        std::string before = read_file(board);
        RunResult s = fwburn({"-dev", simulated, "fw.rbt"});
        RunResult r =
            run_with_trap_runtime(FWBURN_ANY_RUNTIME_PATH, {"-dev", board, "fw.rbt"}, dir_.path());
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.out, s.out);
        EXPECT_EQ(r.err, s.err);
        EXPECT_EQ(read_file(board), before);
        EXPECT_EQ(read_file(simulated), before);
    }
}

}  // namespace
