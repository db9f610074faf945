// What the end-to-end tests of kln2blif share: the banner that starts its
// standard error, and the reader's error line.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "subprocess.h"

// The banner line and the notice after it, which every run writes first.
const std::string kKln2blifBanner =
    "\"kln2blif\" 1.0\n"
    "Converts a Kln design file into BLIF, one model per module or chip.\n"
    "Tri-state buffers, pull resistors, wired nets, opaque macros and IOBs\n"
    "are left out of the models, with a notice on standard error.\n"
    "\n";

// Standard error after the banner, which must be there.
inline std::string diagnostics(const RunResult& r) {
    EXPECT_EQ(r.err.compare(0, kKln2blifBanner.size(), kKln2blifBanner), 0) << r.err.substr(0, 500);
    return r.err.size() >= kKln2blifBanner.size() ? r.err.substr(kKln2blifBanner.size()) : r.err;
}

// The reader's report of `msg` at `line` of the file `file`, with `token` as
// the last token read.
inline std::string error_line(const std::string& file, int line, const std::string& msg,
                              const std::string& token) {
    return "\"" + file + "\":" + std::to_string(line) + " - " + msg + ", last token: \"" + token +
           "\"\n";
}
