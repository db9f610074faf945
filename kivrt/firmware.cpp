// The PCI-interface firmware side of the simulated board.
//
// fwburn streams a configuration image into the board's SRAM through the
// SRAM writer, loads the SRAM feeder, and triggers the change-over; the
// PCI-interface FPGA then configures itself from the SRAM, and the window's
// information block, the firmware version and the revision follow the new
// image. The PCI configuration space is lost until the driver restores it.
#include "firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitstream_model.h"
#include "sim.h"

namespace {

// The SRAM writer: a serial receiver on register 0x10, clock on bit 0 and
// data on bit 1. Its logic runs slower than the bus and samples the register
// at its own pace: it takes a new level of the two lines only once that
// level has been written SAMPLE_WRITES (8) times in a row, and never sees a
// level held for fewer writes. The data is sampled at each rising clock edge
// it sees. A run of 64 or more clocked 0 bits synchronises the receiver (a
// valid word never holds more than 32 zeros in a row, since its closing bit
// is 1); the first clocked 1 after it starts the words. Each word follows
// as 16 address bits and 16 value bits, most significant first, and a
// closing 1; only then is the value stored. A closing 0 drops the word,
// and the receiver waits for the next synchronisation; a synchronisation in
// the middle of a word drops the partial word.
class SramWriter : public Design {
public:
    bool read32(SimBoard&, uint32_t offset, uint32_t& value) override {
        if (offset != 0x10) return false;
        value = serial_;
        return true;
    }

    bool write32(SimBoard& board, uint32_t offset, uint32_t value) override {
        if (offset != 0x10) return false;
        serial_ = value;
        const uint32_t level = value & 3;
        // Counted no further than one past SAMPLE_WRITES: a level held for
        // any longer is taken once, however long it is held.
        held_ = level != pending_ ? 1 : held_ <= SAMPLE_WRITES ? held_ + 1 : held_;
        pending_ = level;
        if (held_ != SAMPLE_WRITES) return true;
        bool rising = (level & 1) && !(seen_ & 1);
        seen_ = level;
        if (!rising) return true;
        int data = (level >> 1) & 1;
        zero_run_ = data ? 0 : zero_run_ + 1;
        if (zero_run_ >= SYNC_BITS) {
            state_ = SYNCED;
            return true;
        }
        switch (state_) {
            case UNSYNCED: break;
            case SYNCED:
                if (data) {
                    state_ = RECEIVING;
                    bits_ = 0;
                    shift_ = 0;
                }
                break;
            case RECEIVING:
                if (bits_ < 32) {
                    shift_ = shift_ << 1 | data;
                    bits_++;
                } else if (data) {
                    board.sram[shift_ >> 16] = static_cast<uint16_t>(shift_);
                    bits_ = 0;
                    shift_ = 0;
                } else {
                    state_ = UNSYNCED;
                }
                break;
        }
        return true;
    }

private:
    static const int SAMPLE_WRITES = 8;
    static const int SYNC_BITS = 64;
    enum State { UNSYNCED, SYNCED, RECEIVING };
    State state_ = UNSYNCED;
    uint32_t serial_ = 0;   // the last value written, as reads give it back
    uint32_t pending_ = 0;  // the level of the last writes ...
    int held_ = 0;          // ... and how many writes in a row held it
    uint32_t seen_ = 0;     // the level the writer has taken
    int zero_run_ = 0;
    int bits_ = 0;
    uint32_t shift_ = 0;
};

// The SRAM feeder drives the PCI-interface FPGA's configuration pins from
// the SRAM; it has no registers of its own.
class SramFeeder : public Design {
public:
    bool read32(SimBoard&, uint32_t, uint32_t&) override { return false; }
    bool write32(SimBoard&, uint32_t, uint32_t) override { return false; }
};

// The PCI-interface FPGA configures itself from the serial PROM: the PROM's
// block becomes the running one, and the board record follows it.
void load_prom_firmware(BoardConfig& config) {
    std::memcpy(config.info_block, config.prom_block, sizeof config.info_block);
    config.firmware_version = config.prom_block[2];
    config.revision = config.prom_block[3];
}

bool feeder_loaded(const SimBoard& board) {
    return board.design_kind && board.design_kind->make == make_sram_feeder;
}

void change_over(SimBoard& board) {
    const KivPart& part = *board.config.pci_part;
    // SRAM word a holds bits 16a to 16a + 15, bit 16a + n at bit n.
    std::vector<uint32_t> words((part.config_bits + 31) / 32);
    for (size_t w = 0; w < words.size(); w++)
        words[w] = board.sram[2 * w] | static_cast<uint32_t>(board.sram[2 * w + 1]) << 16;
    unsigned char block[16];
    std::string problem = check_firmware_image(words.data(), part, block);
    if (problem.empty()) {
        for (int j = 0; j < 16; j++) board.config.info_block[j] = block[j];
        board.config.firmware_version = block[2];
        board.config.revision = block[3];
    } else {
        fprintf(
            stderr,
            "kivrt: the PCI-interface FPGA rejected the image in the SRAM (%s) and reloaded its "
            "firmware from the serial PROM\n",
            problem.c_str());
        load_prom_firmware(board.config);
    }
    // Either way the PCI interface restarted: its registers are cleared and
    // the PCI configuration space is gone until the driver restores it.
    board.pci = PciInterface();
    board.config.pci_config_ok = false;
    save_board(board.config);
}

}  // namespace

std::unique_ptr<Design> make_sram_writer() { return std::make_unique<SramWriter>(); }
std::unique_ptr<Design> make_sram_feeder() { return std::make_unique<SramFeeder>(); }

void power_cycle(BoardConfig& board) {
    load_prom_firmware(board);
    board.pci_config_ok = true;
}

int change_over_class(int32_t firmware_version, int32_t revision) {
    long r = labs(static_cast<long>(revision));
    if (firmware_version > 2) return -1;
    if (firmware_version == 2) return 2;
    if (firmware_version == 1) return r > 7 ? 2 : r >= 6 ? 1 : 0;
    return 0;
}

void pci_control_written(SimBoard& board, uint32_t offset, uint32_t value) {
    if (!feeder_loaded(board)) return;
    bool trigger = false;
    switch (change_over_class(board.config.firmware_version, board.config.revision)) {
        case 0: trigger = offset == PCI_RESET && (value & 0x20000); break;
        case 1: trigger = offset == PCI_START && (value & 0x2); break;
        case 2:
            trigger = offset == PCI_CONTROL && (value & 0x80) && !(value & 0x40) &&
                      (board.pci.security & PCI_SECURITY_BIT);
            break;
    }
    if (trigger) change_over(board);
}

std::string check_firmware_image(const uint32_t* words, const KivPart& part,
                                 unsigned char block[16]) {
    ConfigLayout layout = config_layout(part.rows, part.columns, part.config_bits);
    if (get_field(words, 0, 8) != 0xff || get_field(words, 8, 4) != 0x4)
        return "no configuration header";
    uint32_t length = read_length_count(words);
    if (length < static_cast<uint32_t>(part.config_bits))
        return "length count " + std::to_string(length) + " is below the " +
               std::to_string(part.config_bits) + " configuration bits of the " + part.name;
    for (int f = 0; f < layout.frames; f++)
        if (get_bit(words, frame_start(layout, f)) != 0)
            return "frame " + std::to_string(f) + " has no start bit";
    int bad = count_bad_check_fields(layout, words);
    if (bad) return std::to_string(bad) + " frame(s) with a wrong check field";
    for (int e = frame_start(layout, layout.frames); e < part.config_bits; e++)
        if (!get_bit(words, e)) return "the postamble is broken at bit " + std::to_string(e);

    // The information bus starts at the first F LUT that drives it.
    for (int x = 0; x < layout.columns; x++) {
        for (int y = 0; y < layout.rows; y++) {
            if (!get_bit(words, lut_field(layout, x, y, KIV_LUT_F) + LUT_WINDOW)) continue;
            for (int j = 0; j < 16; j++) block[j] = 0;
            for (int p = 0; p < 8; p++) {
                int field = lut_field(layout, x, y + p / 2, KIV_LUT_F + p % 2);
                uint16_t value;
                if (field < 0 || !get_bit(words, field + LUT_WINDOW) ||
                    !get_bit(words, field + LUT_RAM) || !read_through_wiring(words, field, value))
                    return "the information bus at CLB (" + std::to_string(x) + "," +
                           std::to_string(y) + ") lacks its eight LUT-RAMs";
                // The LUT at reading position p carries data bit 7 - p.
                for (int j = 0; j < 16; j++) block[j] |= ((value >> j) & 1) << (7 - p);
            }
            return "";
        }
    }
    return "no LUT drives the information bus";
}
