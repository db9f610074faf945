// fwburn: gives the board's PCI-interface FPGA a new firmware from a raw-bits
// file. The file's configuration bits get the board's own information block
// (patch_info), are streamed into the board's SRAM through an auxiliary
// configuration of the user FPGAs, and a second auxiliary configuration feeds
// them to the PCI-interface FPGA when the change-over is triggered.
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "configurations.h"
#include "kivrt.h"
#include "patch_info.h"

// Register offsets of the board window (and REG_START, kivrt.h).
enum : uint32_t {
    REG_CONTROL = 0x08,
    REG_SERIAL = 0x10,
    REG_RESET = 0x38,
    REG_SECURITY = 0x10008,
};

// Change-over classes: how the board's current firmware is told to load the
// new one from the SRAM.
enum ChangeOverClass {
    CHANGE_OVER_RESET = 0,    // 0x20000 written to the reset register
    CHANGE_OVER_START = 1,    // 2 written to the start register
    CHANGE_OVER_SECURED = 2,  // the security bit set, then bit 7 of the control register
};

// SRAM words are addressed with 16 bits, 16 elements each.
static const int MAX_ELEMENTS = 65536 * 16;

// Driver request that restores the PCI configuration space: device type
// 0x22, function 0x810, buffered, any access.
static const DWORD IOCTL_RESTORE_PCI_CONFIG = 0x222040;

// The 16-byte information block of the firmware that the PCI interface
// runs: byte k at window offset k * 0x40.
static void read_info_block(KivHandle board, unsigned char* block) {
    for (uint32_t k = 0; k < 16; k++) block[k] = kiv_read8(board, k * 0x40);
}

static void usage() {
    fprintf(stderr, "Usage: fwburn [-dev device] [-verbose] infile\n");
    exit(1);
}

static const char help_text[] =
    "Usage: fwburn [-dev device] [-verbose] infile\n"
    "       fwburn --help | --version\n"
    "  -dev device  the board to update (default: the runtime's default board)\n"
    "  -verbose     show the information block search and patch on standard output\n"
    "  --help       show these options\n"
    "  --version    show the version\n";

// One half clock of the serial register: the value written eight times.
static void sram_clock(KivHandle board, uint32_t value) {
    for (int i = 0; i < 8; i++) kiv_write32(board, REG_SERIAL, value);
}

static void sram_start(KivHandle board) {
    for (int i = 0; i < 80; i++) {
        sram_clock(board, 0);
        sram_clock(board, 1);
    }
    sram_clock(board, 2);
    sram_clock(board, 3);
}

// Sends a 16-bit address and a 16-bit value, most significant bit first,
// data on bit 1 and clock on bit 0, then the closing bit.
static void sram_write_pair(KivHandle board, uint32_t address, uint32_t value) {
    for (int bit = 15; bit >= 0; bit--) {
        uint32_t d = (address >> bit) & 1;
        sram_clock(board, 2 * d);
        sram_clock(board, 2 * d + 1);
    }
    for (int bit = 15; bit >= 0; bit--) {
        uint32_t d = (value >> bit) & 1;
        sram_clock(board, 2 * d);
        sram_clock(board, 2 * d + 1);
    }
    sram_clock(board, 2);
    sram_clock(board, 3);
}

struct Settings {
    const char* device = nullptr;
    int verbose = 0;
    const char* infile = nullptr;
};

static Settings parse_command_line(int argc, char** argv) {
    Settings settings;
    int arg = 1;
    while (argc - arg > 1) {
        if (strcmp(argv[arg], "-dev") == 0) {
            settings.device = argv[arg + 1];
            arg += 2;
        } else if (strcmp(argv[arg], "-verbose") == 0) {
            settings.verbose = 1;
            arg++;
        } else {
            usage();
        }
    }
    if (argc - arg != 1) usage();
    settings.infile = argv[arg];
    return settings;
}

static void abort_operation() {
    fprintf(stderr, "Operation aborted\n");
    exit(1);
}

// Opens the board and keeps the driver's probes off it during the update.
static KivHandle open_board(const char* device) {
    KivHandle board = KivOpen(device, 2);
    KivDisableDriverBoardProbes(board);
    return board;
}

// Prepares the request descriptor and reads the raw-bits file into it.
static void read_bit_array(const char* infile, KivBitstream* request) {
    memset(request, 0, sizeof *request);
    memcpy(request->board_type, "Brondel ", sizeof request->board_type);
    request->format = 5;
    request->chip_count = 1;
    KivReadRbtFile(infile, request, 1, 0, 0);

    // The runtime's result is not trusted blindly: a bit array without data
    // must not reach the board or patch_info.
    if (check_bit_array(request, infile) != 0) abort_operation();

    // The SRAM protocol cannot address more; refuse before the board is
    // touched.
    if (request->element_count > MAX_ELEMENTS) {
        fprintf(stderr, "%s holds %d configuration bits, more than the %d the SRAM can take\n",
                infile, request->element_count, MAX_ELEMENTS);
        abort_operation();
    }
}

// An image for another part than the board's PCI-interface FPGA would be
// written into the SRAM and rejected by the board at the change-over. The
// simulator names the board's part and the image's (from its geometry); a
// runtime that cannot leaves that to the check after the change-over
// (check_new_firmware).
static void check_part(KivHandle board, const KivBitstream& request) {
    if (!kiv_access.pci_part || !kiv_access.part_name) return;
    const char* board_part = kiv_access.pci_part(board);
    const char* image_part = kiv_access.part_name(request.geometry);
    if (image_part && strcmp(image_part, board_part) == 0) return;
    fprintf(stderr, "Target board part %s is not compatible with new firmware part %s\n",
            board_part, image_part ? image_part : "(unknown)");
    abort_operation();
}

// A board that does not respond (its PCI configuration space lost, say)
// reads all ones throughout its window, and so in its information block,
// which no firmware has: nothing is written to it.
static void check_board_responds(const unsigned char* current) {
    for (int k = 0; k < 16; k++)
        if (current[k] != 0xff) return;
    fprintf(stderr, "ERROR: the board does not respond: its information block reads all ones\n");
    exit(1);
}

// Gives the bit array the board's own information block with the new
// firmware's version; `current` receives the board's block, `patched` the
// new one.
static void patch_bit_array(KivHandle board, KivBitstream* request, int verbose,
                            unsigned char* current, unsigned char* patched) {
    read_info_block(board, current);
    check_board_responds(current);
    if (patch_info(request, current, verbose, patched) != 0) abort_operation();
}

// A firmware above version 2 answers to no change-over that fwburn knows:
// the board would take no later update from this program. The update goes
// on, as the user may want that firmware all the same.
static void warn_of_unsupported_version(const unsigned char* patched) {
    if (patched[2] <= 2) return;
    fprintf(stderr,
            "Warning: the new firmware %d.%d has a version above 2, from which this version of "
            "the software cannot update the board\n",
            patched[2], patched[3]);
}

// The PCI-interface FPGA rejects an image whose length count (as patched)
// is below its configuration bits and restarts with its old firmware. When
// the new firmware has the version the board already runs, nothing the board
// shows afterwards tells that apart from a successful change-over, so the
// image is refused before the board is written.
static void check_length_count(const KivBitstream& request, const char* infile) {
    uint32_t count = length_count(&request);
    if (count >= static_cast<uint32_t>(request.element_count)) return;
    fprintf(stderr,
            "%s has a length count of %u, below its %d configuration bits: the board would "
            "reject it\n",
            infile, count, request.element_count);
    abort_operation();
}

// Loads the SRAM writer and streams the bit array into the SRAM, each 32-bit
// word as two 16-bit SRAM words.
static void write_sram(KivHandle board, const KivBitstream& request) {
    kiv_write32(board, REG_SERIAL, 0);
    KivDownloadBitstream(board, sram_writer_chain, 100.0);
    sram_start(board);

    fprintf(stderr, "Starting SRAM write\n");
    fflush(stderr);
    // Progress on one line, only for a person watching a terminal.
    bool progress = isatty(fileno(stderr));
    int words = (request.element_count + 31) / 32;
    int shown = -1;
    for (int k = 0; 32 * k < request.element_count; k++) {
        uint32_t word = request.data[k];
        sram_write_pair(board, 2 * k, word & 0xffff);
        sram_write_pair(board, 2 * k + 1, word >> 16);
        int percent = (k + 1) * 100 / words;
        if (progress && percent != shown) {
            fprintf(stderr, "\rSRAM write %3d%%", percent);
            fflush(stderr);
            shown = percent;
        }
    }
    if (progress) fprintf(stderr, "\n");
}

// Loads the configuration that feeds the SRAM contents to the PCI-interface
// FPGA.
static void load_sram_feeder(KivHandle board) {
    fprintf(stderr, "Starting config\n");
    fflush(stderr);
    KivDownloadBitstream(board, sram_feeder_chain, 100.0);
}

// The change-over class that the board's current firmware requires.
static ChangeOverClass choose_change_over(KivHandle board) {
    KivReadInfo(board);
    KivBoard* record = KivFindBoard(board);
    int32_t version = record->firmware_version;
    long revision = labs(static_cast<long>(record->revision));
    if (version > 2) {
        fprintf(stderr,
                "Board firmware version > 2.  Not supported by this version of the software.\n");
        exit(1);
    }
    if (version == 2) return CHANGE_OVER_SECURED;
    if (version == 1) {
        if (revision > 7) return CHANGE_OVER_SECURED;
        if (revision >= 6) return CHANGE_OVER_START;
    }
    return CHANGE_OVER_RESET;
}

// Has the PCI-interface FPGA load the new firmware from the SRAM.
static void change_over(KivHandle board, ChangeOverClass change_over_class) {
    if (change_over_class == CHANGE_OVER_RESET) {
        kiv_write32(board, REG_RESET, 0x20000);
    } else if (change_over_class == CHANGE_OVER_START) {
        kiv_write32(board, REG_START, 2);
    } else {
        uint32_t security = kiv_read32(board, REG_SECURITY);
        kiv_write32(board, REG_SECURITY, security | 0x100);
        if (!(kiv_read32(board, REG_SECURITY) & 0x100)) {
            fprintf(stderr, "Unable to enable security bit.  Access denied\n");
            exit(1);
        }
        uint32_t control = kiv_read32(board, REG_CONTROL);
        kiv_write32(board, REG_CONTROL, (control & ~0x40u) | 0x80u);
    }
}

// Has the driver restore the PCI configuration space and resume its probes.
static void restore_pci_config(KivHandle board) {
    // The PCI interface restarts with the new firmware, which clears its
    // PCI configuration space.
    KivSleep(4.0);

    DWORD returned;
    if (!kiv_device_io_control(KivFindBoard(board)->driver_handle, IOCTL_RESTORE_PCI_CONFIG,
                               nullptr, 0, nullptr, 0, &returned, nullptr)) {
        fprintf(stderr,
                "ERROR: the driver is not capable of restoring the PCI configuration space.\n"
                "Please update your driver.\n");
        exit(1);
    }
    KivEnableDriverBoardProbes(board);
}

// A PCI interface that rejects the image in the SRAM restarts with its old
// firmware; the block it shows now tells which one it runs, unless the new
// firmware has the version of the old one: then the block is the same
// either way (`current` is the block before the update).
static void check_new_firmware(KivHandle board, const unsigned char* current,
                               const unsigned char* patched) {
    unsigned char running[16];
    read_info_block(board, running);
    if (memcmp(running, patched, sizeof running) != 0) {
        fprintf(stderr,
                "ERROR: the board does not show the new firmware %d.%d: its information block "
                "reports firmware %d.%d\n",
                patched[2], patched[3], running[2], running[3]);
        exit(1);
    }
    if (memcmp(running, current, sizeof running) == 0)
        fprintf(stderr,
                "Warning: the board shows the firmware version it had, %d.%d: its information "
                "block cannot tell whether the new image was taken\n",
                running[2], running[3]);
}

static void close_board(KivHandle board) {
    fprintf(stderr,
            "Warning: fwburn leaves the board SROM in a partially clocked out state.\n"
            " To restore full functionality use the \"prom read\" command.\n");
    KivClose(board);
}

int main(int argc, char** argv) {
    start_board_program("fwburn", "fwburn: not enough memory");
    if (help_or_version(argc, argv, "fwburn", help_text)) return 0;
    Settings settings = parse_command_line(argc, argv);
    refuse_stand_ins_without_the_simulator("fwburn");
    KivHandle board = open_board(settings.device);
    KivBitstream request;
    read_bit_array(settings.infile, &request);
    check_part(board, request);
    unsigned char current[16], patched[16];
    patch_bit_array(board, &request, settings.verbose, current, patched);
    check_length_count(request, settings.infile);
    warn_of_unsupported_version(patched);
    write_sram(board, request);
    load_sram_feeder(board);
    ChangeOverClass change_over_class = choose_change_over(board);
    KivEnableDriverBoardProbes(board);
    change_over(board, change_over_class);
    restore_pci_config(board);
    check_new_firmware(board, current, patched);
    close_board(board);
    return 0;
}
