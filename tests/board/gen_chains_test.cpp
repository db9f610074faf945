// gen_chains with a folder of configuration files (board/CONFIGURATIONS.md):
// the folder it writes of its stand-ins gives the stand-in chains byte for
// byte, what the design tools write is taken, and a bad folder is refused
// with its file and line named.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

class GenChains : public testing::Test {
protected:
    void SetUp() override {
        RunResult r = run_program({GEN_CHAINS_PATH, "-write-stand-ins", folder_});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out + r.err, "");
    }
    // gen_chains for `design`, from the folder (or the stand-ins).
    RunResult generate(const std::string& design, const std::string& output,
                       bool from_folder = true) {
        std::vector<std::string> args = {GEN_CHAINS_PATH, design, dir_.file(output)};
        if (from_folder) args.push_back(folder_);
        return run_program(args);
    }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    TempDir dir_;
    const std::string folder_ = dir_.file("configurations");
};

TEST_F(GenChains, TheFolderOfTheStandInsGivesTheStandInChains) {
    const std::vector<std::string> parts = {"XC4010E",   "XC4020E",  "XC4028EX",  "XC4010XL",
                                            "XC4028XLA", "XC4044XL", "XC4044XLA", "XC4085XLA"};
    for (const std::string design : {"dramtest", "sram_writer", "sram_feeder"}) {
        std::vector<std::string> expected;
        for (const std::string& part : parts) {
            expected.push_back(part + ".rbt");
            expected.push_back(part + ".signals");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list_dir(file(design)), expected) << design;
        RunResult stand_in = generate(design, "stand_in.cpp", false);
        RunResult folder = generate(design, "folder.cpp");
        ASSERT_EQ(stand_in.status, 0) << stand_in.err;
        ASSERT_EQ(folder.status, 0) << folder.err;
        EXPECT_EQ(folder.out + folder.err, "");
        const std::string chain = read_file(dir_.file("stand_in.cpp"));
        EXPECT_NE(chain.find(design + "_chain[CHAIN_LENGTH]"), std::string::npos);
        EXPECT_EQ(read_file(dir_.file("folder.cpp")), chain) << design;
    }
}

// The bytes of the array `data_<n>` of a generated chain source.
std::vector<unsigned char> data_array(const std::string& source, int n) {
    const std::string head = "data_" + std::to_string(n) + "[] = {";
    size_t at = source.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    std::vector<unsigned char> bytes;
    for (at += head.size(); source.compare(at, 2, "};") != 0; at++)
        if (source.compare(at, 2, "0x") == 0)
            bytes.push_back(std::stoi(source.substr(at + 2, 2), nullptr, 16));
    return bytes;
}

// One chip's own raw-bits file beside the one of the others, written as the
// design tools may (other header lines, CR LF, lines of any length), and a
// signal table with blank lines and a name that C must quote: chip 2's bits
// are bit 2 of each element, and the name reaches the table as it is.
TEST_F(GenChains, TakesAChipsOwnFileAndWhatTheDesignToolsWrite) {
    const int bits = 178136;  // the XC4010E
    std::string own = "Xilinx ASCII Bitstream\r\nCreated by the design tools\r\nBits: 178136\r\n";
    std::string pattern;
    for (int e = 0; e < bits; e++) pattern += e % 3 == 0 ? '1' : '0';
    for (int e = 0; e < bits; e += 1000) own += pattern.substr(e, 1000) + "\r\n";
    write("dramtest/XC4010E.chip2.rbt", own);
    write("dramtest/XC4010E.signals",
          "\r\n\"q\\uote\" 3 -7\r\nab 0 40\r\n  \r\nz 1 2147483647\r\n");
    RunResult r = generate("dramtest", "chain.cpp");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string source = read_file(dir_.file("chain.cpp"));
    EXPECT_NE(
        source.find(
            "    {\"\\\"q\\\\uote\\\"\", {3, -7}, 0},\n    {\"ab\", {0, 40}, 0},\n"
            "    {\"z\", {1, 2147483647}, 0},\n};\nconst KivSignalTable signal_table_0 = {1, 3,"),
        std::string::npos)
        << source.substr(0, 2000);

    // The data block: a 0 byte, the bit count, the stream length, the stream.
    std::vector<unsigned char> block = data_array(source, 0);
    ASSERT_GT(block.size(), 9u);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1] | block[2] << 8 | block[3] << 16, bits);
    const uLong stream = block[5] | block[6] << 8 | block[7] << 16 | block[8] << 24;
    std::vector<unsigned char> elements((bits + 1) / 2);
    uLongf length = elements.size();
    ASSERT_EQ(uncompress(elements.data(), &length, block.data() + 9, stream), Z_OK);
    ASSERT_EQ(length, elements.size());
    // The shared file's bits (the stand-in's) from XC4010E.rbt.
    std::string shared;
    {
        std::string text = read_file(file("dramtest/XC4010E.rbt"));
        size_t at = text.find("\nBits:");
        at = text.find('\n', at + 1) + 1;
        for (; at < text.size(); at++)
            if (text[at] == '0' || text[at] == '1') shared += text[at];
    }
    ASSERT_EQ(shared.size(), static_cast<size_t>(bits));
    int wrong = 0;
    for (int e = 0; e < bits; e++) {
        const int element = elements[e / 2] >> (e % 2 * 4) & 0xf;
        const int s = shared[e] == '1';
        const int expected = s | s << 1 | (pattern[e] == '1') << 2 | s << 3;
        if (element != expected && wrong++ < 5) ADD_FAILURE() << "element " << e << ": " << element;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GenChains, RefusesABadFolderNamingTheFileAndLine) {
    const std::string rbt = file("dramtest/XC4010E.rbt");
    const std::string signals = file("dramtest/XC4010E.signals");
    const std::string other_part = read_file(file("dramtest/XC4020E.rbt"));
    const std::string header = "Xilinx ASCII Bitstream\nPart: XC4010E\n";
    const std::string bad_line =
        ": a line of the signal table is a name and two location words (whole numbers)";
    struct Case {
        const char* what;
        std::string name;  // the file changed, in the folder; "" for none
        std::string text;  // its new text; "-" removes it
        std::string err;
    } cases[] = {
        {"no raw-bits file", "dramtest/XC4010E.rbt", "-",
         "no raw-bits file for chip 0 of the XC4010E: neither " +
             file("dramtest/XC4010E.chip0.rbt") + " nor " + rbt + " exists"},
        {"no signal table", "dramtest/XC4010E.signals", "-",
         signals + ": cannot open: No such file or directory"},
        {"bits of another part", "dramtest/XC4010E.rbt", other_part,
         rbt + ": 329304 configuration bits, but the XC4010E has 178136"},
        {"no bits", "dramtest/XC4010E.rbt", header,
         rbt + ": 0 configuration bits, but the XC4010E has 178136"},
        {"a chip's own file too short", "dramtest/XC4010E.chip3.rbt", header + "0101\n",
         file("dramtest/XC4010E.chip3.rbt") + ": 4 configuration bits, but the XC4010E has 178136"},
        {"a bad bit line", "dramtest/XC4010E.rbt", header + "0101\n\n0121\n",
         rbt + ":5: a line of bits holds only 0 and 1"},
        {"a bit line with a blank", "dramtest/XC4010E.rbt", header + "0101 1\n",
         rbt + ":3: a line of bits holds only 0 and 1"},
        {"not sorted", "dramtest/XC4010E.signals", "a 0 1\nb 0 2\nb 1 2\nB 0 3\n",
         signals + ":4: the signal table is not sorted: B comes after b"},
        {"one location word", "dramtest/XC4010E.signals", "a 0 1\nb 0\n",
         signals + ":2" + bad_line},
        {"three location words", "dramtest/XC4010E.signals", "a 0 1 2\n",
         signals + ":1" + bad_line},
        {"a word that is no number", "dramtest/XC4010E.signals", "a 0 1\n\nb 0 0x10\n",
         signals + ":3" + bad_line},
        {"a word beyond 32 bits", "dramtest/XC4010E.signals", "a 0 2147483648\n",
         signals + ":1" + bad_line},
        {"a lone minus", "dramtest/XC4010E.signals", "a - 1\n", signals + ":1" + bad_line},
        {"no signals", "dramtest/XC4010E.signals", "\n \t\n",
         signals + ": the signal table has no signals"},
        {"a later part", "dramtest/XC4085XLA.signals", "-",
         file("dramtest/XC4085XLA.signals") + ": cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name);
        const bool existed = file_exists(path);
        const std::string before = existed ? read_file(path) : "";
        if (c.text == "-")
            std::remove(path.c_str());
        else
            write(c.name, c.text);
        RunResult r = generate("dramtest", "chain.cpp");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "gen_chains: " + c.err + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(list_dir(dir_.path()) == std::vector<std::string>{"configurations"}) << c.what;
        if (existed)
            write(c.name, before);
        else
            std::remove(path.c_str());
    }
}

}  // namespace
