// Fuzz target: dramcheck end to end, through its own main, on a board whose
// DRAM fields come from the input, against the board simulator.
//
// Input: byte 0 picks the columns tested (1 to 4), bytes 1 and 2 the time
// without refresh (0 to 65535 ms); the rest is appended to the required
// fields of a board file, so that it mostly gives DRAM fields (dram-seed,
// dram-tail, weak-row, temperature, ...). dramcheck runs with -l -b, in a
// child process of its own (the simulator ends the process on a board file
// that does not read), its standard output kept in a file.
//
// The invariants, from what it printed: the failing words are at most the
// failing bits; the bits listed one by one, the chips' totals and each
// chip's rows and columns with their counts all add up to the failing bits;
// a chip's number of failing rows and columns is the number it lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fork_runner.h"
#include "kivrt.h"

int dramcheck_main(int argc, char** argv);

// The programs bind these to the loaded runtime; here the simulator is
// linked in.
const KivAccess kiv_access = {KivSimRead32,  KivSimWrite32,  KivSimRead8, KivSimDeviceIoControl,
                              KivSimPciPart, KivSimPartName, true};

namespace {

const char required_fields[] =
    "user-part XC4028EX\n"
    "pci-part XC4010E\n"
    "info-block 03 01 01 0a 00 01 23 45 00 00 00 00 00 00 00 98\n"
    "firmware-version 1\n"
    "revision 10\n";

struct Run {
    std::string board;
    std::string columns;
    std::string time;
    std::string output;
};

int check_dram(void* context) {
    Run& run = *static_cast<Run*>(context);
    if (!freopen(run.output.c_str(), "w", stdout)) abort();
    std::string program = "dramcheck", l = "-l", b = "-b", c = "-c", t = "-t", dev = "-dev";
    char* argv[] = {&program[0], &l[0],        &b[0],   &c[0],         &run.columns[0],
                    &t[0],       &run.time[0], &dev[0], &run.board[0], nullptr};
    return dramcheck_main(9, argv);
}

[[noreturn]] void violated(const std::string& what) {
    fprintf(stderr, "fuzz: %s\n", what.c_str());
    abort();
}

// Sums the counts of a list "label : 12 (3) 40 (1) ..." and counts its
// entries.
void add_list(const std::string& line, long& entries, long& sum) {
    std::istringstream in(line.substr(line.find(':') + 1));
    long number, count;
    char open, close;
    while (in >> number >> open >> count >> close) {
        entries++;
        sum += count;
    }
}

struct Chip {
    long bits = -1, rows = -1, columns = -1;
    long rows_listed = 0, row_sum = 0, columns_listed = 0, column_sum = 0;
    long bits_listed = 0;
};

void check_output(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    long total_bits = -1, total_words = -1;
    std::vector<Chip> chips(32);
    Chip* chip = nullptr;
    long listed = 0;
    while (std::getline(in, line)) {
        int bank, chip_in_bank, row, column, n;
        long value;
        if (sscanf(line.c_str(), "%d %d %d %d", &bank, &chip_in_bank, &row, &column) == 4) {
            if (bank < 0 || bank > 3 || chip_in_bank < 0 || chip_in_bank > 7)
                violated("a listed bit names no chip: " + line);
            chips[chip_in_bank + 8 * bank].bits_listed++;
            listed++;
        } else if (sscanf(line.c_str(), "temps : %*d , erreurs bits : %ld , erreurs dwords : %ld",
                          &total_bits, &total_words) == 2) {
        } else if (sscanf(line.c_str(), "chip %d:", &n) == 1) {
            if (n < 0 || n > 31) violated("no such chip: " + line);
            chip = &chips[n];
        } else if (chip && sscanf(line.c_str(), "  total erreurs dwords : %ld", &value) == 1) {
            chip->bits = value;
        } else if (chip && sscanf(line.c_str(), "  total erreurs lignes : %ld", &value) == 1) {
            chip->rows = value;
        } else if (chip && sscanf(line.c_str(), "  total erreurs colonnes : %ld", &value) == 1) {
            chip->columns = value;
        } else if (chip && line.compare(0, 20, "  lignes foireuses :") == 0) {
            add_list(line, chip->rows_listed, chip->row_sum);
        } else if (chip && line.compare(0, 22, "  colonnes foireuses :") == 0) {
            add_list(line, chip->columns_listed, chip->column_sum);
        }
    }
    if (total_bits < 0) violated("no statistics line");
    if (total_words > total_bits) violated("more failing words than failing bits");
    if (listed != total_bits) violated("the bits listed are not the failing bits");
    long chip_sum = 0;
    for (size_t k = 0; k < chips.size(); k++) {
        const Chip& c = chips[k];
        std::string name = "chip " + std::to_string(k) + ": ";
        if (c.bits < 0 || c.rows < 0 || c.columns < 0) violated(name + "no totals");
        chip_sum += c.bits;
        if (c.bits_listed != c.bits) violated(name + "its bits listed are not its total");
        if (c.row_sum != c.bits || c.column_sum != c.bits)
            violated(name + "its rows' or columns' counts do not add up to its total");
        if (c.rows_listed != c.rows || c.columns_listed != c.columns)
            violated(name + "its failing rows or columns are not the ones it lists");
    }
    if (chip_sum != total_bits) violated("the chips' totals do not add up to the failing bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Run run;
    run.columns = std::to_string(1 + data[0] % 4);
    run.time = std::to_string(data[1] << 8 | data[2]);
    std::string text = std::string(required_fields) +
                       std::string(reinterpret_cast<const char*>(data) + 3, size - 3);
    run.board =
        fuzz_write_file("input.board", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Named like an input, so that the runner keeps it after the child ends.
    run.output = fuzz_scratch_dir() + "/input-stdout";
    remove(run.output.c_str());
    // Status 1: a board text that does not read, or a board that does not
    // respond; both are reported before any result.
    if (fuzz_run_in_child(check_dram, &run) == 0) check_output(run.output);
    remove(run.output.c_str());
    return 0;
}
