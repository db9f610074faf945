// Runs one fuzz input in a forked child process, for code that ends the
// process with exit() on bad input (the converter, the board runtime).
//
// libFuzzer needs the coverage of each run, but a child's coverage counters
// are its own copy. The child therefore copies the counters of the whole
// executable (the fuzz targets link everything statically) into a shared
// mapping before it ends, however it ends, and the parent copies them back.
//
// In the child:
// - standard input, output and error go to /dev/null (set FUZZ_SHOW_OUTPUT=1
//   to keep the programs' messages); sanitizer reports still reach the real
//   standard error;
// - exit() (wrapped at link time: -Wl,--wrap=exit) ends the child with the
//   same status, without libFuzzer's exit handlers;
// - a sanitizer report ends the child through SIGABRT;
// - after a normal return a leak check runs; a leak is a crash too;
// - the current directory is a scratch directory, which the parent empties
//   after every run.
// The parent turns a child that died of a signal into a crash of its own
// (abort), so that libFuzzer records the input. A hang shows up as
// libFuzzer's timeout in the parent; the child dies with the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The scratch directory of this fuzzer process (created on first use, in
// $TMPDIR or /tmp).
const std::string& fuzz_scratch_dir();

// Writes `size` bytes to `name` in the scratch directory; returns its path.
std::string fuzz_write_file(const char* name, const uint8_t* data, size_t size);

// Runs body() in a child process; its return value is the child's exit
// status. Returns the child's exit status (0 to 255).
int fuzz_run_in_child(int (*body)(void* context), void* context);
