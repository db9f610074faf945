// gen_kln: writes a synthetic Kln design file of a chosen size, for
// benchmarks and large-input tests of kln2blif.
//
//   gen_kln -cells N [-seed S] [-output FILE] [-counts FILE]
//           [-version MINOR] [-unit-cells K]
//
// The design is a sequence of units (chips with IOBs and stand-alone modules)
// of about K logic cells each (default 100000), so the cost per cell stays
// the same whatever the total size. Only one unit is held in memory at a
// time; the text goes straight to the output (standard output by default).
// The same seed and size always give the same file.
//
// Every file is one the converter takes without any error or warning:
//  - names never start with a digit, "-", "%" or a double quote, contain no
//    "#" and no colon; every unit has its own name prefix, so net and CLB
//    names stay unique across stand-alone modules;
//  - each net is driven exactly once; internal nets are all driven, so none
//    is unused or sourceless;
//  - gates and registers read only nets that come earlier in the unit and
//    that the BLIF output drives (inputs, gates, registers, constants), so
//    the BLIF has no combinational loop and no undriven net; outputs of
//    tri-state buffers, pull cells, wired nets and opaque macros are read
//    only by other cells of that kind, which the BLIF leaves out;
//  - IOB inputs (i, q, globi) are only ever module input nets, one IOB each;
//  - only nets driven by gates and registers are placed in CLBs, each once,
//    and pin constraints use distinct pins per CLB;
//  - "place_bus_input:" only names nets driven by "tbuf:" or "worand:";
//  - the numeric "iob_place:" form appears only for versions up to 2.8.
//
// With -counts, one line per unit gives what a BLIF reader should find in
// the unit's model: "unit FILE MODEL inputs I outputs O latches L nodes N
// cells C tbufs T pulls P wired W opaques Q", where FILE is the name
// kln2blif gives the unit's output file (without "-output"), nodes counts
// the .names blocks, and the last four count the cells that BLIF leaves out.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    bool percent(uint32_t p) { return below(100) < p; }
};

// Buffered writer onto a FILE; the whole design is written through it.
class Out {
public:
    explicit Out(FILE* f) : f_(f) { buf_.resize(1 << 20); }
    ~Out() { flush(); }
    void flush() {
        if (n_ && std::fwrite(buf_.data(), 1, n_, f_) != n_) {
            std::perror("gen_kln: write");
            std::exit(1);
        }
        total_ += n_;
        n_ = 0;
    }
    void ch(char c) {
        if (n_ == buf_.size()) flush();
        buf_[n_++] = c;
    }
    void str(const char* s) {
        while (*s) ch(*s++);
    }
    void num(long v) {
        char t[24];
        int k = 0;
        bool neg = v < 0;
        unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            t[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) ch('-');
        while (k) ch(t[--k]);
    }
    unsigned long long total() const { return total_ + n_; }

private:
    FILE* f_;
    std::vector<char> buf_;
    size_t n_ = 0;
    unsigned long long total_ = 0;
};

enum Kind : uint8_t {
    K_AND,
    K_OR,
    K_XOR,
    K_NOT,
    K_BUF,
    K_MUX,
    K_REG,
    K_ONE,
    K_ZERO,
    K_FLOAT,
    K_CLOCK,
    K_TBUF,
    K_WORAND,
    K_WIRED,
    K_PULLUP,
    K_PULLDOWN,
    K_OPAQUE
};

// One logic statement. Input nets (and, for opaque macros, the output nets
// after the first) live in Unit::refs from `ref` on.
struct Cell {
    uint8_t kind;
    uint8_t nin;
    uint8_t nout;   // opaque macros: number of outputs; 1 for every other cell
    uint8_t macro;  // opaque macros: index into kMacros; clock: clock index
    uint32_t out;
    uint32_t ref;
};

// A CLB holds the cells first .. first+count-1, all gates or registers.
struct Clb {
    uint32_t first;
    uint32_t count;
};

enum Role : uint8_t { R_INTERNAL, R_INPUT, R_OUTPUT };

struct Macro {
    const char* name;
    const char* defn;    // key/format pairs of the definition
    const char* params;  // parameter strings of an instance
    int nin, nout;
};
const Macro kMacros[] = {
    {"RAM16X1S", "xnf \"SYM, %n, RAM16X1S\" init \"INIT=%p\"", "\"0000\"", 6, 1},
    {"ADD4", "xnf \"SYM, %n, ADD4\" doc \"4-bit adder, carry in and out\"", "", 9, 5},
    {"DLY_LINE", "xnf \"SYM, %n, DLY\" taps \"TAPS=%p\"", "\"3\" \"FAST\"", 1, 1},
};
const int kNumMacros = sizeof kMacros / sizeof kMacros[0];

const char* const kPrefixes[] = {"U", "TOP", "CORE", "DMA", "PCI", "MEMC", "FIFO", "ALU"};
const char* const kParts[] = {"XC4013E", "XC4025E", "XC4085XL", "XC4010E",
                              "XC3090A", "XCV300E", "XCV1000"};
const char* const kPins[] = {"A", "B", "C", "D", "E", "DI", "EC", "RD", "K"};
const char* const kLcPins[] = {"a", "b", "c", "d", "e", "di", "ec", "rd", "k"};
const char* const kIobFlags[] = {"iob_output_inverted:",
                                 "iob_output_clk_inverted:",
                                 "iob_output_enable_active_low:",
                                 "iob_input_latched:",
                                 "iob_input_clk_inverted:",
                                 "iob_output_slow:",
                                 "iob_input_nodelay:",
                                 "iob_input_is_preset:",
                                 "iob_output_is_preset:",
                                 "iob_pullup:",
                                 "iob_pulldown:"};

struct Totals {
    unsigned long long cells = 0, nodes = 0, latches = 0, units = 0, chips = 0, iobs = 0;
};

// One unit (chip or stand-alone module) being generated and written.
class Unit {
public:
    Unit(Rng& rng, Out& out, int index, uint32_t ncells, bool chip, int minor)
        : rng_(rng), o_(out), index_(index), ncells_(ncells), chip_(chip), minor_(minor) {
        prefix_ = std::string(kPrefixes[index % 8]) + std::to_string(index);
    }

    void generate();
    void write();
    void report(FILE* counts, Totals& t) const;

private:
    Rng& rng_;
    Out& o_;
    int index_;
    uint32_t ncells_;
    bool chip_;
    int minor_;
    std::string prefix_;

    uint32_t nin_ = 0;              // nets 0 .. nin_-1 are the module inputs
    std::vector<uint8_t> role_;     // by net
    std::vector<uint8_t> d_ready_;  // by net: may feed a register (see below)
    std::vector<Cell> cells_;
    std::vector<uint32_t> refs_;
    std::vector<uint32_t> usable_;  // nets that gates may read
    std::vector<uint32_t> fresh_;   // usable nets not read yet, oldest first
    size_t fresh_head_ = 0;
    std::vector<uint32_t> tbufs_;  // tri-state nets not yet taken by a wired cell
    size_t tbuf_head_ = 0;
    std::vector<uint32_t> clocks_;        // clock nets
    std::vector<uint32_t> clock_inputs_;  // input nets that carry a clock
    std::vector<uint32_t> outputs_;
    std::vector<Clb> clbs_;
    uint32_t nlatch_ = 0, nnode_ = 0;
    uint32_t nkind_[K_OPAQUE + 1] = {};

    uint32_t new_net(uint8_t role) {
        role_.push_back(role);
        d_ready_.push_back(0);
        return static_cast<uint32_t>(role_.size() - 1);
    }
    void add_usable(uint32_t n) {
        usable_.push_back(n);
        fresh_.push_back(n);
    }
    uint32_t pick();
    bool pick_register_input();
    void pick_distinct(int k);
    void net_name(uint32_t id);
    void net(uint32_t id) {
        o_.ch(' ');
        net_name(id);
    }
    void clb_name(uint32_t first_net) {
        net_name(first_net);
        o_.str("_CLB");
    }
    void net_list_section(const char* head, uint8_t role);
    void write_cell(const Cell& c);
    void write_placement();
    void write_iobs();
};

// A net that a gate may read: mostly one that nothing reads yet, else a
// recent one, now and then any earlier one.
uint32_t Unit::pick() {
    if (fresh_head_ < fresh_.size() && rng_.percent(55)) return fresh_[fresh_head_++];
    uint32_t n = static_cast<uint32_t>(usable_.size());
    if (rng_.percent(5)) return usable_[rng_.below(n)];
    uint32_t w = n < 512 ? n : 512;
    return usable_[n - 1 - rng_.below(w)];
}

// Appends k distinct readable nets to refs_ (BLIF readers dislike a net
// that appears twice among a node's fanins).
void Unit::pick_distinct(int k) {
    size_t base = refs_.size();
    for (int i = 0; i < k; i++) {
        uint32_t n = pick();
        for (int tries = 0;; tries++) {
            bool dup = false;
            for (size_t j = base; j < refs_.size(); j++) dup |= refs_[j] == n;
            if (!dup) break;
            n = tries < 8 ? usable_[rng_.below(static_cast<uint32_t>(usable_.size()))]
                          : usable_[(base + i + tries) % usable_.size()];
        }
        refs_.push_back(n);
    }
}

// A register's input is the output of a gate (not of an input, a register
// or a constant) that is no module output and feeds no other register. BLIF
// readers normalise the other cases with buffers (ABC does), so with this
// rule a reader finds exactly as many nodes as the model has .names blocks.
bool Unit::pick_register_input() {
    for (int tries = 0; tries < 16; tries++) {
        uint32_t n = pick();
        if (d_ready_[n]) {
            d_ready_[n] = 0;
            refs_.push_back(n);
            return true;
        }
    }
    return false;
}

void Unit::generate() {
    // Module inputs: about one per 150 cells; the first one or two are clocks.
    nin_ = ncells_ / 150;
    if (nin_ < 12) nin_ = 12;
    if (nin_ > 1500) nin_ = 1500;
    role_.reserve(ncells_ + ncells_ / 50 + nin_);
    d_ready_.reserve(ncells_ + ncells_ / 50 + nin_);
    cells_.reserve(ncells_);
    refs_.reserve(ncells_ * 2 + ncells_ / 4);
    int nclock_in = chip_ ? 1 + (index_ % 2) : (index_ % 2);
    for (uint32_t i = 0; i < nin_; i++) {
        uint32_t n = new_net(R_INPUT);
        if (static_cast<int>(i) < nclock_in) {
            clocks_.push_back(n);
            clock_inputs_.push_back(n);
        } else {
            add_usable(n);
        }
    }
    // A module without a clock input gets its clock from a clock cell.
    if (clocks_.empty()) {
        uint32_t n = new_net(R_INTERNAL);
        cells_.push_back({K_CLOCK, 0, 1, 0, n, 0});
        clocks_.push_back(n);
    }
    uint32_t out_every = 150;  // about one module output per 150 cells
    while (cells_.size() < ncells_) {
        uint32_t r = rng_.below(1000);
        Cell c{K_AND, 2, 1, 0, 0, static_cast<uint32_t>(refs_.size())};
        if (r < 210)
            c.kind = K_AND;
        else if (r < 386)
            c.kind = K_OR;
        else if (r < 446)
            c.kind = K_XOR;
        else if (r < 636) {
            c.kind = K_NOT;
            c.nin = 1;
        } else if (r < 666) {
            c.kind = K_BUF;
            c.nin = 1;
        } else if (r < 746) {
            c.kind = K_MUX;
            c.nin = 3;
        } else if (r < 796) {
            c.kind = rng_.percent(50) ? K_AND : K_OR;
            c.nin = static_cast<uint8_t>(3 + rng_.below(6));
        } else if (r < 806) {
            c.kind = K_XOR;
            c.nin = static_cast<uint8_t>(3 + rng_.below(2));
        } else if (r < 956) {
            c.kind = K_REG;
            c.nin = 2;
        } else if (r < 964) {
            c.kind = K_ONE;
            c.nin = 0;
        } else if (r < 972) {
            c.kind = K_ZERO;
            c.nin = 0;
        } else if (r < 974) {
            c.kind = K_FLOAT;
            c.nin = 0;
        } else if (r < 989) {
            c.kind = rng_.percent(70) ? K_TBUF : K_WORAND;
            c.nin = 2;
        } else if (r < 992) {
            if (tbufs_.size() - tbuf_head_ >= 2) {
                c.kind = K_WIRED;
                c.nin = static_cast<uint8_t>(2 + rng_.below(3));
            }
        } else if (r < 995) {
            c.kind = rng_.percent(50) ? K_PULLUP : K_PULLDOWN;
            c.nin = 0;
        } else {
            c.kind = K_OPAQUE;
            c.macro = static_cast<uint8_t>(rng_.below(kNumMacros));
        }

        switch (c.kind) {
            case K_REG:
                if (!pick_register_input()) {
                    c.kind = K_NOT;
                    c.nin = 1;
                    pick_distinct(1);
                    break;
                }
                refs_.push_back(clocks_[rng_.below(static_cast<uint32_t>(clocks_.size()))]);
                break;
            case K_WIRED:
                if (c.nin > tbufs_.size() - tbuf_head_)
                    c.nin = static_cast<uint8_t>(tbufs_.size() - tbuf_head_);
                for (int i = 0; i < c.nin; i++) refs_.push_back(tbufs_[tbuf_head_++]);
                break;
            case K_OPAQUE:
                c.nin = static_cast<uint8_t>(kMacros[c.macro].nin);
                c.nout = static_cast<uint8_t>(kMacros[c.macro].nout);
                pick_distinct(c.nin);
                break;
            default: pick_distinct(c.nin);
        }

        bool blif_driven = c.kind <= K_FLOAT;
        bool is_out = c.kind <= K_MUX && rng_.below(out_every) == 0;
        c.out = new_net(is_out ? R_OUTPUT : R_INTERNAL);
        d_ready_[c.out] = c.kind <= K_MUX && !is_out;
        if (is_out) outputs_.push_back(c.out);
        if (blif_driven) add_usable(c.out);
        if (c.kind == K_TBUF || c.kind == K_WORAND) tbufs_.push_back(c.out);
        if (c.kind == K_OPAQUE)
            for (int i = 1; i < c.nout; i++) refs_.push_back(new_net(R_INTERNAL));
        nkind_[c.kind]++;
        if (c.kind == K_REG)
            nlatch_++;
        else if (blif_driven)
            nnode_++;
        cells_.push_back(c);
    }
    // Every unit has an output: the last gate output that no register reads.
    for (size_t k = cells_.size(); outputs_.empty() && k-- > 0;) {
        uint32_t n = cells_[k].out;
        if (d_ready_[n]) {
            role_[n] = R_OUTPUT;
            outputs_.push_back(n);
        }
    }
    // About 70% of the gates and registers go into CLBs of one to four
    // consecutive cells.
    uint32_t i = 0, n = static_cast<uint32_t>(cells_.size());
    while (i < n) {
        if (cells_[i].kind > K_REG || rng_.percent(30)) {
            i++;
            continue;
        }
        uint32_t end = i + 1 + rng_.below(4), j = i;
        if (end > n) end = n;
        while (j < end && cells_[j].kind <= K_REG) j++;
        clbs_.push_back({i, j - i});
        i = j;
    }
}

// Hierarchical names in the designer's flattened forms: "-_" introduces an
// index or a field, "-R"/"-E" a generated part, any other "-" is plain.
void Unit::net_name(uint32_t id) {
    o_.str(prefix_.c_str());
    if (id < nin_) {
        if (id < clock_inputs_.size()) {
            o_.str(id == 0 ? "-_CLK" : "-_CLK-_2");
        } else {
            o_.str("-_IN-_");
            o_.num(id);
        }
        return;
    }
    uint32_t j = id >> 3;
    switch (id & 7) {
        case 0:
            o_.str("-_DP-_");
            o_.num(j);
            break;
        case 1:
            o_.str("-_BUS-_");
            o_.num(j >> 5);
            o_.ch('_');
            o_.num(j & 31);
            break;
        case 2:
            o_.str("-_CTRL-R");
            o_.num(j);
            break;
        case 3:
            o_.str("-_ALU-_");
            o_.num(j);
            o_.ch('R');
            o_.num(j % 7);
            break;
        case 4:
            o_.str("-N");
            o_.num(j);
            break;
        case 5:
            o_.str("-_FSM-_STATE-_");
            o_.num(j);
            break;
        case 6:
            o_.str("-_MEM-E");
            o_.num(j);
            break;
        default:
            o_.str("-_IO-_");
            o_.num(j);
            o_.str("_sig");
            break;
    }
}

void Unit::net_list_section(const char* head, uint8_t role) {
    o_.str(head);
    int on_line = 0;
    for (uint32_t n = 0; n < role_.size(); n++) {
        if (role_[n] != role) continue;
        if (on_line == 8) {
            o_.ch('\n');
            on_line = 0;
        }
        net(n);
        on_line++;
    }
    o_.ch('\n');
}

void Unit::write_cell(const Cell& c) {
    static const char* const kw[] = {
        "and:",  "or:",       "xor:",   "not:",  "buf:",    "mux:",   "reg:",    "one:",
        "zero:", "floating:", "clock:", "tbuf:", "worand:", "wired:", "pullup:", "pulldown:"};
    const uint32_t* in = refs_.data() + c.ref;
    if (c.kind == K_OPAQUE) {
        const Macro& m = kMacros[c.macro];
        o_.str(m.name);
        o_.ch(':');
        if (*m.params) {
            o_.ch(' ');
            o_.str(m.params);
        }
        for (int i = 0; i < c.nin; i++) net(in[i]);
        o_.str(" =>");
        net(c.out);
        for (int i = 1; i < c.nout; i++) net(in[c.nin + i - 1]);
        o_.ch('\n');
        return;
    }
    o_.str(kw[c.kind]);
    if (c.kind == K_CLOCK) {
        o_.ch(' ');
        o_.num(c.macro);
    }
    for (int i = 0; i < c.nin; i++) net(in[i]);
    o_.str(" =>");
    net(c.out);
    o_.ch('\n');
}

void Unit::write_placement() {
    o_.str("Placement:\n");
    // Clock nets go on global buffers.
    for (size_t i = 0; i < clocks_.size(); i++) {
        o_.str(i % 2 ? "clock_buf: BUFGS_" : "global_buf: BUFGP_");
        o_.num(static_cast<long>(i) + 1);
        net(clocks_[i]);
        o_.ch('\n');
    }
    for (const Cell& c : cells_) {
        if (c.kind == K_TBUF || c.kind == K_WORAND) {
            // Most bus drivers are placed on the tri-state resources.
            uint32_t r = rng_.below(10);
            if (r < 4) {
                o_.str("place_bus_input:");
                net(c.out);
                o_.str(" \"TBUF_R");
                o_.num(1 + rng_.below(56));
                o_.ch('C');
                o_.num(1 + rng_.below(56));
                o_.str(r % 2 ? ".1\"\n" : ".2\"\n");
            } else if (r < 8) {
                o_.str("place_bus_input:");
                net(c.out);
                o_.ch(' ');
                o_.num(1 + rng_.below(56));
                o_.ch(' ');
                o_.num(1 + rng_.below(56));
                o_.ch(' ');
                o_.num(rng_.below(2));
                o_.ch('\n');
            }
        } else if (rng_.below(300) == 0) {
            o_.str("net_parameter:");
            net(c.out);
            o_.str(rng_.percent(50) ? " \"CRITICAL\"\n" : " \"MAXDELAY=12ns\" \"PRIORITY=2\"\n");
        }
    }
    int pin_case = 0;
    for (size_t k = 0; k < clbs_.size(); k++) {
        const Clb& b = clbs_[k];
        const Cell& c = cells_[b.first];
        o_.str("place_logic:");
        for (uint32_t j = b.first; j < b.first + b.count; j++) net(cells_[j].out);
        o_.ch(' ');
        clb_name(c.out);
        o_.ch('\n');
        uint32_t x = 1 + k % 56, y = 1 + (k / 56) % 56;
        uint32_t p = rng_.below(10);
        if (p < 4) {
            o_.str("place_clb: ");
            clb_name(c.out);
            o_.ch(' ');
            o_.num(x);
            o_.ch(' ');
            o_.num(y);
            o_.ch('\n');
        } else if (p < 6) {
            o_.str("place_clb: ");
            clb_name(c.out);
            o_.str(" \"R");
            o_.num(x);
            o_.ch('C');
            o_.num(y);
            o_.str("\"\n");
        } else if (p < 7) {
            o_.str("place_clb: ");
            clb_name(c.out);
            o_.ch(' ');
            o_.num(rng_.below(4));
            o_.ch(' ');
            o_.num(rng_.below(4));
            o_.str(" \"RPM_");
            o_.num(static_cast<long>(k % 97));
            o_.str("\"\n");
        }
        if (rng_.percent(20)) {
            // Pin constraints: the first cell's inputs on distinct input
            // pins, its output on X.
            const uint32_t* in = refs_.data() + c.ref;
            for (int i = 0; i < c.nin && i < 9; i++) {
                o_.str("place_clb_input:");
                net(in[i]);
                o_.ch(' ');
                clb_name(c.out);
                o_.ch(' ');
                o_.str((pin_case++ & 1) ? kLcPins[i] : kPins[i]);
                o_.ch('\n');
            }
            o_.str("place_clb_output:");
            net(c.out);
            o_.ch(' ');
            clb_name(c.out);
            o_.str((pin_case & 2) ? " x\n" : " X\n");
        }
    }
}

// The chip's IOBs: one per module input (i, q or the global input for a
// clock) and one per module output.
void Unit::write_iobs() {
    uint32_t niob = nin_ + static_cast<uint32_t>(outputs_.size());
    auto iob = [&](uint32_t k) {
        o_.ch(' ');
        o_.str(prefix_.c_str());
        o_.str("-_PAD-_");
        o_.num(k);
    };
    auto empty = [&](int n) {
        for (int i = 0; i < n; i++) o_.str(" #EMPTY#");
    };
    o_.str("IOBs:");
    for (uint32_t k = 0; k < niob; k++) {
        if (k && k % 8 == 0) o_.ch('\n');
        iob(k);
    }
    o_.str("\nPlacement:\n");
    uint32_t clk = clocks_[0];
    for (uint32_t k = 0; k < niob; k++) {
        o_.str("iob_config:");
        if (k < nin_) {
            uint32_t n = k;
            uint32_t r = rng_.below(100);
            if (n < clock_inputs_.size()) {
                empty(6);
                net(n);  // global input
            } else if (r < 60) {
                net(n);
                empty(5);
            } else if (r < 85) {
                empty(1);
                net(n);
                empty(2);
                net(clk);
                empty(1);
            } else {
                empty(1);
                net(n);
                empty(2);
                net(clk);
                empty(2);
                net(usable_[rng_.below(
                    static_cast<uint32_t>(usable_.size()))]);  // input clock enable
                empty(1);
            }
        } else {
            uint32_t n = outputs_[k - nin_];
            uint32_t r = rng_.below(100);
            empty(2);
            net(n);
            if (r < 50) {
                empty(3);
            } else if (r < 75) {
                net(usable_[rng_.below(static_cast<uint32_t>(usable_.size()))]);  // output enable
                empty(2);
            } else if (r < 90) {
                empty(2);
                net(clk);
            } else {
                empty(2);
                net(clk);
                empty(2);
                net(usable_[rng_.below(
                    static_cast<uint32_t>(usable_.size()))]);  // output clock enable
            }
        }
        o_.str(" =>");
        iob(k);
        o_.ch('\n');
        for (const char* flag : kIobFlags)
            if (rng_.below(25) == 0) {
                o_.str(flag);
                iob(k);
                o_.ch('\n');
            }
        uint32_t p = rng_.below(10);
        if (p < 8) {
            o_.str("iob_place:");
            iob(k);
            if (minor_ <= 8 && p < 4) {
                o_.ch(' ');
                o_.num(k + 1);
            } else {
                o_.str(" \"P");
                o_.num(k + 1);
                o_.ch('"');
            }
            o_.ch('\n');
        }
    }
    o_.str("End:\n");
}

void Unit::write() {
    std::string model = chip_ ? prefix_ + "_core" : prefix_ + "_top";
    if (chip_) {
        o_.str("Chip: ");
        o_.str(kParts[index_ % 7]);
        o_.ch(' ');
        o_.str(prefix_.c_str());
        o_.str("_fpga ");
        o_.num(20 + 10 * (index_ % 5));
        o_.ch('\n');
    }
    o_.str("Module: ");
    o_.str(model.c_str());
    o_.ch('\n');
    net_list_section("Inputs:", R_INPUT);
    net_list_section("Outputs:", R_OUTPUT);
    net_list_section("Internals:", R_INTERNAL);
    o_.str("Opaques:\n");
    for (const Macro& m : kMacros) {
        o_.str("Define: ");
        o_.str(m.name);
        o_.str(" => ");
        o_.str(m.defn);
        o_.ch('\n');
    }
    o_.str("Logic:\n");
    for (const Cell& c : cells_) write_cell(c);
    o_.str("CLBs:");
    for (size_t k = 0; k < clbs_.size(); k++) {
        if (k && k % 8 == 0) o_.ch('\n');
        o_.ch(' ');
        clb_name(cells_[clbs_[k].first].out);
    }
    o_.ch('\n');
    write_placement();
    o_.str("End:\n");
    if (chip_) write_iobs();
}

void Unit::report(FILE* counts, Totals& t) const {
    t.cells += cells_.size();
    t.nodes += nnode_;
    t.latches += nlatch_;
    t.units++;
    if (chip_) {
        t.chips++;
        t.iobs += nin_ + outputs_.size();
    }
    if (counts)
        std::fprintf(counts,
                     "unit %s%s.blif %s%s inputs %u outputs %zu latches %u nodes %u cells %zu"
                     " tbufs %u pulls %u wired %u opaques %u\n",
                     prefix_.c_str(), chip_ ? "_fpga" : "_top", prefix_.c_str(),
                     chip_ ? "_core" : "_top", nin_, outputs_.size(), nlatch_, nnode_,
                     cells_.size(), nkind_[K_TBUF] + nkind_[K_WORAND],
                     nkind_[K_PULLUP] + nkind_[K_PULLDOWN], nkind_[K_WIRED], nkind_[K_OPAQUE]);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: gen_kln -cells N [-seed S] [-output FILE] [-counts FILE]\n"
                 "               [-version MINOR] [-unit-cells K]\n"
                 "  -cells N       number of logic cells (at least 100)\n"
                 "  -seed S        seed of the pseudo-random choices (default 1)\n"
                 "  -output FILE   the design file (default: standard output)\n"
                 "  -counts FILE   per-unit counts of inputs, outputs, latches and nodes\n"
                 "  -version MINOR the file's version 2.MINOR, 3 to 10 (default 8)\n"
                 "  -unit-cells K  average cells per unit (default 100000); K >= N: one unit\n");
    std::exit(2);
}

unsigned long long number(const char* s) {
    char* end;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno || end == s || *end || *s == '-') usage();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long cells = 0, seed = 1, unit_cells = 100000;
    bool unit_cells_given = false;
    int minor = 8;
    const char* output = nullptr;
    const char* counts_file = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) usage();
        const char* v = argv[++i];
        if (a == "-cells")
            cells = number(v);
        else if (a == "-seed")
            seed = number(v);
        else if (a == "-output")
            output = v;
        else if (a == "-counts")
            counts_file = v;
        else if (a == "-version")
            minor = static_cast<int>(number(v));
        else if (a == "-unit-cells") {
            unit_cells = number(v);
            unit_cells_given = true;
        } else {
            usage();
        }
    }
    if (cells < 100 || minor < 3 || minor > 10 || unit_cells < 100 || cells > 4000000000ULL)
        usage();

    FILE* f = output ? std::fopen(output, "wb") : stdout;
    if (!f) {
        std::perror(output);
        return 1;
    }
    FILE* counts = nullptr;
    if (counts_file && !(counts = std::fopen(counts_file, "w"))) {
        std::perror(counts_file);
        return 1;
    }
    Rng rng(seed);
    Totals totals;
    {
        Out out(f);
        out.str("% generated by gen_kln -cells ");
        out.num(static_cast<long>(cells));
        out.str(" -seed ");
        out.num(static_cast<long>(seed));
        out.str("\nVersion: 2 ");
        out.num(minor);
        out.str("\nDesign: gen_");
        out.num(static_cast<long>(cells));
        out.ch('\n');
        // Units of 50% to 150% of the average size; the last takes the rest.
        // A design of 1000 cells or more has two units at least, so that the
        // change from one unit to the next is exercised, unless "-unit-cells"
        // asks for units as large as the whole design: then it is one unit.
        unsigned long long units = (cells + unit_cells / 2) / unit_cells;
        bool one_unit = unit_cells_given && unit_cells >= cells;
        if (units < 2) units = cells >= 1000 && !one_unit ? 2 : 1;
        unsigned long long left = cells;
        for (unsigned long long u = 0; u < units; u++) {
            unsigned long long avg = left / (units - u);
            unsigned long long n =
                u + 1 == units ? left : avg / 2 + rng.below(static_cast<uint32_t>(avg));
            if (n > left) n = left;
            bool chip = u != 1 && (u == 0 || rng.below(3) != 0);
            Unit unit(rng, out, static_cast<int>(u), static_cast<uint32_t>(n), chip, minor);
            unit.generate();
            unit.write();
            unit.report(counts, totals);
            left -= n;
        }
        out.str("End:\n");
        out.flush();
        std::fprintf(
            stderr,
            "gen_kln: %llu cells (%llu nodes, %llu latches) in %llu units (%llu chips, %llu IOBs), %llu bytes\n",
            totals.cells, totals.nodes, totals.latches, totals.units, totals.chips, totals.iobs,
            out.total());
    }
    if (counts && std::fclose(counts) != 0) {
        std::perror(counts_file);
        return 1;
    }
    if (f != stdout ? std::fclose(f) != 0 : std::fflush(f) != 0) {
        std::perror(output ? output : "stdout");
        return 1;
    }
    return 0;
}
