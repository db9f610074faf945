// kivboard: creates, shows and power-cycles simulated boards (board files of
// the board simulator).
//
//   kivboard create FILE [options]   writes a new board file
//   kivboard show FILE               shows a board's identity, firmware and state
//   kivboard power-cycle FILE        switches the board off and on
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board_file.h"
#include "command_line.h"
#include "firmware.h"
#include "kivrt.h"
#include "parts.h"

// The defaults named here are set separately in create, so the two must be changed together.
static const char* const usage_text =
    "Usage: kivboard create FILE [options]\n"
    "       kivboard show FILE\n"
    "       kivboard power-cycle FILE\n"
    "       kivboard --help | --version\n"
    "Options of create:\n"
    "  -user-part P     part of the four user FPGAs (default XC4028EX)\n"
    "  -pci-part P      part of the PCI-interface FPGA (default XC4010E)\n"
    "  -board V R       board version and revision (default 2 1)\n"
    "  -fw MAJOR MINOR  firmware version (default 1 10)\n"
    "  -serial HEX      serial number, up to 8 hex digits; 0 for none (default 00012345)\n"
    "  -no-security     the security bit does not stick\n"
    "  -old-driver      the driver cannot restore the PCI configuration space\n";

static const ToolCommandLine tool = {"kivboard", usage_text};

// Turns a null lookup into a failure message, so create can dereference the result without a check
// of its own; that depends on tool.fail not returning.
static const KivPart* known_part(const char* name) {
    const KivPart* part = kiv_part_by_name(name);
    if (!part) tool.fail(std::string("unknown part '") + name + "'");
    return part;
}

// Collects the options into the 16-byte information block and a few settings, and touches the path
// only once all of them have been accepted.
static int create(const char* path, int argc, char** argv) {
    const KivPart* user_part = kiv_part_by_name("XC4028EX");
    const KivPart* pci_part = kiv_part_by_name("XC4010E");
    // Bytes 0 and 1 are the board version plus one and the revision (2 1), bytes 2 and 3 the
    // firmware (1.10), bytes 4 to 7 the serial number 00012345. Bytes 8 to 14 stay zero, and byte
    // 15 is filled in after the options.
    unsigned char block[16] = {3, 1, 1, 10, 0x00, 0x01, 0x23, 0x45};
    bool security = true, driver = true;
    for (int i = 0; i < argc; i++) {
        std::string option = argv[i];
        // Gives the nth value after the option without moving i, so each branch must itself
        // advance i by the number of values it took.
        auto value = [&](int n) {
            if (i + n >= argc) tool.fail(option + " needs " + std::to_string(n) + " value(s)");
            return argv[i + n];
        };
        if (option == "-user-part") {
            user_part = known_part(value(1));
            i++;
        } else if (option == "-pci-part") {
            pci_part = known_part(value(1));
            // A change-over reads the whole image, config_bits bits, out of the SRAM, so a larger
            // part could not be configured from it. The user FPGAs have no such limit.
            if (pci_part->config_bits > sram_bits)
                tool.fail(std::string("part '") + pci_part->name +
                          "' does not fit the board's SRAM as a PCI interface");
            i++;
        } else if (option == "-board" || option == "-fw") {
            // Each option fills two neighbouring bytes: -board 0 and 1, -fw 2 and 3. The board
            // version stops at 254 because its byte holds one more, 255 at most.
            int at = option == "-board" ? 0 : 2;
            // The block stores the board version plus one.
            block[at] = static_cast<unsigned char>(
                tool.number(option, value(1), 10, 0, at == 0 ? 254 : 255) + (at == 0));
            block[at + 1] = static_cast<unsigned char>(tool.number(option, value(2), 10, 0, 255));
            i += 2;
        } else if (option == "-serial") {
            unsigned long serial =
                static_cast<unsigned long>(tool.number(option, value(1), 16, 0, 0xffffffffLL));
            // Most significant byte first, the order in which show prints them: 0x12345 becomes 00
            // 01 23 45.
            for (int k = 0; k < 4; k++)
                block[4 + k] = static_cast<unsigned char>(serial >> (24 - 8 * k));
            i++;
        } else if (option == "-no-security") {
            security = false;
        } else if (option == "-old-driver") {
            driver = false;
        } else {
            tool.fail("unknown option '" + option + "'");
        }
    }
    // Must follow the option loop, which may change the bytes that the check byte covers.
    block[15] = static_cast<unsigned char>(BrondelRomCRC(15, block));

    // The serial PROM holds the firmware that the board runs.
    std::string bytes;
    char byte[4];
    for (unsigned char b : block) {
        snprintf(byte, sizeof byte, " %02x", b);
        bytes += byte;
    }
    std::string text = std::string("user-part ") + user_part->name + "\npci-part " +
                       pci_part->name + "\ninfo-block" + bytes + "\nprom-block" + bytes;
    // Repeats block bytes 2 and 3, so that the board record starts in step with the block, as
    // load_prom_firmware also leaves it.
    text += "\nfirmware-version " + std::to_string(block[2]) + "\nrevision " +
            std::to_string(block[3]) + "\n";
    text += std::string("security-bit-sticks ") + (security ? "yes" : "no") + "\n";
    text += std::string("driver-restores-pci ") + (driver ? "yes" : "no") + "\n";
    text += "pci-config ok\n";
    // Only a board file is replaced (or made), and not while another
    // program holds it; a failed write leaves an existing one as it was.
    std::string why;
    board_system::Hold hold = board_system::no_hold;
    bool written = board_system::regular_or_nothing(path, why);
    if (written && board_system::link_count(path) > 0) {
        board_system::HoldResult held = board_system::hold(path, hold, why);
        if (held == board_system::HoldResult::IN_USE) why = "it is in use by another program";
        written = held == board_system::HoldResult::HELD;
    }
    if (written) written = write_board_file(path, text, hold, why);
    // Reached on success and failure alike, and only after the write, so that a hold taken above
    // covers the replacement of the file.
    board_system::release(hold);
    if (!written) {
        fprintf(stderr, "kivboard: cannot write %s: %s\n", path, why.c_str());
        return 1;
    }
    return 0;
}

// Prints a firmware information block after its label, with whether its
// check byte is right.
static void show_block(const char* label, const unsigned char* block) {
    printf("%s", label);
    for (int j = 0; j < 16; j++) printf(" %02x", block[j]);
    // Run over the block with its check byte included, the CRC comes to 0 when that byte matches
    // the other 15.
    printf(" (check byte %s)\n", BrondelRomCRC(16, block) == 0 ? "right" : "wrong");
}

static int show(const char* path) {
    BoardConfig board = load_board(path);
    const unsigned char* block = board.info_block;
    printf("board file:        %s\n", path);
    printf("user FPGAs:        %s\n", board.user_part->name);
    printf("PCI interface:     %s\n", board.pci_part->name);
    show_block("information block:", block);
    // Four zero bytes stand for no serial number. Byte 0 is printed less one, undoing what create
    // added: a stored 3 shows as V2.
    if (block[4] | block[5] | block[6] | block[7])
        printf("board:             V%dR%d, serial number %02x%02x%02x%02x\n", block[0] - 1,
               block[1], block[4], block[5], block[6], block[7]);
    else
        printf("board:             V%dR%d, no serial number\n", block[0] - 1, block[1]);
    printf("firmware:          %d.%d\n", block[2], block[3]);
    show_block("serial PROM block:", board.prom_block);
    printf("PROM firmware:     %d.%d\n", board.prom_block[2], board.prom_block[3]);
    // Taken from the board record, not from the block printed above. The default firmware 1.10
    // gives class 2, since its revision is above 7; 1.6 gives class 1, 1.5 class 0, and version 3
    // none.
    int change_over = change_over_class(board.firmware_version, board.revision);
    printf("board record:      firmware version %d, revision %d, ", board.firmware_version,
           board.revision);
    if (change_over < 0)
        printf("no change-over class\n");
    else
        printf("change-over class %d\n", change_over);
    printf("security bit:      %s\n", board.security_bit_sticks ? "sticks" : "does not stick");
    printf("driver:            %s\n", board.driver_restores_pci
                                          ? "restores the PCI configuration space"
                                          : "cannot restore the PCI configuration space");
    printf("PCI configuration: %s\n", board.pci_config_ok ? "ok" : "lost");
    return 0;
}

// The board switched off and on, saved in its file; it is held meanwhile,
// as a program holds it.
static int cycle_power(const char* path) {
    // The order matters: power_cycle changes the record in memory only, so the save must follow it
    // and come before close_board gives the board up.
    BoardConfig board = open_board(path);
    power_cycle(board);
    save_board(board);
    close_board(board);
    return 0;
}

int main(int argc, char** argv) {
    start_board_program("kivboard", "kivboard: not enough memory");
    if (help_or_version(argc, argv, "kivboard", usage_text)) return 0;
    // The options start at argv[3]. The other two commands take exactly one path, and anything
    // else ends in the usage text and status 1.
    if (argc >= 3 && strcmp(argv[1], "create") == 0) return create(argv[2], argc - 3, argv + 3);
    if (argc == 3 && strcmp(argv[1], "show") == 0) return show(argv[2]);
    if (argc == 3 && strcmp(argv[1], "power-cycle") == 0) return cycle_power(argv[2]);
    fputs(usage_text, stderr);
    return 1;
}
