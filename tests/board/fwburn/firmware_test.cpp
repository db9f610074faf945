// Tests of the simulated board's firmware side: the SRAM writer's serial
// protocol, the image check of the PCI-interface FPGA and the change-over
// triggers.
#include "firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitstream_model.h"
#include "configurations.h"
#include "fwimage.h"
#include "info_block.h"
#include "sim.h"
#include "subprocess.h"

namespace {

// ------------------------------------------------------------ configuration model

struct Request {
    KivGeometry geometry = {5, 20, 20, 5, 20, 20};
    std::vector<uint32_t> words;
    KivBitstream bits{};
    Request() {
        FwImageOptions options;
        options.rows = options.columns = 20;
        options.bits = 178136;
        // The block fills eight LUTs: one x, four successive y, LUTs 9 and 10 at each. Starting at
        // (19, 16) it ends at (19, 19, 10), the far corner of a 20 by 20 array, so the neighbours
        // just past it are outside.
        options.x = 19;
        options.y = 16;
        words = build_fw_image(options);
        bits.element_count = options.bits;
        // Both pointers lead into this object: to its geometry member and to the buffer of words.
        // A copied Request would still point at the original, and resizing words would leave data
        // dangling.
        bits.geometry = &geometry;
        bits.data = words.data();
    }
};

TEST(ConfigModel, PositionsOutsideTheArrayAreNoRamAndChangeNothing) {
    Request r;
    ASSERT_TRUE(KivStateIsRAM(19, 19, 10, 0, &r.bits));  // the block's last LUT
    struct Position {
        // Each position breaks one bound while the rest stay valid: x is -1 or 20, y is -1, 20 or
        // 22, and the LUT number is 8 or 11, next to the valid 9 and 10.
        int x, y, lut;
    } outside[] = {{-1, 0, 9},  {20, 0, 9},  {19, 20, 9}, {19, 22, 10},
                   {0, -1, 10}, {19, 19, 8}, {19, 19, 11}};
    // KivStateSetLUT writes through r.bits.data, which is the buffer of r.words, so comparing with
    // this copy catches a stray write anywhere in the image, not just near the position.
    std::vector<uint32_t> before = r.words;
    for (const Position& p : outside) {
        EXPECT_EQ(KivStateIsRAM(p.x, p.y, p.lut, 0, &r.bits), 0)
            << p.x << "," << p.y << "," << p.lut;
        EXPECT_EQ(KivStateLUT(p.x, p.y, p.lut, 0, &r.bits), 0);
        KivStateSetLUT(0xffff, p.x, p.y, p.lut, 0, &r.bits);
    }
    EXPECT_EQ(r.words, before);
    // The copy shares geometry with r.bits; clearing its data pointer leaves r.bits itself usable.
    KivBitstream no_data = r.bits;
    no_data.data = nullptr;
    EXPECT_EQ(KivStateIsRAM(19, 19, 10, 0, &no_data), 0);
    // Without data the answer is 1, the same value the next test gets when a field had to be
    // corrected. A result of 0 is therefore the one that means the fields were already right.
    EXPECT_EQ(KivStateFixCRC(&no_data), 1);
}

TEST(ConfigModel, CheckFieldsCoverTheFramesButNotTheLengthCount) {
    Request r;
    EXPECT_EQ(KivStateFixCRC(&r.bits), 0);
    set_field(r.words.data(), LENGTH_COUNT_FIRST, LENGTH_COUNT_BITS, 0x123456);
    EXPECT_EQ(KivStateFixCRC(&r.bits), 0);
    // The exclusive or flips bit 8 whatever the table held, so the frame is certain to differ. The
    // first call below then repairs the check field and returns 1, and the second finds nothing
    // left to do and returns 0.
    KivStateSetLUT(KivStateLUT(3, 3, 9, 0, &r.bits) ^ 0x0100, 3, 3, 9, 0, &r.bits);
    EXPECT_EQ(KivStateFixCRC(&r.bits), 1);
    EXPECT_EQ(KivStateFixCRC(&r.bits), 0);
}

// ------------------------------------------------------------ SRAM writer

// Register values sent to the serial register, as fwburn sends them: each
// half clock written `writes` times in a row (fwburn writes it eight times).
struct Serial {
    std::vector<uint32_t> values;
    int writes = 8;
    void half(uint32_t v) {
        for (int i = 0; i < writes; i++) values.push_back(v);
    }
    // Bit 0 of the register value is the clock and bit 1 the data. The data is put out with the
    // clock low and held while it goes high: a 1 is sent as 2 and then 3, a 0 as 0 and then 1,
    // which makes 16 register writes per bit at the default setting.
    void bit(int d) {
        half(2 * d);
        half(2 * d + 1);
    }
    // The closing 1 marks where the first address begins. The 80 zeros leave a margin: a run of 63
    // is refused in the malformed cases below.
    void start() {
        for (int i = 0; i < 80; i++) bit(0);
        bit(1);
    }
    // The highest bit goes first, so bits(5, 8) sends 00000101.
    void bits(uint32_t v, int count) {
        for (int b = count - 1; b >= 0; b--) bit((v >> b) & 1);
    }
    // A word takes 33 bits: address, value and a closing bit that must be 1. That 1 also limits
    // the zeros in a stream of well-formed words to 32 in a row, as in pair(0, 0), well short of
    // the run in start().
    void pair(uint32_t address, uint32_t value, int closing = 1) {
        bits(address, 16);
        bits(value, 16);
        bit(closing);
    }
};

class SramWriter : public testing::Test {
protected:
    // Tests also call this in their loops to get a fresh board. They must close the old one first,
    // because board_ is overwritten here; TearDown then closes the last.
    void SetUp() override {
        board_ = KivOpen(nullptr, 2);
        KivDownloadBitstream(board_, sram_writer_chain, 100.0);
    }
    void TearDown() override { KivClose(board_); }
    void send(const Serial& serial) {
        for (uint32_t v : serial.values) kiv_write32(board_, 0x10, v);
    }
    uint16_t sram(int address) { return sim_board(board_).sram[address]; }
    KivHandle board_;
};

TEST_F(SramWriter, StoresWordsAfterTheStartSequence) {
    Serial s;
    // One start sequence serves all three words, which follow each other without a gap. The
    // addresses include both ends of the 16-bit range.
    s.start();
    s.pair(0x0000, 0x1234);
    s.pair(0xffff, 0x8001);
    s.pair(0x0102, 0xfffe);
    send(s);
    EXPECT_EQ(sram(0x0000), 0x1234);
    EXPECT_EQ(sram(0xffff), 0x8001);
    EXPECT_EQ(sram(0x0102), 0xfffe);
    // The last half clock sent is that of the closing 1 with the clock high, 2 * 1 + 1 = 3.
    EXPECT_EQ(kiv_read32(board_, 0x10), 3u);
}

TEST_F(SramWriter, MalformedSequencesStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(Serial&)> build;
        uint16_t at_5, at_6;  // SRAM words 5 and 6 afterwards
    } cases[] = {
        {"no start sequence", [](Serial& s) { s.pair(5, 0x1111); }, 0, 0},
        {"start with too short a run of zeros",
         [](Serial& s) {
             // The rest of the sequence is well formed, so the length of the run is what makes the
             // writer ignore the word.
             for (int i = 0; i < 63; i++) s.bit(0);
             s.bit(1);
             s.pair(5, 0x1111);
         },
         0, 0},
        {"zeros on a line that is never clocked",
         [](Serial& s) {
             // The value 0 keeps the clock bit low through all 1600 writes, so there is no clock
             // edge and no zero is counted, however long the line stays low.
             for (int i = 0; i < 200; i++) s.half(0);
             s.bit(1);
             s.pair(5, 0x1111);
         },
         0, 0},
        {"closing bit 0 drops the word and what follows",
         [](Serial& s) {
             s.start();
             s.pair(5, 0x1111, 0);
             // This word is well formed, but after the bad closing bit the writer needs a new
             // start sequence before it takes anything.
             s.pair(6, 0x2222);
         },
         0, 0},
        {"a new start sequence drops the partial word",
         [](Serial& s) {
             s.start();
             s.bits(5, 16);
             // This stops after 24 of the word's 32 bits. In the frame of pair(), the first eight
             // zeros of the restart would complete the value as 0x1100, and the ninth would stand
             // in the closing position, where a 0 drops the word.
             s.bits(0x11, 8);
             s.start();
             s.pair(6, 0x2222);
         },
         0, 0x2222},
        {"a word of 32 zero bits does not resynchronise",
         [](Serial& s) {
             s.start();
             s.pair(0, 0);
             s.pair(5, 0x1111);
         },
         0x1111, 0},
    };
    for (const Case& c : cases) {
        // A fresh board for each case keeps words stored by an earlier case from showing up in the
        // checks on words 5 and 6.
        KivClose(board_);
        SetUp();
        Serial s;
        c.build(s);
        send(s);
        EXPECT_EQ(sram(5), c.at_5) << c.what;
        EXPECT_EQ(sram(6), c.at_6) << c.what;
    }
}

// The writer takes a level only after eight writes in a row: a program that
// writes each half clock fewer times stores nothing, even though the register
// reads back what it wrote.
TEST_F(SramWriter, SeesOnlyLevelsHeldForEightWrites) {
    for (int writes : {1, 2, 7, 8, 9, 16}) {
        SCOPED_TRACE(writes);
        KivClose(board_);
        SetUp();
        Serial s;
        // half() reads this count at each call, so it has to be set before start() queues the
        // first bits.
        s.writes = writes;
        s.start();
        s.pair(5, 0x1111);
        send(s);
        EXPECT_EQ(sram(5), writes >= 8 ? 0x1111 : 0);
        EXPECT_EQ(kiv_read32(board_, 0x10), 3u);
    }
}

// A level written fewer than eight times between two runs of another level
// is never seen: a short clock pulse clocks nothing in.
TEST_F(SramWriter, ShortGlitchOfTheClockIsNotSeen) {
    Serial s;
    s.start();
    s.bits(0, 8);
    // Had the pulse clocked in a 1 after the eight zeros, the later bits would move by one place:
    // the address would become 0x0082, the value 0x8888, and the last 1 of 0x1111 would pass as
    // the closing bit. Word 5 would then stay 0.
    s.half(2);
    for (int i = 0; i < 7; i++) s.values.push_back(3);  // too short to clock in a 1
    s.half(2);
    s.bits(5, 8);
    s.bits(0x1111, 16);
    s.bit(1);
    send(s);
    EXPECT_EQ(sram(5), 0x1111);
}

// ------------------------------------------------------------ change-over

std::string hex_block(const std::vector<unsigned char>& block) {
    std::string text;
    // A space, two hexadecimal digits and the terminating null fill the four bytes exactly.
    char byte[4];
    for (unsigned char b : block) {
        snprintf(byte, sizeof byte, " %02x", b);
        text += byte;
    }
    return text;
}

class ChangeOver : public testing::Test {
protected:
    // A board of firmware version.revision whose block says the same.
    std::string make_board(int version, int revision, const std::string& extra = "") {
        // Bytes 2 and 3 carry the firmware version and the last byte, given as 0, receives the
        // check byte. A negative revision wraps in the block, -9 becoming 0xf7, while the record's
        // own line below keeps -9. Each call replaces current_, so tests must read it after the
        // make_board call they mean.
        current_ = with_check_byte({3, 1, static_cast<unsigned char>(version),
                                    static_cast<unsigned char>(revision), 0, 0, 0, 7, 1, 2, 3, 4, 5,
                                    6, 7, 0});
        return dir_.write("board", "user-part XC4028EX\npci-part XC4010E\ninfo-block" +
                                       hex_block(current_) + "\nfirmware-version " +
                                       std::to_string(version) + "\nrevision " +
                                       std::to_string(revision) + "\n" + extra);
    }
    // Puts an image into the SRAM and loads the feeder.
    void prepare(KivHandle board, const std::vector<uint32_t>& image) {
        std::vector<uint16_t>& sram = sim_board(board).sram;
        // The SRAM holds 16-bit words, so each image word takes two, low half first: image word 3
        // goes to SRAM words 6 and 7. Writing the simulator's array directly spares these tests
        // the serial protocol.
        for (size_t w = 0; w < image.size(); w++) {
            sram[2 * w] = static_cast<uint16_t>(image[w]);
            sram[2 * w + 1] = static_cast<uint16_t>(image[w] >> 16);
        }
        KivDownloadBitstream(board, sram_feeder_chain, 100.0);
    }
    static FwImageOptions image_spec() {
        FwImageOptions options;
        options.rows = options.columns = 20;
        options.bits = 178136;
        options.board[0] = 3;
        // Firmware 1.12 differs from that of the boards in these tests, so a board that took the
        // image can be told from one that did not.
        options.version[0] = 1;
        options.version[1] = 12;
        options.x = 6;
        options.y = 9;
        return options;
    }
    TempDir dir_;
    std::vector<unsigned char> current_;
};

// Each board meets each trigger in turn, on a newly written board file. A trigger's index in the
// table is its change-over class, which lets the result be compared with the loop counter.
TEST_F(ChangeOver, EachFirmwareAnswersOnlyItsOwnTrigger) {
    struct Trigger {
        const char* name;
        std::function<void(KivHandle)> send;
    } triggers[] = {
        {"class 0", [](KivHandle b) { kiv_write32(b, 0x38, 0x20000); }},
        {"class 1", [](KivHandle b) { kiv_write32(b, 0x30, 2); }},
        {"class 2",
         [](KivHandle b) {
             // The order matters: the control register write has no effect until the security bit
             // is set, as the next test shows.
             kiv_write32(b, 0x10008, 0x100);
             kiv_write32(b, 0x08, 0x80);
         }},
    };
    struct Board {
        // The revisions sit on both sides of each limit: 1.5 and 1.6 between classes 0 and 1, 1.7
        // and 1.8 between 1 and 2. Class -1 equals no trigger index, so firmware 3.0 must ignore
        // all three.
        int version, revision, change_over_class;
    } boards[] = {{0, 3, 0}, {1, 5, 0}, {1, 6, 1},  {1, 7, 1},
                  {1, 8, 2}, {2, 0, 2}, {1, -9, 2}, {3, 0, -1}};
    std::vector<uint32_t> image = build_fw_image(image_spec());
    for (const Board& b : boards) {
        EXPECT_EQ(change_over_class(b.version, b.revision), b.change_over_class);
        for (int t = 0; t < 3; t++) {
            std::string path = make_board(b.version, b.revision);
            KivHandle board = KivOpen(path.c_str(), 2);
            prepare(board, image);
            triggers[t].send(board);
            // A change-over costs the board its PCI configuration, and nothing here restores it,
            // so the lost flag shows that the trigger worked. It has to be read while the handle
            // is still open.
            bool changed = !sim_board(board).config.pci_config_ok;
            KivClose(board);
            EXPECT_EQ(changed, t == b.change_over_class)
                << "firmware " << b.version << "." << b.revision << ", " << triggers[t].name;
            BoardConfig saved = load_board(path.c_str());
            std::vector<unsigned char> expected = current_;
            if (changed) {
                // The image was not patched: the board takes the image's block.
                expected = with_check_byte({3, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                EXPECT_EQ(saved.firmware_version, 1);
                EXPECT_EQ(saved.revision, 12);
                EXPECT_FALSE(saved.pci_config_ok);
            }
            EXPECT_EQ(std::vector<unsigned char>(saved.info_block, saved.info_block + 16),
                      expected);
        }
    }
}

TEST_F(ChangeOver, NeedsTheFeederAndTheSecurityBit) {
    std::vector<uint32_t> image = build_fw_image(image_spec());
    // Firmware 2.0 is of class 2, so the registers used below are the ones it listens to.
    std::string path = make_board(2, 0);
    KivHandle board = KivOpen(path.c_str(), 2);
    prepare(board, image);
    kiv_write32(board, 0x08, 0x80);  // security bit not set
    EXPECT_TRUE(sim_board(board).config.pci_config_ok);
    kiv_write32(board, 0x10008, 0x100);
    kiv_write32(board, 0x08, 0xc0);  // bit 6 set
    EXPECT_TRUE(sim_board(board).config.pci_config_ok);
    // The security bit has been written by now and 0x80 is the value that triggers, which leaves
    // the missing feeder as the reason for the refusal.
    KivDownloadBitstream(board, sram_writer_chain, 100.0);
    kiv_write32(board, 0x08, 0x80);  // writer instead of feeder
    EXPECT_TRUE(sim_board(board).config.pci_config_ok);
    KivClose(board);
}

TEST_F(ChangeOver, ImageCheckRefusals) {
    const KivPart& part = *kiv_part_by_name("XC4010E");
    auto no_change = [](std::vector<uint32_t>&) {};
    struct Case {
        const char* what;
        bool bad_frames, block;
        // Runs on the finished image, after its check fields were computed; bad_frames and block
        // act earlier, while the image is built.
        std::function<void(std::vector<uint32_t>&)> fault;
        // The exact text check_firmware_image returns; an empty string means the image is
        // accepted.
        std::string problem;
    } cases[] = {
        {"good image", false, true, no_change, ""},
        {"short length count", false, true,
         [](std::vector<uint32_t>& w) { set_field(w.data(), 12, 24, 0); },
         "length count 0 is below the 178136 configuration bits of the XC4010E"},
        {"wrong check field", true, true, no_change, "1 frame(s) with a wrong check field"},
        {"last word missing", false, true, [](std::vector<uint32_t>& w) { w.back() = 0; },
         "the postamble is broken at bit 178112"},
        {"no information bus", false, false, no_change, "no LUT drives the information bus"},
        {"no header", false, true, [](std::vector<uint32_t>& w) { w[0] = 0; },
         "no configuration header"},
    };
    for (const Case& c : cases) {
        FwImageOptions options = image_spec();
        options.bad_frames = c.bad_frames;
        options.block = c.block;
        std::vector<uint32_t> image = build_fw_image(options);
        // The position reported for the missing last word follows from the image's size: 178136
        // bits need 5567 words of 32, and the last of them starts at bit 5566 * 32 = 178112.
        c.fault(image);
        unsigned char block[16];
        EXPECT_EQ(check_firmware_image(image.data(), part, block), c.problem) << c.what;
    }
}

// A rejected image leaves the PCI-interface FPGA to configure itself from
// the serial PROM: the board runs the PROM's firmware, which is the one it
// ran unless an update has succeeded since the PROM was written.
TEST_F(ChangeOver, RejectedImageBringsBackThePromsFirmwareButLosesThePciConfiguration) {
    const std::vector<unsigned char> prom =
        with_check_byte({3, 1, 1, 6, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0});
    struct Case {
        const char* what;
        bool prom_field;  // else the PROM holds the running firmware 1.9
    } cases[] = {{"PROM with the running firmware", false}, {"PROM with firmware 1.6", true}};
    for (const Case& c : cases) {
        FwImageOptions options = image_spec();
        options.bad_frames = true;
        std::string path =
            make_board(1, 9, c.prom_field ? "prom-block" + hex_block(prom) + "\n" : "");
        // make_board has just set current_, so this must come after it. Without a prom-block line
        // the PROM is expected to hold the running block.
        const std::vector<unsigned char> expected = c.prom_field ? prom : current_;
        KivHandle board = KivOpen(path.c_str(), 2);
        prepare(board, build_fw_image(options));
        // Capturing starts after the board is prepared, so the text compared is what the two
        // trigger writes print.
        testing::internal::CaptureStderr();
        kiv_write32(board, 0x10008, 0x100);
        kiv_write32(board, 0x08, 0x80);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kivrt: the PCI-interface FPGA rejected the image in the SRAM (1 frame(s) with a "
                  "wrong check field) and reloaded its firmware from the serial PROM\n")
            << c.what;
        KivClose(board);
        BoardConfig saved = load_board(path.c_str());
        EXPECT_EQ(std::vector<unsigned char>(saved.info_block, saved.info_block + 16), expected)
            << c.what;
        EXPECT_EQ(std::vector<unsigned char>(saved.prom_block, saved.prom_block + 16), expected)
            << c.what;
        EXPECT_EQ(saved.firmware_version, 1) << c.what;
        // Byte 3 is the revision: 6 when the PROM has its own block, 9 when it holds the running
        // firmware. The version is 1 in both cases.
        EXPECT_EQ(saved.revision, expected[3]) << c.what;
        EXPECT_FALSE(saved.pci_config_ok) << c.what;
    }
}

// fwburn's change-over with one step left out: the probes, disabled at the
// start, are not enabled again, so the driver cannot restore the PCI
// configuration space and the board stays unreachable.
TEST_F(ChangeOver, RestoreWithoutEnabledProbesLeavesTheBoardLost) {
    std::string path = make_board(1, 9);
    KivHandle board = KivOpen(path.c_str(), 2);
    KivDisableDriverBoardProbes(board);
    prepare(board, build_fw_image(image_spec()));
    kiv_write32(board, 0x10008, 0x100);
    kiv_write32(board, 0x08, 0x80);
    KivSleep(4.0);
    DWORD returned;
    EXPECT_FALSE(KivSimDeviceIoControl(KivFindBoard(board)->driver_handle, 0x222040, nullptr, 0,
                                       nullptr, 0, &returned, nullptr));
    // The error code is read straight after the failed call, before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    // Without its PCI configuration the board's window reads as all ones.
    EXPECT_EQ(kiv_read8(board, 0), 0xff);
    KivClose(board);
    EXPECT_FALSE(load_board(path.c_str()).pci_config_ok);
}

TEST_F(ChangeOver, ReadsTheBlockThroughEachLutsWiring) {
    // Plain planes stored through non-identity wiring read back as the block.
    const KivPart& part = *kiv_part_by_name("XC4010E");
    FwImageOptions options = image_spec();
    std::vector<uint32_t> image = build_fw_image(options);
    ConfigLayout layout = config_layout(part.rows, part.columns, part.config_bits);
    const uint16_t codes[8] = {0x3210, 0x0010, 0x1200, 0x2110, 0x0100, 0x3000, 0x1010, 0x2200};
    // Plane p lies at y = 9 + p / 2 in LUT 9 or 10: plane 0 at (6, 9, 9), plane 1 at (6, 9, 10),
    // plane 7 at (6, 12, 10).
    for (int p = 0; p < 8; p++) {
        int field = lut_field(layout, 6, 9 + p / 2, 9 + p % 2);
        uint16_t logical = static_cast<uint16_t>(get_field(image.data(), field, 16));
        uint16_t table = 0;
        // Each set bit of the plain table moves from logical address a to the address the wiring
        // turns a into. The table and its wiring code must be changed together, or the LUT would
        // no longer give the same plane.
        for (unsigned a = 0; a < 16; a++)
            if (logical >> a & 1) table |= 1u << wired_address(a, codes[p]);
        set_field(image.data(), field, 16, table);
        set_wiring(image.data(), field, codes[p]);
    }
    // The tables are covered by the frames' check fields, so without this step the image would be
    // refused before its block could be compared.
    fix_check_fields(layout, image.data());
    unsigned char block[16];
    // An ASSERT, because block is not initialised here and comparing it after a refusal would mean
    // nothing.
    ASSERT_EQ(check_firmware_image(image.data(), part, block), "");
    unsigned char expected[16] = {3, 1, 1, 12};
    // Bytes 4 to 14 stay 0 from the initialiser, and the check byte is computed over the 15 bytes
    // before it.
    expected[15] = static_cast<unsigned char>(BrondelRomCRC(15, expected));
    EXPECT_EQ(memcmp(block, expected, 16), 0);
}

}  // namespace
