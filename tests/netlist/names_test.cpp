// Source-name derivation.
#include <gtest/gtest.h>

#include "names.h"
#include "net.h"

namespace {

TEST(SourceNames, Examples) {
    const struct {
        const char* input;
        const char* result;
    } cases[] = {
        {"ADDR-_3", "ADDR[3]"},
        {"BUS-_12_4", "BUS[12][4]"},
        {"TOP-_CTRL-_3", "TOP.CTRL[3]"},
        {"U1-R12", "U1$R12"},
        {"X-_3R5", "X[3]$R5"},
        {"A-Rx-y", "A$Rx-y"},
        {"A-B", "A-B"},
        {"A-E", "A$E"},
        {"A-_", "A_"},
        {"PLAIN", "PLAIN"},
        // more of the same rules
        {"P_R_E", "P_R_E"},     // no delimiter: unchanged, whatever it holds
        {"A-", "A-"},           // delimiter at the end stays
        {"A--_2", "A-[2]"},     // an ordinary delimiter before a special one
        {"X-R5_3", "X$R5[3]"},  // index after a generated part
        {"S-_f_g7", "S.f.g7"},  // two field names
        {"-_1", "[1]"},         // delimiter at the start
        {"A-_1x", "A[1]x"},     // text after an index is kept
    };
    for (const auto& c : cases) {
        char copy[64];
        std::snprintf(copy, sizeof copy, "%s", c.input);
        char* result = Vorn_get_source_name(copy);
        EXPECT_STREQ(result, c.result) << c.input;
        EXPECT_EQ(result, SaveString(c.result)) << c.input;  // interned
        EXPECT_STREQ(copy, c.input);                         // argument unchanged
    }
    EXPECT_EQ(Vorn_get_source_name(nullptr), nullptr);
    EXPECT_EQ(delimiter_length, 1);
}

TEST(SourceNames, Helpers) {
    DynArray<char> buffer(1);
    append_string(buffer, "ab");
    append_n_string(buffer, "cdef", 2);
    append_n_string(buffer, "g", 5);
    EXPECT_EQ(internalize(buffer), SaveString("abcdg"));
    DynArray<char> empty(1);
    EXPECT_EQ(internalize(empty), SaveString(""));
}

}  // namespace
