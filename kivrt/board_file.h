// Simulated boards: the description that KivOpen reads from a board file (or
// the built-in board) and the fields that are saved back into the file when
// the board changes them. README.md describes the format.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "board_system.h"
#include "dram.h"
#include "parts.h"

// The board's SRAM, from which the PCI-interface FPGA loads a new firmware:
// 65536 words of 16 bits, so a PCI-interface part must need no more
// configuration bits than this.
const int sram_words = 65536;
const int sram_bits = sram_words * 16;

struct BoardConfig {
    std::string path;  // empty for the built-in board, which is never saved
    std::string text;  // the file's text as last read or saved
    board_system::Hold hold = board_system::no_hold;  // the file, held from open_board on
    const KivPart* user_part = nullptr;
    const KivPart* pci_part = nullptr;
    unsigned char info_block[16] = {};
    // The information block of the firmware in the serial PROM, which the
    // PCI interface loads when the board is switched on; fwburn never
    // rewrites it. A file without the field has the running block there.
    unsigned char prom_block[16] = {};
    int32_t firmware_version = 0;
    int32_t revision = 0;
    DramModel dram;
    bool security_bit_sticks = true;
    bool driver_restores_pci = true;
    bool pci_config_ok = true;
};

// Reads the board file `path`, or the built-in board when it is null, into
// `board`. Returns an empty text, or for a missing or malformed file the
// line that reports it, naming the file and the problem (without a line
// feed); `board` is then partly filled.
std::string read_board(const char* path, BoardConfig& board);
// Reads a board text from `in` as read_board does; `name` stands for the
// file in the report.
std::string parse_board(std::istream& in, const std::string& name, BoardConfig& board);
// read_board for kivboard: a fault is printed on standard error and ends
// the process with status 1.
BoardConfig load_board(const char* path);
// load_board for KivOpen: the board file is held for this process first
// (until close_board or the end of the process); one that another program
// holds ends the process with status 1 and a message that says so.
BoardConfig open_board(const char* path);
void close_board(BoardConfig& board);
// Board text of the built-in board.
extern const char* const default_board_text;

// The text with its control bytes shown as \xHH, so that a NUL byte or a
// carriage return from a file cannot cut or garble a message quoting it.
std::string printable(const std::string& text);

// Writes `text` to the file `path` (the final target of its links) without
// ever leaving it partial: to a new file of its own name beside the target,
// read back, which then takes the target's place in one step (`hold` moves
// to it), or, for a target of several names (hard links), is copied over
// it in place. On failure returns false with the reason in `why`, and an
// existing file is as it was (but for a failed copy in place, where `why`
// names the complete new file that is kept).
bool write_board_file(const std::string& path, const std::string& text, board_system::Hold& hold,
                      std::string& why);

// write_board_file for a file that no program holds (mkfwimage's images),
// which must be a regular file or nothing ("it is not a regular file", "it
// is a directory"): memory running out in it ends the process with the
// runtime's message.
bool write_file_replacing(const std::string& path, const std::string& text, std::string& why);

// Writes the fields that a board changes at run time (info-block,
// firmware-version, revision, pci-config) back into its file, with the
// PROM's block (prom-block), which a file written before that field has yet
// to record, keeping every other line as it is. Does nothing for the
// built-in board. A file that changed since it was read, or a text that
// would not read back, is not saved: the process ends with status 1 and a
// message. Memory running out ends the process with the runtime's message
// (sim_guard), as in load_board and write_file_replacing.
void save_board(BoardConfig& board);
