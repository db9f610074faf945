// Board files: what is read, every kind of fault reported to the caller in
// a message that names the file and the problem (and ending the process
// with that message through load_board), and saving the fields that a board
// changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "board_file.h"
#include "firmware.h"
#include "subprocess.h"

namespace {

const std::string required =
    "user-part XC4044XLA\n"
    "pci-part xc4010e\n"
    "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
    "firmware-version 1\n"
    "revision -9\n";

// The values sit at the ends of their ranges where they can: chip 31, column 8191, a weak cell's
// time of 0, and a weak column whose least and greatest times are both 3. The comment line, the
// blank line and the comment after the seed must be passed over without a fault.
TEST(BoardFileTest, ReadsEveryField) {
    TempDir dir;
    std::string path =
        dir.write("full.board", "# a board\n\n" + required +
                                    "dram-seed 18446744073709551615  # largest seed\n"
                                    "dram-tail 2.5e-7 2\n"
                                    "dram-hold 60000\n"
                                    "dram-spread 0.5\n"
                                    "temperature -12.5\n"
                                    "dram-polarity low\n"
                                    "weak-row 31 2047 0.5 20\n"
                                    "weak-column 0 7 3 3\n"
                                    "weak-cell 3 7 2047 8191 0\n"
                                    "weak-cell 0 0 0 0 1e9\n"
                                    "security-bit-sticks no\n"
                                    "driver-restores-pci no\n"
                                    "pci-config lost\n"
                                    "prom-block 03 01 01 06 00 01 23 45 42 52 4e 00 00 00 00 c4\n");
    BoardConfig board = load_board(path.c_str());
    EXPECT_EQ(board.path, path);
    EXPECT_STREQ(board.user_part->name, "XC4044XLA");
    // The file says xc4010e in small letters. The name checked is that of the part found, so the
    // lookup takes no notice of case.
    EXPECT_STREQ(board.pci_part->name, "XC4010E");
    EXPECT_EQ(board.info_block[0], 0x03);
    EXPECT_EQ(board.info_block[10], 0x4e);
    EXPECT_EQ(board.info_block[15], 0xa3);
    EXPECT_EQ(board.firmware_version, 1);
    EXPECT_EQ(board.revision, -9);
    // This seed is 2^64 - 1, the largest 64-bit value. A double has 53 bits of precision and would
    // round it to 2^64, so the exact comparison shows that the seed is read as a whole number.
    EXPECT_EQ(board.dram.seed, 18446744073709551615ull);
    EXPECT_DOUBLE_EQ(board.dram.tail_fraction, 2.5e-7);
    EXPECT_DOUBLE_EQ(board.dram.tail_exponent, 2);
    EXPECT_DOUBLE_EQ(board.dram.hold_ms, 60000);
    EXPECT_DOUBLE_EQ(board.dram.spread, 0.5);
    EXPECT_DOUBLE_EQ(board.dram.temperature, -12.5);
    EXPECT_EQ(board.dram.polarity, Polarity::LOW);
    ASSERT_EQ(board.dram.weak_rows.size(), 1u);
    EXPECT_EQ(board.dram.weak_rows[0].chip, 31);
    EXPECT_EQ(board.dram.weak_rows[0].index, 2047);
    EXPECT_DOUBLE_EQ(board.dram.weak_rows[0].min_ms, 0.5);
    ASSERT_EQ(board.dram.weak_columns.size(), 1u);
    EXPECT_EQ(board.dram.weak_columns[0].index, 7);
    ASSERT_EQ(board.dram.weak_cells.size(), 2u);
    EXPECT_EQ(board.dram.weak_cells[0].column, 8191);
    EXPECT_FALSE(board.security_bit_sticks);
    EXPECT_FALSE(board.driver_restores_pci);
    // The file's words are "lost" and "ok", while the board holds a bool: "lost" is read as false.
    EXPECT_FALSE(board.pci_config_ok);
    EXPECT_EQ(board.prom_block[3], 0x06);
    EXPECT_EQ(board.prom_block[15], 0xc4);
}

TEST(BoardFileTest, DefaultsOfOptionalFields) {
    TempDir dir;
    // The path that write returns is a temporary string. It lives to the end of this full
    // expression, so the pointer from c_str stays valid for the whole of the load_board call but
    // must not be kept for later.
    BoardConfig board = load_board(dir.write("min.board", required).c_str());
    // The defaults are written out here as numbers, so a change of a default in the reader must be
    // made here too. The text gives none of these fields, and each check thus sees what the reader
    // fills in by itself.
    EXPECT_EQ(board.dram.seed, 1u);
    EXPECT_DOUBLE_EQ(board.dram.tail_fraction, 2e-5);
    EXPECT_DOUBLE_EQ(board.dram.tail_exponent, 1.5);
    EXPECT_DOUBLE_EQ(board.dram.hold_ms, 300000);
    EXPECT_DOUBLE_EQ(board.dram.spread, 1);
    EXPECT_DOUBLE_EQ(board.dram.temperature, 25);
    EXPECT_EQ(board.dram.polarity, Polarity::HIGH);
    EXPECT_TRUE(board.dram.weak_cells.empty());
    EXPECT_TRUE(board.security_bit_sticks);
    EXPECT_TRUE(board.driver_restores_pci);
    EXPECT_TRUE(board.pci_config_ok);
    // The serial PROM holds the running firmware.
    EXPECT_EQ(std::vector<unsigned char>(board.prom_block, board.prom_block + 16),
              std::vector<unsigned char>(board.info_block, board.info_block + 16));
}

// Switched off and on, the board runs the PROM's firmware, its record taken
// from that block (not kept from the record before), with a PCI
// configuration; the PROM keeps its block.
TEST(BoardFileTest, PowerCycleRunsThePromsFirmware) {
    // The PROM block differs from the required info block in its fourth byte (06, not 09) and its
    // last (c4, not a3), so the checks can tell which of the two blocks the board runs after the
    // power cycle.
    std::istringstream in(required +
                          "prom-block 03 01 01 06 00 01 23 45 42 52 4e 00 00 00 00 c4\n"
                          "pci-config lost\n");
    BoardConfig board;
    ASSERT_EQ(parse_board(in, "b", board), "");
    power_cycle(board);
    const std::vector<unsigned char> prom = {0x03, 0x01, 0x01, 0x06, 0x00, 0x01, 0x23, 0x45,
                                             0x42, 0x52, 0x4e, 0x00, 0x00, 0x00, 0x00, 0xc4};
    EXPECT_EQ(std::vector<unsigned char>(board.info_block, board.info_block + 16), prom);
    EXPECT_EQ(std::vector<unsigned char>(board.prom_block, board.prom_block + 16), prom);
    // Both the old record and the PROM's block give version 1, so this check alone would also pass
    // with the old record kept. The revision decides it: -9 before the power cycle, 6 from the
    // PROM's fourth byte after it.
    EXPECT_EQ(board.firmware_version, 1);
    EXPECT_EQ(board.revision, 6);
    EXPECT_TRUE(board.pci_config_ok);
}

TEST(BoardFileTest, BuiltInBoard) {
    // A null path selects the built-in board. It came from no file, so its path stays empty.
    BoardConfig board = load_board(nullptr);
    EXPECT_TRUE(board.path.empty());
    EXPECT_STREQ(board.user_part->name, "XC4028EX");
    EXPECT_EQ(board.firmware_version, 1);
    EXPECT_EQ(board.revision, 9);
    EXPECT_EQ(board.dram.weak_rows.size(), 2u);
    EXPECT_EQ(board.dram.weak_columns.size(), 2u);
    EXPECT_DOUBLE_EQ(board.dram.temperature, 25);
}

// One faulty text and the start of the message it must give. The message leaves out the part with
// the file's name, as the same text is read once from a file and once from a stream under another
// name.
struct Fault {
    const char* what;
    // A std::string and not a C string, as the UTF-16 texts hold zero bytes; those are built with
    // their length, 6, or they would end at the first zero.
    std::string text;
    const char* message;  // after "kivrt: board file <path>"
};

TEST(BoardFileTest, FaultsAreReportedNamingFileAndProblem) {
    // Many texts are a single bad line without the required fields. They must still report that
    // line, so a line's fault comes before the check for missing fields, which has no line to
    // name. In "weak-row 0 0 5 2" the least time, 5, becomes the lower bound of the greatest, and
    // 2 is the value refused. Some messages stop before the upper bound or before advice that
    // follows, which the comparison by prefix allows.
    const Fault faults[] = {
        {"unknown field", required + "colour green\n", ", line 6: unknown field 'colour'"},
        {"missing field", "user-part XC4010E\npci-part XC4010E\nfirmware-version 1\nrevision 1\n",
         ": missing field 'info-block'"},
        {"given twice", required + "revision 2\n", ", line 6: field 'revision' given twice"},
        {"unknown part", "user-part XC9999\n", ", line 1: unknown part 'XC9999'"},
        // The SRAM could not hold the image the PCI-interface FPGA loads from it.
        {"pci part beyond the sram", "pci-part XC4085XLA\n",
         ", line 1: pci-part XC4085XLA needs 1924984 configuration bits, more than the 1048576 bits of the board's SRAM"},
        {"too few values", required + "weak-cell 0 0 0 5\n",
         ", line 6: field 'weak-cell' takes 5 values, not 4"},
        {"too many values", "user-part XC4010E XC4020E\n",
         ", line 1: field 'user-part' takes 1 value, not 2"},
        {"short info block", "info-block 03 01\n",
         ", line 1: field 'info-block' takes 16 values, not 2"},
        {"bad info byte", "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 0g a3\n",
         ", line 1: info-block byte '0g' is not two hexadecimal digits"},
        {"bad PROM byte", "prom-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 0g a3\n",
         ", line 1: prom-block byte '0g' is not two hexadecimal digits"},
        {"short PROM block", "prom-block 03\n",
         ", line 1: field 'prom-block' takes 16 values, not 1"},
        {"PROM block twice",
         required + "prom-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n" +
             "prom-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n",
         ", line 7: field 'prom-block' given twice"},
        {"three-digit info byte", "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 000 a3\n",
         ", line 1: info-block byte '000' is not two hexadecimal digits"},
        {"version no number", "firmware-version one\n",
         ", line 1: firmware-version value 'one' is not a whole number"},
        {"revision beyond 32 bits", "revision 2147483648\n",
         ", line 1: revision value '2147483648' is not a whole number"},
        {"negative seed", "dram-seed -1\n", ", line 1: dram-seed '-1' is not a number"},
        {"tail fraction too large", "dram-tail 0.01 3\n",
         ", line 1: dram-tail value '0.01' is not a number from 0 to 0.001"},
        {"tail exponent zero", "dram-tail 1e-6 0\n",
         ", line 1: dram-tail value '0' is not a number from 1 to 10"},
        {"hold zero", "dram-hold 0\n",
         ", line 1: dram-hold value '0' is not a number from 1 to 1e+09"},
        {"spread zero", "dram-spread 0\n",
         ", line 1: dram-spread value '0' is not a number from 0.01 to 5"},
        {"too hot", "temperature 126\n",
         ", line 1: temperature value '126' is not a number from -40 to 125"},
        {"too cold", "temperature -41\n",
         ", line 1: temperature value '-41' is not a number from -40 to 125"},
        {"temperature with unit", "temperature 85C\n",
         ", line 1: temperature value '85C' is not a number"},
        {"temperature twice", required + "temperature 30\ntemperature 40\n",
         ", line 7: field 'temperature' given twice"},
        {"temperature without value", "temperature\n",
         ", line 1: field 'temperature' takes 1 value, not 0"},
        {"polarity", "dram-polarity both\n",
         ", line 1: dram-polarity value 'both' is not one of high, low, alternating"},
        {"weak row chip", "weak-row 32 0 1 2\n",
         ", line 1: weak-row value '32' is not a whole number from 0 to 31"},
        {"weak column index", "weak-column 0 2048 1 2\n",
         ", line 1: weak-column value '2048' is not a whole number from 0 to 2047"},
        {"weak row min above max", "weak-row 0 0 5 2\n",
         ", line 1: weak-row value '2' is not a number from 5 to"},
        {"weak cell column", "weak-cell 0 0 0 8192 5\n",
         ", line 1: weak-cell value '8192' is not a whole number from 0 to 8191"},
        {"weak cell chip", "weak-cell 0 8 0 0 5\n",
         ", line 1: weak-cell value '8' is not a whole number from 0 to 7"},
        {"weak cell negative time", "weak-cell 0 0 0 0 -1\n",
         ", line 1: weak-cell value '-1' is not a number from 0 to"},
        {"weak cell time text", "weak-cell 0 0 0 0 5ms\n",
         ", line 1: weak-cell value '5ms' is not a number"},
        {"yes or no", "security-bit-sticks maybe\n",
         ", line 1: security-bit-sticks value 'maybe' is not one of no, yes"},
        {"pci state", "pci-config gone\n",
         ", line 1: pci-config value 'gone' is not one of lost, ok"},
        // Notepad's "Unicode" and "Unicode big endian".
        {"UTF-16", std::string("\xff\xfeu\0s\0", 6),
         ": the file is UTF-16 text; save it as ANSI or UTF-8 (Notepad: Save As, Encoding)"},
        {"UTF-16 big endian", std::string("\xfe\xff\0u\0s", 6),
         ": the file is UTF-16 text; save it as ANSI or UTF-8"},
    };
    for (const Fault& f : faults) {
        // Adds the case's name to any failure in this pass of the loop; without it, the failures
        // of all the cases would point at the same few lines.
        SCOPED_TRACE(f.what);
        TempDir dir;
        std::string path = dir.write("bad.board", f.text);
        const std::string message = "kivrt: board file " + path + f.message;
        // The reader returns the fault; load_board prints it and exits.
        BoardConfig board;
        // A fault comes back as the returned text, and the process goes on; an empty string means
        // that the board was read.
        EXPECT_THAT(read_board(path.c_str(), board), testing::StartsWith(message));
        std::istringstream in(f.text);
        // The stream has no path, so the caller's name for it, "text", takes the path's place in
        // the message. The rest must be the same as for the file.
        EXPECT_THAT(parse_board(in, "text", board),
                    testing::StartsWith("kivrt: board file text" + std::string(f.message)));
        // load_board ends the process, so it runs in a child process here. The child's exit status
        // must be 1, and the message is looked for in what it wrote to standard error.
        EXPECT_EXIT(load_board(path.c_str()), testing::ExitedWithCode(1),
                    testing::HasSubstr(message));
    }
}

TEST(BoardFileTest, ReportsOneLineWithItsControlBytesShown) {
    std::istringstream in(required +
                          "col\x01"
                          "our green\r\n");
    BoardConfig board;
    // The single byte 01 in the field's name appears in the message as four printable characters,
    // a backslash and x01. The doubled backslash here is only C++ spelling for one.
    EXPECT_EQ(parse_board(in, "b", board),
              "kivrt: board file b, line 6: unknown field 'col\\x01our'");
    // The bytes 1b [ 2 J are a terminal's sequence to clear the screen. Printed raw, the message
    // would wipe the display instead of showing the bad value.
    std::istringstream value("temperature 2\x1b[2J5\n");
    EXPECT_EQ(parse_board(value, "b", board),
              "kivrt: board file b, line 1: temperature value '2\\x1b[2J5' is not a number from "
              "-40 to 125");
}

// Notepad's UTF-8 mark at the start is skipped; elsewhere it is text.
TEST(BoardFileTest, AUtf8MarkAtTheStartIsSkipped) {
    // The mark is a literal of its own because a \x escape takes in every hexadecimal digit after
    // it. Where the mark is joined to text in this file, the next letter is t or u, which ends the
    // escape; a letter from a to f would be swallowed by it.
    std::istringstream in("\xef\xbb\xbf" + required);
    BoardConfig board;
    EXPECT_EQ(parse_board(in, "b", board), "");
    EXPECT_STREQ(board.user_part->name, "XC4044XLA");
    std::istringstream later(required + "\xef\xbb\xbftemperature 30\n");
    EXPECT_EQ(parse_board(later, "b", board),
              "kivrt: board file b, line 6: unknown field '\xef\xbb\xbftemperature'");
}

TEST(BoardFileTest, ABoardThatReadsReportsNothing) {
    std::istringstream in(required);
    BoardConfig board;
    EXPECT_EQ(parse_board(in, "b", board), "");
    EXPECT_STREQ(board.user_part->name, "XC4044XLA");
    // Without a path there is no file that could fail to open: the built-in board is read, and the
    // result is empty as for any good board.
    EXPECT_EQ(read_board(nullptr, board), "");
}

TEST(BoardFileTest, MissingFileIsReported) {
    TempDir dir;
    std::string path = dir.file("none.board");
    // The fault lies in opening the file, so there is no line to name; the system's reason ends
    // the message.
    const std::string message =
        "kivrt: cannot open board file " + path + ": No such file or directory";
    BoardConfig board;
    // The returned message has no line end. The check of load_board below looks for one, as the
    // message is a line of its own on standard error.
    EXPECT_EQ(read_board(path.c_str(), board), message);
    EXPECT_EXIT(load_board(path.c_str()), testing::ExitedWithCode(1),
                testing::HasSubstr(message + "\n"));
}

TEST(BoardFileTest, SaveRewritesTheChangedFieldsAndKeepsTheRest) {
    TempDir dir;
    std::string path =
        dir.write("save.board",
                  "# my board\n"
                  "user-part XC4010E\n"
                  "pci-part XC4010E\n"
                  "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3   # old\n"
                  "firmware-version 1\n"
                  "revision 9\n"
                  "temperature 85  # a hot board\n"
                  "weak-cell 0 0 0 5 200\n");
    BoardConfig board = load_board(path.c_str());
    // The changes are made to the board in memory only; the file keeps its old text until
    // save_board. The block, the version and the revision are separate fields, and setting one
    // does not change the others, so each is set here.
    board.info_block[2] = 2;
    board.info_block[15] = 0x5c;
    board.firmware_version = 2;
    board.revision = 1;
    board.pci_config_ok = false;
    save_board(board);
    // A rewritten line loses its comment, as "# old" shows, while a line not rewritten keeps its
    // text, as the temperature's does. Fields that a save writes but the file lacks, here
    // prom-block and pci-config, are added at the end.
    EXPECT_EQ(read_file(path),
              "# my board\n"
              "user-part XC4010E\n"
              "pci-part XC4010E\n"
              "info-block 03 01 02 09 00 01 23 45 42 52 4e 00 00 00 00 5c\n"
              "firmware-version 2\n"
              "revision 1\n"
              "temperature 85  # a hot board\n"
              "weak-cell 0 0 0 5 200\n"
              "prom-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
              "pci-config lost\n");
    // Reading the saved file again shows that the reader accepts what the save wrote, the added
    // lines included, and that the fields it did not touch still have their values.
    BoardConfig again = load_board(path.c_str());
    EXPECT_EQ(again.firmware_version, 2);
    EXPECT_EQ(again.info_block[15], 0x5c);
    EXPECT_FALSE(again.pci_config_ok);
    EXPECT_EQ(again.dram.weak_cells.size(), 1u);
    EXPECT_DOUBLE_EQ(again.dram.temperature, 85);
    // The file had no PROM field: the first save records the firmware the
    // board ran when it was read, not the one it runs now.
    EXPECT_EQ(again.prom_block[2], 1);
    EXPECT_EQ(again.prom_block[15], 0xa3);
}

// A save keeps each line's end, LF or CRLF, on the lines it rewrites too,
// keeps a UTF-8 mark, and ends a last line that has no line end, and the
// lines it appends, with the line end of the first line.
TEST(BoardFileTest, SaveKeepsTheLineEndsAndTheMark) {
    TempDir dir;
    // The line ends are mixed on purpose: the first line has CRLF, the version's has LF, and the
    // last has none. The save must therefore take each line's own end, and can use the first
    // line's only where there is none to take.
    std::string path = dir.write("crlf.board",
                                 "\xef\xbb\xbfuser-part XC4010E\r\n"
                                 "pci-part XC4010E\r\n"
                                 "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\r\n"
                                 "firmware-version 1\n"
                                 "revision 9 # old\r\n"
                                 "temperature 30");
    BoardConfig board = load_board(path.c_str());
    board.revision = 10;
    save_board(board);
    // The pci-config line is added although the configuration is ok, so a save writes this field
    // whatever its value.
    EXPECT_EQ(read_file(path),
              "\xef\xbb\xbfuser-part XC4010E\r\n"
              "pci-part XC4010E\r\n"
              "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\r\n"
              "firmware-version 1\n"
              "revision 10\r\n"
              "temperature 30\r\n"
              "prom-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\r\n"
              "pci-config ok\r\n");
    EXPECT_EQ(load_board(path.c_str()).revision, 10);
}

// A board file whose text changed since it was read (by another program,
// or by hand) is not saved over; the process ends with a message.
TEST(BoardFileTest, SaveRefusesAFileChangedSinceItWasRead) {
    TempDir dir;
    std::string path = dir.write("changed.board", required);
    BoardConfig board = load_board(path.c_str());
    const std::string other = required + "temperature 30\n";
    // This stands for the other program: it writes over the file after the board was read, so the
    // text on disk no longer matches the text the board came from.
    dir.write("changed.board", other);
    board.revision = 10;
    // The save runs in a child process, whose memory is its own but whose files are shared. What
    // it did to the file and the directory can therefore be checked from here afterwards.
    EXPECT_EXIT(save_board(board), testing::ExitedWithCode(1),
                testing::HasSubstr("kivrt: cannot save board file " + path +
                                   ": the file was changed by another program while this one "
                                   "held it; it is left as that program made it\n"));
    EXPECT_EQ(read_file(path), other);
    // The listing must hold the board file alone: a refused save leaves no new file beside it.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"changed.board"});
    // What this program saved itself is no change.
    board = load_board(path.c_str());
    board.revision = 10;
    save_board(board);
    board.revision = 11;
    // The first save changed the file's text, so this one passes only if a save also renews what
    // the next save compares the file with. Comparing with the text first loaded would refuse
    // revision 11.
    save_board(board);
    EXPECT_EQ(load_board(path.c_str()).revision, 11);
}

TEST(BoardFileTest, SavingABoardFileThatVanishedCreatesNoPartialFile) {
    TempDir dir;
    std::string path = dir.write("gone.board", required);
    BoardConfig board = load_board(path.c_str());
    std::remove(path.c_str());
    // A save needs the old text, for the lines it keeps, so it can't go on without the file. It
    // must not write a file from the board's fields alone.
    EXPECT_EXIT(
        save_board(board), testing::ExitedWithCode(1),
        testing::HasSubstr("kivrt: cannot save board file " + path + ": cannot read it again"));
    EXPECT_FALSE(file_exists(path));
}

// A save where a directory has taken the board file's name since it was
// read reports the reason, keeps what is there and makes no new file.
TEST(BoardFileTest, AFailedReplaceKeepsWhatIsThereAndRemovesTheNewFile) {
    TempDir dir;
    std::string path = dir.write("taken.board", required);
    BoardConfig board = load_board(path.c_str());
    std::remove(path.c_str());
    // The file must be gone before a directory can take its name. create_directory returns false
    // when it creates nothing, and the checks below would then mean little, so the test stops
    // here.
    ASSERT_TRUE(std::filesystem::create_directory(path));
    dir.write("taken.board/kept", "kept");
    // The reason "Is a directory" comes with the message about reading the file again, so the save
    // ends at that step, before anything takes the place of what is there.
    EXPECT_EXIT(save_board(board), testing::ExitedWithCode(1),
                testing::HasSubstr("kivrt: cannot save board file " + path +
                                   ": cannot read it again: Is a directory\n"));
    EXPECT_EQ(read_file(path + "/kept"), "kept");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"taken.board"});
}

}  // namespace
