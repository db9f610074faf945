// Simulated boards: the description that KivOpen reads from a board file (or
// the built-in board) and the fields that are saved back into the file when
// the board changes them. README.md describes the format.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "dram.h"
#include "parts.h"

// The board's SRAM, from which the PCI-interface FPGA loads a new firmware:
// 65536 words of 16 bits, so a PCI-interface part must need no more
// configuration bits than this.
const int sram_words = 65536;
const int sram_bits = sram_words * 16;

struct BoardConfig {
    std::string path;  // empty for the built-in board, which is never saved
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
// read_board for KivOpen and kivboard: a fault is printed on standard error
// and ends the process with status 1.
BoardConfig load_board(const char* path);
// Board text of the built-in board.
extern const char* const default_board_text;

// The text with its control bytes shown as \xHH, so that a NUL byte or a
// carriage return from a file cannot cut or garble a message quoting it.
std::string printable(const std::string& text);

// Writes `text` to PATH.new beside `path` and moves it over `path` in one
// step, so that a failure leaves the old file as it was and no partial new
// one. On failure returns false with the system's reason in `why`.
bool write_file_replacing(const std::string& path, const std::string& text, std::string& why);

// Writes the fields that a board changes at run time (info-block,
// firmware-version, revision, pci-config) back into its file, with the
// PROM's block (prom-block), which a file written before that field has yet
// to record, keeping every other line as it is. Does nothing for the
// built-in board. Memory running out ends the process with the runtime's
// message (sim_guard), as in load_board and write_file_replacing.
void save_board(const BoardConfig& board);
