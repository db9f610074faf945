#include "dram.h"

#include <algorithm>
#include <cmath>

// Data bit -> chip within the bank. Bits 25 and 26 break the alternation,
// as the board's wiring does.
const int dram_chip_of_bit[32] = {
    0, 4, 0, 4, 0, 4, 0, 4,  //
    1, 5, 1, 5, 1, 5, 1, 5,  //
    2, 6, 2, 6, 2, 6, 2, 6,  //
    3, 7, 7, 3, 7, 3, 7, 3,
};
const int dram_column_of_bit[32] = {
    0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3,
};

int dram_bit_of(int chip, int sub) {
    for (int bit = 0; bit < 32; bit++)
        if (dram_chip_of_bit[bit] == chip && dram_column_of_bit[bit] == sub) return bit;
    return -1;
}

namespace {

// splitmix64: small, fast and the same on every platform.
uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
const uint64_t GOLDEN = 0x9e3779b97f4a7c15ull;

struct Rng {
    uint64_t state;
    uint64_t next() { return mix(state += GOLDEN); }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// The upper 53 bits of a hash as a number strictly between 0 and 1.
double unit_of(uint64_t hash) { return (static_cast<double>(hash >> 11) + 0.5) * 0x1.0p-53; }

int64_t ms_to_ns(double ms) { return std::llround(ms * 1e6); }

// The 32 draws of a word are independent and uniform. They are made in an
// order that lets most words stop after one hash: the word hash gives the
// smallest of the 32 (the minimum m of 32 uniform draws has 1 - (1 - m)^32
// uniform) and, in its low five bits, the cell that has it; the other 31 are
// uniform between m and 1, at a resolution of 2^-32: bits 2j and 2j + 1 take
// the low and the high half of a hash of the word hash and j.
double least_draw(uint64_t word_hash) { return -std::expm1(std::log1p(-unit_of(word_hash)) / 32); }
uint64_t pair_hash(uint64_t word_hash, int pair) { return mix(word_hash + (pair + 1) * GOLDEN); }
uint32_t half_of(uint64_t pair, int bit) {
    return static_cast<uint32_t>(pair >> (bit & 1 ? 32 : 0));
}

}  // namespace

Dram::Dram(const DramModel& model)
    : model_(model),
      key_(mix(model.seed)),
      speed_(std::exp2((model.temperature - 25) / 10)),
      pages_(WORDS >> PAGE_BITS) {}

uint32_t Dram::charged(uint32_t word) const {
    switch (model_.polarity) {
        case Polarity::HIGH: return ~0u;
        case Polarity::LOW: return 0;
        case Polarity::ALTERNATING: return (dram_row(word) & 2) ? 0 : ~0u;
    }
    return ~0u;
}

// The share of cells failing within t seconds (at 25 C) is that of a cell
// failing by either of two mechanisms:
//   tail: TAIL_SHARE x (1 - exp(-(f / TAIL_SHARE) x t^k)), which grows as
//         f x t^k at first and levels off at TAIL_SHARE;
//   main: log-normal, median hold_ms, standard deviation `spread` of ln t.
double Dram::failing_share(double ns) const {
    const double t = ns * 1e-9 * speed_;
    if (!(t > 0)) return 0;
    double tail = 0;
    if (model_.tail_fraction > 0)
        tail = -TAIL_SHARE *
               std::expm1(-model_.tail_fraction / TAIL_SHARE * std::pow(t, model_.tail_exponent));
    const double main =
        0.5 * std::erfc(-std::log(t * 1000 / model_.hold_ms) / (model_.spread * std::sqrt(2.0)));
    return tail + main - tail * main;
}

uint64_t Dram::word_hash(uint32_t word) const { return mix(key_ + word * GOLDEN); }

double Dram::draw(uint32_t word, int bit) const {
    const uint64_t hash = word_hash(word);
    const double least = least_draw(hash);
    if (bit == static_cast<int>(hash & 31)) return least;
    const double above = (half_of(pair_hash(hash, bit / 2), bit) + 0.5) * 0x1.0p-32;
    return least + (1 - least) * above;
}

uint32_t Dram::drawn_failures(uint32_t word, uint32_t bits, int64_t elapsed) {
    if (elapsed != limit_.elapsed) {
        limit_.elapsed = elapsed;
        limit_.share = failing_share(static_cast<double>(elapsed));
        // A word has a failing cell when its least draw lies below the share.
        const double any = std::clamp(-std::expm1(32 * std::log1p(-limit_.share)), 0.0, 1.0);
        limit_.word_limit = static_cast<uint64_t>(std::ceil(any * 0x1.0p53 - 0.5));
    }
    const uint64_t hash = word_hash(word);
    if ((hash >> 11) >= limit_.word_limit) return 0;
    // The others fail when least + (1 - least) x above < share.
    const double least = least_draw(hash);
    const double above = std::clamp((limit_.share - least) / (1 - least), 0.0, 1.0);
    const uint64_t below = static_cast<uint64_t>(std::ceil(above * 0x1.0p32 - 0.5));
    if (below > 0xffffffffu) return bits;  // every draw lies below
    // From the highest pair down, so that the mask grows by one place per
    // half. The high half of a pair lies below `below` when the whole pair
    // lies below below x 2^32.
    const uint64_t below_high = below << 32;
    uint32_t failing = 0;
    for (int pair = 15; pair >= 0; pair--) {
        const uint64_t hashed = pair_hash(hash, pair);
        failing = failing * 2 + (hashed < below_high);
        failing = failing * 2 + (static_cast<uint32_t>(hashed) < below);
    }
    return (failing | 1u << (hash & 31)) & bits;
}

void Dram::build_weak_cells() {
    built_ = true;
    Rng rng{model_.seed};

    // Every cell of a weak row or column gets a time drawn log-uniformly
    // between the line's min and max; all times are divided by the speed-up
    // of the board's temperature.
    auto add_line = [&](const WeakLine& line, bool is_row) {
        const int bank = line.chip / 8;
        for (int other = 0; other < 2048; other++) {
            uint32_t word =
                is_row ? dram_word(bank, line.index, other) : dram_word(bank, other, line.index);
            for (int sub = 0; sub < 4; sub++) {
                double ms = line.min_ms * std::pow(line.max_ms / line.min_ms, rng.unit());
                weak_.push_back({word, static_cast<uint8_t>(dram_bit_of(line.chip % 8, sub)), 1,
                                 ms_to_ns(ms / speed_)});
            }
        }
    };
    for (const WeakLine& line : model_.weak_rows) add_line(line, true);
    for (const WeakLine& line : model_.weak_columns) add_line(line, false);
    for (const WeakCellSpec& cell : model_.weak_cells)
        weak_.push_back({dram_word(cell.bank, cell.row, cell.column / 4),
                         static_cast<uint8_t>(dram_bit_of(cell.chip, cell.column % 4)), 0,
                         ms_to_ns(cell.ms / speed_)});

    // One entry per cell: a listed cell wins, else the weakest.
    std::sort(weak_.begin(), weak_.end(), [](const WeakCell& a, const WeakCell& b) {
        if (a.word != b.word) return a.word < b.word;
        if (a.bit != b.bit) return a.bit < b.bit;
        if (a.listed != b.listed) return a.listed < b.listed;
        return a.retention < b.retention;
    });
    weak_.erase(std::unique(weak_.begin(), weak_.end(),
                            [](const WeakCell& a, const WeakCell& b) {
                                return a.word == b.word && a.bit == b.bit;
                            }),
                weak_.end());
    weak_.shrink_to_fit();

    weak_words_.assign(WORDS / 64, 0);
    for (const WeakCell& cell : weak_) weak_words_[cell.word / 64] |= 1ull << (cell.word % 64);
}

std::pair<size_t, size_t> Dram::weak_range(uint32_t word) const {
    auto first = std::lower_bound(weak_.begin(), weak_.end(), word,
                                  [](const WeakCell& cell, uint32_t w) { return cell.word < w; });
    auto last = first;
    while (last != weak_.end() && last->word == word) ++last;
    return {static_cast<size_t>(first - weak_.begin()), static_cast<size_t>(last - weak_.begin())};
}

void Dram::write(uint32_t word, uint32_t value, int64_t now) {
    word &= WORDS - 1;
    std::unique_ptr<Page>& slot = pages_[word >> PAGE_BITS];
    if (!slot) {
        // Never-written words hold no charge.
        slot.reset(new Page);
        const uint32_t base = word & ~(PAGE_WORDS - 1);
        for (uint32_t i = 0; i < PAGE_WORDS; i += 4)
            std::fill_n(slot->value + i, 4, ~charged(base + i));
        slot->time = now;
    }
    Page& page = *slot;
    const uint32_t i = word & (PAGE_WORDS - 1);
    if (!page.times && page.time != now) {
        page.times.reset(new int64_t[PAGE_WORDS]);
        std::fill(page.times.get(), page.times.get() + PAGE_WORDS, page.time);
    }
    if (page.times) page.times[i] = now;
    page.value[i] = value;
}

uint32_t Dram::read(uint32_t word, int64_t now) {
    word &= WORDS - 1;
    const uint32_t discharged = ~charged(word);
    const Page* page = pages_[word >> PAGE_BITS].get();
    if (!page) return discharged;
    if (!built_) build_weak_cells();

    const uint32_t i = word & (PAGE_WORDS - 1);
    const uint32_t value = page->value[i];
    const int64_t elapsed = now - (page->times ? page->times[i] : page->time);
    const uint32_t holding = value ^ discharged;  // the bits that hold their charge
    if (!holding || elapsed <= 0) return value;

    // Cells with a time of their own follow it; all others their draw.
    uint32_t own = 0, failing = 0;
    if ((weak_words_[word / 64] >> (word % 64)) & 1) {
        auto range = weak_range(word);
        for (size_t n = range.first; n < range.second; n++) {
            own |= 1u << weak_[n].bit;
            if (elapsed > weak_[n].retention) failing |= 1u << weak_[n].bit;
        }
    }
    if (holding & ~own) failing |= drawn_failures(word, holding & ~own, elapsed);
    return value ^ (failing & holding);
}

int64_t Dram::retention(uint32_t word, int bit) {
    if (!built_) build_weak_cells();
    word &= WORDS - 1;
    auto range = weak_range(word);
    for (size_t n = range.first; n < range.second; n++)
        if (weak_[n].bit == bit) return weak_[n].retention;
    // The time at which the failing share reaches the cell's draw, found by
    // halving an interval of log times from 1 ns to 10^18 ns.
    const double u = draw(word, bit);
    double low = 0, high = std::log(1e18);
    if (failing_share(1e18) <= u) return 1000000000000000000;
    for (int n = 0; n < 200 && high - low > 1e-13; n++) {
        const double middle = (low + high) / 2;
        (failing_share(std::exp(middle)) > u ? high : low) = middle;
    }
    return std::llround(std::exp(high));
}

size_t Dram::weak_cell_count() {
    if (!built_) build_weak_cells();
    return weak_.size();
}
