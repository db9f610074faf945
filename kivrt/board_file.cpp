#include "board_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "out_of_memory.h"

const char* const default_board_text =
    "# The built-in board: what KivOpen opens when no device name is given.\n"
    "user-part XC4028EX\n"
    "pci-part XC4010E\n"
    "info-block 03 01 01 09 00 01 23 45 42 52 4e 00 00 00 00 a3\n"
    "firmware-version 1\n"
    "revision 9\n"
    "dram-seed 20061215\n"
    "dram-tail 2e-5 1.5\n"
    "dram-hold 300000\n"
    "dram-spread 1\n"
    "temperature 25\n"
    "dram-polarity alternating\n"
    "weak-row 5 1236 300 3000\n"
    "weak-row 18 79 500 5000\n"
    "weak-column 9 42 800 8000\n"
    "weak-column 27 100 200 2000\n"
    "security-bit-sticks yes\n"
    "driver-restores-pci yes\n"
    "pci-config ok\n";

std::string printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

namespace {

// The first problem of a board text, as the whole line that reports it.
struct BoardFault {
    std::string message;
};

// Reads one board text; the first problem is thrown as a BoardFault.
class Parser {
public:
    explicit Parser(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(const std::string& problem) const {
        std::string where = "kivrt: board file " + name_;
        if (line_ > 0) where += ", line " + std::to_string(line_);
        throw BoardFault{where + ": " + printable(problem)};
    }

    void parse(std::istream& in, BoardConfig& board) {
        std::string text;
        while (std::getline(in, text)) {
            line_++;
            std::string::size_type hash = text.find('#');
            if (hash != std::string::npos) text.erase(hash);
            std::istringstream words(text);
            std::string word;
            words_.clear();
            while (words >> word) words_.push_back(word);
            if (words_.empty()) continue;
            field(board);
        }
        line_ = 0;
        // A file that cannot be read (a directory, say) is not a board with
        // missing fields.
        if (in.bad()) fail(std::string("read error: ") + std::strerror(errno));
        for (const char* key :
             {"user-part", "pci-part", "info-block", "firmware-version", "revision"})
            if (!seen_.count(key)) fail(std::string("missing field '") + key + "'");
        // A board file from before the PROM's field: the PROM holds the
        // firmware the board runs, as it does until fwburn first changes it
        // (the first save then records it).
        if (!seen_.count("prom-block"))
            std::memcpy(board.prom_block, board.info_block, sizeof board.prom_block);
    }

private:
    void field(BoardConfig& board) {
        const std::string& key = words_[0];
        bool repeatable = key == "weak-row" || key == "weak-column" || key == "weak-cell";
        if (!repeatable && !seen_.insert(key).second) fail("field '" + key + "' given twice");
        if (key == "user-part") {
            board.user_part = part(1);
        } else if (key == "pci-part") {
            board.pci_part = part(1);
            if (board.pci_part->config_bits > sram_bits)
                fail("pci-part " + words_[1] + " needs " +
                     std::to_string(board.pci_part->config_bits) +
                     " configuration bits, more than the " + std::to_string(sram_bits) +
                     " bits of the board's SRAM");
        } else if (key == "info-block") {
            block(board.info_block);
        } else if (key == "prom-block") {
            block(board.prom_block);
        } else if (key == "firmware-version") {
            values(1);
            board.firmware_version = static_cast<int32_t>(integer(1, INT32_MIN, INT32_MAX));
        } else if (key == "revision") {
            values(1);
            board.revision = static_cast<int32_t>(integer(1, INT32_MIN, INT32_MAX));
        } else if (key == "dram-seed") {
            values(1);
            const std::string& v = words_[1];
            char* end;
            errno = 0;
            unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || v[0] == '-' || *end || errno)
                fail("dram-seed '" + v + "' is not a number from 0 to 2^64 - 1");
            board.dram.seed = seed;
        } else if (key == "dram-tail") {
            values(2);
            board.dram.tail_fraction = real(1, 0, 1e-3);
            board.dram.tail_exponent = real(2, 1, 10);
        } else if (key == "dram-hold") {
            values(1);
            board.dram.hold_ms = real(1, 1, 1e9);
        } else if (key == "dram-spread") {
            values(1);
            board.dram.spread = real(1, 0.01, 5);
        } else if (key == "temperature") {
            values(1);
            board.dram.temperature = real(1, -40, 125);
        } else if (key == "dram-polarity") {
            board.dram.polarity = static_cast<Polarity>(choice(1, {"high", "low", "alternating"}));
        } else if (key == "weak-row" || key == "weak-column") {
            values(4);
            WeakLine line;
            line.chip = static_cast<int>(integer(1, 0, 31));
            line.index = static_cast<int>(integer(2, 0, 2047));
            line.min_ms = real(3, 0.001, 1e9);
            line.max_ms = real(4, line.min_ms, 1e9);
            (key == "weak-row" ? board.dram.weak_rows : board.dram.weak_columns).push_back(line);
        } else if (key == "weak-cell") {
            values(5);
            WeakCellSpec cell;
            cell.bank = static_cast<int>(integer(1, 0, 3));
            cell.chip = static_cast<int>(integer(2, 0, 7));
            cell.row = static_cast<int>(integer(3, 0, 2047));
            cell.column = static_cast<int>(integer(4, 0, 8191));
            cell.ms = real(5, 0, 1e9);
            board.dram.weak_cells.push_back(cell);
        } else if (key == "security-bit-sticks") {
            board.security_bit_sticks = choice(1, {"no", "yes"}) == 1;
        } else if (key == "driver-restores-pci") {
            board.driver_restores_pci = choice(1, {"no", "yes"}) == 1;
        } else if (key == "pci-config") {
            board.pci_config_ok = choice(1, {"lost", "ok"}) == 1;
        } else {
            fail("unknown field '" + key + "'");
        }
    }

    // The 16 bytes of a firmware information block.
    void block(unsigned char* bytes) {
        values(16);
        for (int i = 0; i < 16; i++) {
            const std::string& byte = words_[1 + i];
            char* end;
            unsigned long v = std::strtoul(byte.c_str(), &end, 16);
            if (byte.size() != 2 || *end || !std::isxdigit(static_cast<unsigned char>(byte[0])) ||
                !std::isxdigit(static_cast<unsigned char>(byte[1])))
                fail(words_[0] + " byte '" + byte + "' is not two hexadecimal digits");
            bytes[i] = static_cast<unsigned char>(v);
        }
    }

    void values(size_t count) {
        if (words_.size() != count + 1)
            fail("field '" + words_[0] + "' takes " + std::to_string(count) +
                 (count == 1 ? " value" : " values") + ", not " +
                 std::to_string(words_.size() - 1));
    }

    const KivPart* part(size_t i) {
        values(1);
        const KivPart* p = kiv_part_by_name(words_[i].c_str());
        if (!p) {
            std::string known;
            for (int n = 0; n < kiv_part_count; n++)
                known += std::string(n ? ", " : "") + kiv_parts[n].name;
            fail("unknown part '" + words_[i] + "' (known parts: " + known + ")");
        }
        return p;
    }

    long long integer(size_t i, long long low, long long high) {
        const std::string& v = words_[i];
        char* end;
        errno = 0;
        long long n = std::strtoll(v.c_str(), &end, 10);
        if (v.empty() || *end || errno || n < low || n > high)
            fail(words_[0] + " value '" + v + "' is not a whole number from " +
                 std::to_string(low) + " to " + std::to_string(high));
        return n;
    }

    double real(size_t i, double low, double high) {
        const std::string& v = words_[i];
        char* end;
        double x = std::strtod(v.c_str(), &end);
        if (v.empty() || *end || !std::isfinite(x) || x < low || x > high) {
            char range[80];
            std::snprintf(range, sizeof range, " is not a number from %g to %g", low, high);
            fail(words_[0] + " value '" + v + "'" + range);
        }
        return x;
    }

    int choice(size_t i, std::initializer_list<const char*> options) {
        values(1);
        int n = 0;
        std::string list;
        for (const char* option : options) {
            if (words_[i] == option) return n;
            list += std::string(n ? ", " : "") + option;
            n++;
        }
        fail(words_[0] + " value '" + words_[i] + "' is not one of " + list);
    }

    std::string name_;
    int line_ = 0;
    std::vector<std::string> words_;
    std::set<std::string> seen_;
};

// The line of a field that the board saves.
std::string saved_line(const BoardConfig& board, const std::string& key) {
    char text[128];
    if (key == "info-block" || key == "prom-block") {
        std::string line = key;
        for (unsigned char byte : key == "info-block" ? board.info_block : board.prom_block) {
            std::snprintf(text, sizeof text, " %02x", byte);
            line += text;
        }
        return line;
    }
    if (key == "firmware-version") return key + " " + std::to_string(board.firmware_version);
    if (key == "revision") return key + " " + std::to_string(board.revision);
    return key + (board.pci_config_ok ? " ok" : " lost");
}

const char* const saved_keys[] = {"info-block", "prom-block", "firmware-version", "revision",
                                  "pci-config"};

}  // namespace

std::string parse_board(std::istream& in, const std::string& name, BoardConfig& board) {
    try {
        Parser(name).parse(in, board);
    } catch (const BoardFault& fault) {
        return fault.message;
    }
    return "";
}

std::string read_board(const char* path, BoardConfig& board) {
    if (!path) {
        std::istringstream in(default_board_text);
        return parse_board(in, "(built-in board)", board);
    }
    std::ifstream in(path);
    if (!in)
        return std::string("kivrt: cannot open board file ") + path + ": " + std::strerror(errno);
    board.path = path;
    return parse_board(in, path, board);
}

BoardConfig load_board(const char* path) {
    return sim_guard([&] {
        BoardConfig board;
        std::string fault = read_board(path, board);
        if (!fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::exit(1);
        }
        return board;
    });
}

[[noreturn]] static void cannot_save(const BoardConfig& board, const std::string& why) {
    std::fprintf(stderr, "kivrt: cannot save board file %s: %s\n", board.path.c_str(), why.c_str());
    std::exit(1);
}

#ifdef _WIN32
// The wide form of a name in the code page that the C library opens files
// in (UTF-8, by the programs' manifest). The wide calls reach names longer
// than 260 characters, which the ANSI calls refuse.
static std::wstring wide(const std::string& name) {
    int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &text[0], size);
    text.pop_back();  // the terminator
    return text;
}
#endif

// Moves `from` over `to`; on failure returns false with the system's reason
// in `why`. Windows' rename refuses an existing target, and MoveFileExW
// leaves its reason for GetLastError, not in errno.
static bool replace_file(const std::string& from, const std::string& to, std::string& why) {
#ifdef _WIN32
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD error = GetLastError();
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // The system's text ends its line itself.
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) length--;
    why = length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
#endif
}

static void remove_file(const std::string& name) {
#ifdef _WIN32
    DeleteFileW(wide(name).c_str());
#else
    std::remove(name.c_str());
#endif
}

static bool write_beside_and_replace(const std::string& path, const std::string& text,
                                     std::string& why) {
    // The new text goes to a file beside the old one, which replaces it in
    // one step, so that a failure at any point leaves the old file intact;
    // the new one is removed then.
    std::string temp = path + ".new";
    std::ofstream out(temp, std::ios::trunc);
    bool created = out.is_open();  // else the name may be something not ours
    out << text;
    out.close();
    if (out && replace_file(temp, path, why)) return true;
    if (!out) why = std::strerror(errno);
    if (created) remove_file(temp);
    return false;
}

bool write_file_replacing(const std::string& path, const std::string& text, std::string& why) {
    return sim_guard([&] { return write_beside_and_replace(path, text, why); });
}

static void save_changed_fields(const BoardConfig& board) {
    if (board.path.empty()) return;
    // The file is rewritten from its own lines: one that can no longer be
    // read must not be replaced by the saved fields alone.
    std::ifstream in(board.path);
    if (!in) cannot_save(board, std::string("cannot read it again: ") + std::strerror(errno));
    std::string saved;
    std::set<std::string> written;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        std::string key;
        words >> key;
        for (const char* saved : saved_keys) {
            if (key == saved) {
                text = saved_line(board, key);
                written.insert(key);
            }
        }
        saved += text + '\n';
    }
    for (const char* key : saved_keys)
        if (!written.count(key)) saved += saved_line(board, key) + '\n';
    in.close();  // Windows replaces no file that is still open

    std::string why;
    if (!write_file_replacing(board.path, saved, why)) cannot_save(board, why);
}

// kivboard calls it as well as the runtime's functions do: no exception of
// its allocations may leave the library.
void save_board(const BoardConfig& board) {
    sim_guard([&] { save_changed_fields(board); });
}
