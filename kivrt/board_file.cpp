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

const char utf8_mark[] = "\xef\xbb\xbf";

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
            if (line_ == 0) text.erase(0, byte_order_mark(text));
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
    // The length of the byte-order mark that the first line `text` starts
    // with: Notepad's UTF-8 mark is skipped; UTF-16 text is refused.
    size_t byte_order_mark(const std::string& text) const {
        if (text.compare(0, 3, utf8_mark) == 0) return 3;
        if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0)
            fail("the file is UTF-16 text; save it as ANSI or UTF-8 (Notepad: Save As, Encoding)");
        return 0;
    }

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

// Reads the whole file `path` as it is (no line-end conversion) into `text`.
// On failure returns false with the reason in `why`, `opened` telling
// whether the file could be opened at all.
static bool read_whole(const std::string& path, std::string& text, std::string& why, bool& opened) {
    std::ifstream in(path, std::ios::binary);
    opened = in.is_open();
    if (!opened) {
        why = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<size_t>(in.gcount()));
    // A file that cannot be read (a directory, say) is not an empty board.
    if (in.bad()) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

std::string read_board(const char* path, BoardConfig& board) {
    if (!path) {
        std::istringstream in(default_board_text);
        return parse_board(in, "(built-in board)", board);
    }
    std::string why;
    bool opened;
    if (!read_whole(path, board.text, why, opened))
        return opened ? std::string("kivrt: board file ") + path + ": read error: " + why
                      : std::string("kivrt: cannot open board file ") + path + ": " + why;
    board.path = path;
    std::istringstream in(board.text);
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

BoardConfig open_board(const char* path) {
    if (!path) return load_board(path);
    board_system::Hold hold = board_system::no_hold;
    std::string why;
    board_system::HoldResult held = board_system::hold(path, hold, why);
    if (held == board_system::HoldResult::IN_USE) {
        std::fprintf(stderr, "kivrt: board file %s is in use by another program\n", path);
        std::exit(1);
    }
    // A file that cannot be opened is reported as the reader reports it.
    BoardConfig board = load_board(path);
    if (held == board_system::HoldResult::FAILED) {
        std::fprintf(stderr, "kivrt: cannot hold board file %s: %s\n", path, why.c_str());
        std::exit(1);
    }
    board.hold = hold;
    return board;
}

void close_board(BoardConfig& board) { board_system::release(board.hold); }

[[noreturn]] static void cannot_save(const BoardConfig& board, const std::string& why) {
    std::fprintf(stderr, "kivrt: cannot save board file %s: %s\n", board.path.c_str(), why.c_str());
    std::exit(1);
}

// Puts the new file `temp`, which holds `text`, in the place of `target`
// (the final target of `path`), after reading it back.
static bool place_new_file(const std::string& path, const std::string& target,
                           const std::string& temp, const std::string& text,
                           board_system::Hold& hold, std::string& why) {
    std::string back;
    bool opened;
    bool read = read_whole(temp, back, why, opened);
    if (!read || back != text) {
        if (read) why = "the new file " + temp + " does not read back as written";
        board_system::remove_file(temp);
        return false;
    }
    // A file of several names stays one file: the complete new text is
    // copied over it in place.
    if (board_system::link_count(target) > 1) {
        if (!board_system::overwrite_in_place(target, text, why)) {
            why += "; the new text is kept in " + temp;
            return false;
        }
        board_system::remove_file(temp);
        return true;
    }
    bool lost;
    if (!board_system::move_over(temp, target, hold, lost, why)) {
        board_system::remove_file(temp);
        return false;
    }
    if (lost) {
        std::fprintf(stderr, "kivrt: board file %s is in use by another program\n", path.c_str());
        std::exit(1);
    }
    return true;
}

// The new file that write_board_file is putting in place, removed when the
// process ends before it is in place.
static std::string new_file_pending;

static void remove_pending_new_file() {
    if (!new_file_pending.empty()) board_system::remove_file(new_file_pending);
}

bool write_board_file(const std::string& path, const std::string& text, board_system::Hold& hold,
                      std::string& why) {
    static const bool removal_registered = std::atexit(remove_pending_new_file) == 0;
    (void)removal_registered;
    std::string target;
    if (!board_system::final_target(path, target, why)) return false;
    // Room for the new file's name, taken before the file exists.
    new_file_pending.reserve(target.size() + 32);
    // A name of this process's own, made afresh: a file or link that has
    // a fixed name beside the board's is never written or removed.
    std::string temp;
    for (int attempt = 0;; attempt++) {
        temp = target + "." + std::to_string(board_system::process_id()) + "-" +
               std::to_string(attempt) + ".tmp";
        int made = board_system::create_new(temp, target, text, why);
        if (made > 0) break;
        if (made < 0) return false;
        if (attempt == 99) {
            why = "no new name for a file beside it (" + temp + " and 99 more are taken)";
            return false;
        }
    }
    // Memory that runs out from here on ends the process (the program's
    // handler, or sim_guard): the new file is removed at its end.
    new_file_pending = temp;
    bool placed = place_new_file(path, target, temp, text, hold, why);
    new_file_pending.clear();
    return placed;
}

bool write_file_replacing(const std::string& path, const std::string& text, std::string& why) {
    return sim_guard([&] {
        // A device, a pipe or a folder of that name stays what it is: the
        // move would put a plain file in its place, even over a device of
        // /dev as root.
        if (!board_system::regular_or_nothing(path, why)) return false;
        board_system::Hold no_hold = board_system::no_hold;
        return write_board_file(path, text, no_hold, why);
    });
}

// The board's text with the saved fields rewritten from `board`: each line
// keeps its line end (CRLF or LF), a line that lacks one gets the file's,
// and the fields missing from the file are appended.
static std::string saved_text(const BoardConfig& board) {
    std::string text = board.text;
    std::string saved;
    if (text.compare(0, 3, utf8_mark) == 0) {
        saved = utf8_mark;
        text.erase(0, 3);
    }
    std::string::size_type first_end = text.find('\n');
    const char* file_end =
        first_end != std::string::npos && first_end > 0 && text[first_end - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
    std::set<std::string> written;
    for (std::string::size_type at = 0; at < text.size();) {
        std::string::size_type end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const char* line_end = file_end;
        if (end != std::string::npos)
            line_end = !line.empty() && line.back() == '\r' ? "\r\n" : "\n";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The key as the reader sees it, before any comment.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string key;
        words >> key;
        for (const char* saved_key : saved_keys) {
            if (key == saved_key) {
                line = saved_line(board, key);
                written.insert(key);
            }
        }
        saved += line + line_end;
    }
    for (const char* key : saved_keys)
        if (!written.count(key)) saved += saved_line(board, key) + file_end;
    return saved;
}

static void save_changed_fields(BoardConfig& board) {
    if (board.path.empty()) return;
    // The file is rewritten from its own lines, and only while it holds
    // what this program read or saved last: a file emptied or replaced
    // meanwhile must not be overwritten with this board's fields.
    std::string current, why;
    bool opened;
    if (!read_whole(board.path, current, why, opened))
        cannot_save(board, "cannot read it again: " + why);
    if (current != board.text)
        cannot_save(board,
                    "the file was changed by another program while this one held it; it is left "
                    "as that program made it");
    std::string saved = saved_text(board);
    BoardConfig check;
    std::istringstream in(saved);
    std::string fault = parse_board(in, board.path, check);
    if (!fault.empty()) cannot_save(board, "the new text would not read back (" + fault + ")");
    if (!write_board_file(board.path, saved, board.hold, why)) cannot_save(board, why);
    board.text = saved;
}

// kivboard calls it as well as the runtime's functions do: no exception of
// its allocations may leave the library.
void save_board(BoardConfig& board) {
    sim_guard([&] { save_changed_fields(board); });
}
