// What the end-to-end tests of kln2blif share: the banner that starts its
// standard error, the reader's error line, and the run that has every BLIF
// file of a clean conversion read by two real BLIF readers (ABC and Yosys;
// a target that includes this defines KLN2BLIF_PATH, ABC_PATH and
// YOSYS_PATH).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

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

// ABC reports a failed read on its output and still exits with 0.
inline bool abc_complains(const std::string& output) {
    for (const char* word : {"failed", "Error", "error", "Cannot", "cannot"})
        if (output.find(word) != std::string::npos) return true;
    return false;
}

// ABC and Yosys read the BLIF file `blif` without an error. A text that
// both have read already in this test program is not read again: tests
// that convert one design several times stay cheap. The readers get a copy
// under a plain name, which their command languages take as it is.
//
// ABC's usual reader takes a model without logic (no ".names", no ".latch")
// for a black box and crashes on it; a file with such a model is read with
// its reader of flat networks ("-n"). That reader refuses an output that
// nothing in the file drives, so a model without logic whose outputs are
// driven by cells left out of BLIF, or by nothing (`undriven_outputs`: the
// conversion said so), no reader of ABC takes: only Yosys reads that file.
inline void expect_blif_readers_accept(const std::string& blif, bool undriven_outputs) {
    static std::set<size_t> read_already;
    std::string text = read_file(blif);
    if (!read_already.insert(std::hash<std::string>()(text)).second) return;
    SCOPED_TRACE("read back: " + blif);
    TempDir dir;
    std::string copy = dir.write("read.blif", text);
    bool model_without_logic = false;
    for (size_t model = text.find(".model "); model != std::string::npos;) {
        size_t next = text.find("\n.model ", model);
        std::string body = text.substr(model, next == std::string::npos ? next : next - model);
        if (body.find("\n.names ") == std::string::npos &&
            body.find("\n.latch ") == std::string::npos)
            model_without_logic = true;
        model = next == std::string::npos ? next : next + 1;
    }
    if (!model_without_logic || !undriven_outputs) {
        std::string read = model_without_logic ? "read_blif -n " : "read_blif ";
        RunResult abc = run_program({ABC_PATH, "-c", read + copy + "; print_stats"});
        std::string abc_output = abc.out + abc.err;
        EXPECT_EQ(abc.status, 0) << abc_output;
        EXPECT_FALSE(abc_complains(abc_output)) << abc_output;
        EXPECT_NE(abc_output.find("i/o ="), std::string::npos) << abc_output;
    }
    RunResult yosys = run_program({YOSYS_PATH, "-q", "-p", "read_blif " + copy});
    EXPECT_EQ(yosys.status, 0) << yosys.out << yosys.err;
    EXPECT_EQ((yosys.out + yosys.err).find("ERROR"), std::string::npos) << yosys.out << yosys.err;
}

// The BLIF files in the folder `dir`, each with what tells a new or
// replaced file apart from the one that was there: its inode, time and size.
inline std::map<std::string, std::tuple<ino_t, long, long, off_t>> blif_files_in(
    const std::string& dir) {
    std::map<std::string, std::tuple<ino_t, long, long, off_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir)) {
        struct stat st;
        if (entry.path().extension() != ".blif" || stat(entry.path().c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        files[entry.path().string()] = {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                        st.st_size};
    }
    return files;
}

// Runs kln2blif (KLN2BLIF_PATH) with `args` in `cwd`, as run_program does.
// When the run ends with status 0, every BLIF file that it made or replaced
// (the "-output" file, the units' files in `cwd`) must be read by ABC and
// Yosys without an error: a clean conversion is one that readers take.
inline RunResult run_kln2blif(std::vector<std::string> args, const std::string& cwd = "",
                              const std::string& stdin_file = "",
                              const std::vector<std::string>& env = {},
                              long address_space_kib = 0) {
    auto before = blif_files_in(cwd);
    args.insert(args.begin(), KLN2BLIF_PATH);
    RunResult r = run_program(args, cwd, stdin_file, env, address_space_kib);
    if (r.status != 0) return r;
    std::vector<std::string> written;
    for (size_t i = 1; i + 1 < args.size(); i++) {
        if (args[i] != "-output") continue;
        std::filesystem::path output = args[i + 1];
        if (output.is_relative() && !cwd.empty()) output = std::filesystem::path(cwd) / output;
        struct stat st;
        if (stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) written.push_back(output);
    }
    for (const auto& [file, identity] : blif_files_in(cwd)) {
        auto earlier = before.find(file);
        if (earlier == before.end() || earlier->second != identity) written.push_back(file);
    }
    bool undriven_outputs = r.err.find("Not implemented - blif") != std::string::npos ||
                            r.err.find("as an output but not driven") != std::string::npos;
    for (const std::string& file : written) expect_blif_readers_accept(file, undriven_outputs);
    return r;
}
