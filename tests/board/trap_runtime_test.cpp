// The trapping runtime of tests/helpers, which the window path's tests of
// dramcheck and fwburn run: what it serves and how, what it refuses, and
// that faults outside its window are not its own. Its probe
// (tests/helpers/trap_probe.cpp) reaches the window with chosen
// instruction encodings.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

// The information block's bytes, all different, so that every offset read
// shows which byte it reached (byte k lies at window offset k * 0x40).
const unsigned char block[16] = {0x13, 0x21, 0x31, 0x41, 0xa5, 0xb6, 0xc7, 0xd8,
                                 0xe9, 0xfa, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0x50};

std::string board_text() {
    std::string text = "user-part XC4028EX\npci-part XC4010E\ninfo-block";
    char byte[4];
    for (unsigned char b : block) {
        snprintf(byte, sizeof byte, " %02x", b);
        text += byte;
    }
    return text + "\nfirmware-version 1\nrevision 9\n";
}

// What the probe's served forms must leave in their registers: the byte of
// the block at the offset read (k * 0x40 gives byte k), the value stored in
// the security register and read back, all ones where nothing answers; a
// 32-bit load leaves no bit above 32.
std::string served_forms() {
    const struct {
        const char* name;
        unsigned value;
    } forms[] = {
        {"load-base", block[2]},
        {"load-disp8", block[3]},
        {"load-sib-scale4", block[1]},
        {"load-base-disp0", block[4]},
        {"load-sib-no-base", block[5]},
        {"store-disp32-load-sib-scale8", 0x9abc5678},
        {"store-load-into-base", 0x00c0ffee},
        {"byte-load-disp32", block[6]},
        {"byte-load-sib-scale2", block[13]},
        {"load-unanswered", 0xffffffff},
    };
    std::string text;
    char line[64];
    for (const auto& form : forms) {
        snprintf(line, sizeof line, "%s %x\n", form.name, form.value);
        text += line;
    }
    return text;
}

class TrapRuntime : public testing::Test {
protected:
    RunResult probe(const std::string& form, bool trap_flag = false) {
        std::string board = dir_.write("probe.board", board_text());
        return run_program(
            {trap_probe(), board, form}, dir_.path(), "",
            {std::string("TRAP_RUNTIME_MODE=") + (trap_flag ? "trap-flag" : "decode")});
    }
    TempDir dir_;
};

// The runtime has the interface's operations, and neither the simulator's
// additions, which would give the programs the simulator's accessors
// instead of the window, nor the simulator's operations compiled into it
// under their prefix.
TEST_F(TrapRuntime, HasTheInterfacesOperationsOnly) {
    const std::vector<std::string> interface = {"KivOpen",
                                                "KivClose",
                                                "KivDisableDriverBoardProbes",
                                                "KivEnableDriverBoardProbes",
                                                "KivDownloadBitstream",
                                                "KivMicroDelay",
                                                "KivSleep",
                                                "KivReadInfo",
                                                "KivFindBoard",
                                                "KivReadRbtFile",
                                                "KivStateIsRAM",
                                                "KivStateLUT",
                                                "KivStateSetLUT",
                                                "KivStateFixCRC",
                                                "BrondelRomCRC"};
    const std::vector<std::string> hidden = {
        "KivSimRead32",  "KivSimWrite32",  "KivSimRead8", "KivSimDeviceIoControl",
        "KivSimPciPart", "KivSimPartName", "sim_KivOpen", "sim_KivSimRead32"};
    std::vector<std::string> argv = {trap_probe(), dir_.write("probe.board", board_text()), "has"};
    std::string expected;
    for (const std::string& name : interface) {
        argv.push_back(name);
        expected += name + " yes\n";
    }
    for (const std::string& name : hidden) {
        argv.push_back(name);
        expected += name + " no\n";
    }
    RunResult r = run_program(argv, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(TrapRuntime, ServesTheAddressingFormsOfTheThreeInstructions) {
    RunResult r = probe("served");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, served_forms());
    EXPECT_EQ(r.err, "");
}

// The cross-check of the decoding: in the trap-flag mode the processor
// makes the register transfer and steps over the instruction itself. The
// probe's forms and a dramcheck run give the same in both modes, with the
// same accesses served.
TEST_F(TrapRuntime, TrapFlagModeGivesWhatDecodingGives) {
    RunResult r = probe("served", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, served_forms());
    EXPECT_EQ(r.err, "");

    std::string board = dir_.write("weak.board", board_text() +
                                                     "dram-tail 0 3\ndram-hold 1e9\n"
                                                     "weak-cell 0 0 0 5 200\n"
                                                     "weak-row 12 6 100 100\n");
    const std::vector<std::string> args = {"-dev", board, "-s", "-l", "-b", "-c", "2"};
    TrapCounts decoded, stepped;
    RunResult by_decoding =
        run_with_trap_runtime(DRAMCHECK_ANY_RUNTIME_PATH, args, dir_.path(), &decoded);
    RunResult by_stepping =
        run_with_trap_runtime(DRAMCHECK_ANY_RUNTIME_PATH, args, dir_.path(), &stepped, true);
    EXPECT_EQ(by_decoding.status, 0) << by_decoding.err;
    EXPECT_NE(by_decoding.out.find("0 0 0 5\n"), std::string::npos) << by_decoding.out;
    EXPECT_EQ(by_stepping.status, by_decoding.status);
    EXPECT_EQ(by_stepping.out, by_decoding.out);
    EXPECT_EQ(by_stepping.err, by_decoding.err);
    EXPECT_EQ(stepped.reads, decoded.reads);
    EXPECT_EQ(stepped.byte_reads, decoded.byte_reads);
    EXPECT_EQ(stepped.writes, decoded.writes);
    EXPECT_GT(decoded.reads, 0);
}

// Every other instruction, prefix or width stops the program with status
// 70 before it goes on, in both modes: served, it would read or write the
// board wrongly.
TEST_F(TrapRuntime, RefusesOtherInstructionsAndWidths) {
    const std::string unknown = ": only 32-bit loads and stores and byte loads are served\n";
    const struct Case {
        const char* form;
        const char* access;  // "read of window offset 0x..."
        std::string reason;
    } cases[] = {
        {"load16", "read of window offset 0x0", unknown},
        {"load64", "read of window offset 0x0", unknown},
        {"load-word-zero-extended", "read of window offset 0x0", unknown},
        {"store8", "write of window offset 0x10008", unknown},
        {"add", "write of window offset 0x10008", unknown},
        {"beyond", "read of window offset 0x3fffe", ": the access ends beyond the window\n"},
    };
    for (bool trap_flag : {false, true}) {
        // Under wine each start takes a while: the trap-flag mode, which
        // refuses through the same code, on Linux only.
        if (trap_flag && !windows_build_dir().empty()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.form) + (trap_flag ? ", trap-flag mode" : ""));
            RunResult r = probe(c.form, trap_flag);
            EXPECT_EQ(r.status, 70);
            EXPECT_EQ(r.out, "");
            const std::string head = std::string("trap runtime: cannot serve the ") + c.access +
                                     " by the instruction at ";
            EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
            EXPECT_GT(r.err.size(), c.reason.size());
            EXPECT_EQ(r.err.substr(r.err.size() - c.reason.size()), c.reason) << r.err;
        }
    }
}

// A fault outside the window goes to the handler that was there before:
// the system's, or a sanitizer's, which reports it.
TEST_F(TrapRuntime, FaultsOutsideTheWindowGoToThePreviousHandler) {
    RunResult r = probe("crash");
    EXPECT_EQ(r.out.find("not stopped"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("trap runtime"), std::string::npos) << r.err;
    if (!windows_build_dir().empty()) {
        // Wine's report of an unhandled exception (its exit status varies
        // with the debugger it starts).
        EXPECT_NE((r.out + r.err).find("page fault on write access to"), std::string::npos)
            << r.out << r.err;
    } else {
#ifdef SANITIZED
        EXPECT_NE(r.err.find("AddressSanitizer: SEGV"), std::string::npos) << r.err;
        EXPECT_NE(r.status, 0);
#else
        EXPECT_EQ(r.status, 128 + SIGSEGV);
#endif
    }
}

}  // namespace
