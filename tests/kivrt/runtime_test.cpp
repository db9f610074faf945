// The runtime over a simulated board: the virtual clock, the register window
// with and without a configuration, the board record and the driver request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "configurations.h"
#include "sim.h"
#include "subprocess.h"

namespace {

const std::string board_text =
    "user-part XC4028EX\n"
    "pci-part XC4010E\n"
    "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
    "firmware-version 1\n"
    "revision -7\n"
    "dram-tail 0 3\n";

class RuntimeTest : public testing::Test {
protected:
    KivHandle open(const std::string& extra = "") {
        path_ = dir_.write("test.board", board_text + extra);
        return KivOpen(path_.c_str(), 2);
    }
    TempDir dir_;
    std::string path_;
};

TEST(ClockTest, SleepsAdvanceTheVirtualClockOnly) {
    int64_t start = sim_now();
    KivSleep(1.5);
    EXPECT_EQ(sim_now() - start, 1500000000);
    KivMicroDelay(10);
    EXPECT_EQ(sim_now() - start, 1500010000);
    KivSleep(-1);
    KivMicroDelay(-5);
    KivSleep(0);
    EXPECT_EQ(sim_now() - start, 1500010000);
}

TEST_F(RuntimeTest, UnconfiguredUserFpgasReadAllOnesAndIgnoreWrites) {
    KivHandle board = open();
    for (uint32_t offset : {0x10u, 0x20004u, 0x20020u, 0x1234u}) {
        KivSimWrite32(board, offset, 5);
        EXPECT_EQ(KivSimRead32(board, offset), 0xffffffffu) << offset;
    }
    KivClose(board);
}

// Starts the DRAM test, writes two words through its registers and reads
// them back.
void exercise_dram(KivHandle board) {
    KivSimWrite32(board, 0x30, 3);
    for (int i = 0; i < 8; i++) KivSimWrite32(board, 0x20000, 0);
    KivSimWrite32(board, 0x20004, 100);
    KivSimWrite32(board, 0x20008, 0x12345678);
    KivSimWrite32(board, 0x20008, 0x9abcdef0);
    EXPECT_EQ(KivSimRead32(board, 0x20004), 102u);
    KivSimWrite32(board, 0x2000c, 100);
    EXPECT_EQ(KivSimRead32(board, 0x20020), 0x12345678u);
    EXPECT_EQ(KivSimRead32(board, 0x20020), 0x9abcdef0u);
    EXPECT_EQ(KivSimRead32(board, 0x2000c), 102u);
}

TEST_F(RuntimeTest, DramTestAnswersOnlyAfterItsStartAndEightInitialisationCycles) {
    KivHandle board = open();
    EXPECT_EQ(KivDownloadBitstream(board, dramtest_chain, 30.0), 0);
    // Cycles before 3 is written to 0x30 are lost.
    for (int i = 0; i < 8; i++) KivSimWrite32(board, 0x20000, 0);
    KivSimWrite32(board, 0x30, 3);
    for (int i = 0; i < 7; i++) KivSimWrite32(board, 0x20000, 0);
    KivSimWrite32(board, 0x20004, 0);
    KivSimWrite32(board, 0x20008, 0);
    KivSimWrite32(board, 0x2000c, 0);
    EXPECT_EQ(KivSimRead32(board, 0x20020), 0xffffffffu);
    exercise_dram(board);
    KivClose(board);
}

TEST_F(RuntimeTest, FaultyConfigurationLeavesTheFpgasUnconfigured) {
    KivHandle board = open();
    KivDownloadBitstream(board, dramtest_chain, 30.0);
    exercise_dram(board);

    KivBitstream copy[CHAIN_LENGTH];
    KivGeometry geometry = *dramtest_chain[2].geometry;
    for (int n = 0; n < CHAIN_LENGTH; n++) {
        copy[n] = dramtest_chain[n];
        copy[n].next = n < CHAIN_LENGTH - 1 ? &copy[n + 1] : nullptr;
    }
    geometry.part_code = 1;
    copy[2].geometry = &geometry;
    testing::internal::CaptureStderr();
    EXPECT_EQ(KivDownloadBitstream(board, copy, 30.0), -1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kivrt: configuration not loaded: variant 3: geometry: the first three words are neither 0 nor the "
        "part\n");
    KivSimWrite32(board, 0x2000c, 100);
    EXPECT_EQ(KivSimRead32(board, 0x20020), 0xffffffffu);
    KivClose(board);
}

TEST_F(RuntimeTest, NoVariantForTheBoardsPart) {
    KivHandle board = open();
    KivBitstream first = dramtest_chain[0];
    first.next = nullptr;
    testing::internal::CaptureStderr();
    KivDownloadBitstream(board, &first, 30.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivrt: configuration not loaded: no variant for the board's XC4028EX user FPGAs\n");
    EXPECT_EQ(KivSimRead32(board, 0x20020), 0xffffffffu);
    KivClose(board);
}

TEST_F(RuntimeTest, InformationBlockAndRecord) {
    KivHandle board = open();
    const unsigned char block[16] = {3,    1,    1,    9, 0, 1, 0x23, 0x45,
                                     0x42, 0x52, 0x4e, 0, 0, 0, 0,    0xa3};
    for (uint32_t k = 0; k < 16; k++) EXPECT_EQ(KivSimRead8(board, k * 0x40), block[k]) << k;
    EXPECT_EQ(KivSimRead8(board, 0x20), 0xff);
    KivReadInfo(board);
    KivBoard* record = KivFindBoard(board);
    EXPECT_NE(record->driver_handle, nullptr);
    EXPECT_EQ(record->firmware_version, 1);
    EXPECT_EQ(record->revision, -7);
    KivClose(board);
}

// The PCI interface's registers (the table of kivrt/pci_interface.h): each
// keeps its own value; the security bit only where it sticks; the
// information block is read only; beyond it the user FPGAs answer.
TEST_F(RuntimeTest, PciInterfaceRegistersKeepWhatIsWritten) {
    struct Case {
        const char* board;
        uint32_t security_read;
    };
    for (const Case& c : {Case{"", 0x1ffu}, Case{"security-bit-sticks no\n", 0xffu}}) {
        SCOPED_TRACE(c.board);
        KivHandle board = open(c.board);
        const uint32_t registers[][2] = {
            {0x08, 0x11111111}, {0x30, 0x22222220}, {0x38, 0x33333333}, {0x10008, 0x1ff}};
        for (const auto& r : registers) KivSimWrite32(board, r[0], r[1]);
        for (const auto& r : registers)
            EXPECT_EQ(KivSimRead32(board, r[0]), r[0] == 0x10008 ? c.security_read : r[1])
                << std::hex << r[0];
        KivSimWrite32(board, 0x40, 0x77);
        EXPECT_EQ(KivSimRead32(board, 0x40), 1u);  // information block byte 1
        EXPECT_EQ(KivSimRead32(board, 16 * 0x40), 0xffffffffu);
        KivClose(board);
    }
}

TEST_F(RuntimeTest, DriverRestoresThePciConfigurationAndTheBoardKeepsIt) {
    KivHandle board = open("pci-config lost\n");
    EXPECT_EQ(KivSimRead8(board, 0), 0xff);  // the window does not answer
    HANDLE driver = KivFindBoard(board)->driver_handle;
    DWORD returned = 7;
    EXPECT_TRUE(
        KivSimDeviceIoControl(driver, 0x222040, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(KivSimRead8(board, 0), 3);
    KivClose(board);
    EXPECT_NE(read_file(path_).find("pci-config ok\n"), std::string::npos);
    EXPECT_EQ(read_file(path_).find("pci-config lost"), std::string::npos);
}

// Every refused request returns 0, leaves its reason for GetLastError and
// leaves the PCI configuration space lost.
TEST_F(RuntimeTest, DriverRefusalsAndTheirReasons) {
    int in = 0;
    struct Case {
        const char* what;
        std::string extra;  // board file lines
        bool probes;        // driver board probes enabled at the request
        bool other_handle;
        DWORD code;
        void* in_buffer;
        DWORD error;
    } cases[] = {
        {"driver that cannot restore", "driver-restores-pci no\n", true, false, 0x222040, nullptr,
         ERROR_INVALID_FUNCTION},
        {"unknown request", "", true, false, 0x222044, nullptr, ERROR_INVALID_FUNCTION},
        {"not a board's driver handle", "", true, true, 0x222040, nullptr, ERROR_INVALID_HANDLE},
        {"request with a buffer", "", true, false, 0x222040, &in, ERROR_INVALID_PARAMETER},
        // The driver cannot find the board again while its probes are off.
        {"board probes disabled", "", false, false, 0x222040, nullptr, ERROR_NOT_READY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KivHandle board = open("pci-config lost\n" + c.extra);
        if (!c.probes) KivDisableDriverBoardProbes(board);
        HANDLE driver =
            c.other_handle ? static_cast<HANDLE>(&in) : KivFindBoard(board)->driver_handle;
        DWORD returned = 7;
        EXPECT_FALSE(KivSimDeviceIoControl(driver, c.code, c.in_buffer, c.in_buffer ? 4 : 0,
                                           nullptr, 0, &returned, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(KivSimRead8(board, 0), 0xff);
        KivClose(board);
        EXPECT_NE(read_file(path_).find("pci-config lost\n"), std::string::npos);
    }
}

// A program that disables the probes and forgets to enable them again
// before the restore cannot get its board back; enabling them mends that.
TEST_F(RuntimeTest, RestoreNeedsTheDriverBoardProbes) {
    KivHandle board = open("pci-config lost\n");
    HANDLE driver = KivFindBoard(board)->driver_handle;
    DWORD returned;
    KivDisableDriverBoardProbes(board);
    EXPECT_FALSE(
        KivSimDeviceIoControl(driver, 0x222040, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(KivSimRead8(board, 0), 0xff);
    KivEnableDriverBoardProbes(board);
    EXPECT_TRUE(
        KivSimDeviceIoControl(driver, 0x222040, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(KivSimRead8(board, 0), 3);
    KivDisableDriverBoardProbes(board);  // probes off after the restore change nothing
    EXPECT_EQ(KivSimRead8(board, 0), 3);
    KivClose(board);
    EXPECT_NE(read_file(path_).find("pci-config ok\n"), std::string::npos);
}

// A board file is held from KivOpen to KivClose: opening it again
// meanwhile, here or in another process, ends that process with a message.
TEST_F(RuntimeTest, ABoardFileIsHeldUntilItIsClosed) {
    KivHandle board = open();
    EXPECT_EXIT(
        KivOpen(path_.c_str(), 2), testing::ExitedWithCode(1),
        testing::HasSubstr("kivrt: board file " + path_ + " is in use by another program\n"));
    KivClose(board);
    board = KivOpen(path_.c_str(), 2);
    KivClose(board);
}

TEST_F(RuntimeTest, ClosedOrNullHandleEndsTheProcess) {
    KivHandle board = open();
    KivClose(board);
    EXPECT_EXIT(KivSimRead32(board, 0), testing::ExitedWithCode(1),
                testing::HasSubstr("is not the handle of an open board"));
    // With no board open, a null handle is no handle either.
    EXPECT_EXIT(KivSimRead32(nullptr, 0), testing::ExitedWithCode(1),
                testing::HasSubstr("is not the handle of an open board"));
}

}  // namespace
