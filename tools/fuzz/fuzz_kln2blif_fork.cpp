// Fuzz target: the whole converter through kln2blif's own main, on an
// arbitrary design file, with "-output" naming a scratch file. Each input runs
// in a child process (fork_runner.h), so the converter's exit() on bad input
// ends only the child. fuzz_kln2blif does the same in-process, much faster.
#include <cstddef>
#include <cstdint>

#include "fork_runner.h"

// converter/main.cpp, compiled with main renamed.
int kln2blif_main(int argc, char** argv);

static int convert(void*) {
    char program[] = "kln2blif";
    char input_option[] = "-input";
    char input[] = "input.kln";
    char output_option[] = "-output";
    char output[] = "out.blif";
    char* argv[] = {program, input_option, input, output_option, output, nullptr};
    return kln2blif_main(5, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write_file("input.kln", data, size);
    fuzz_run_in_child(convert, nullptr);
    return 0;
}
