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
    0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3,
    0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3,
};

int dram_bit_of(int chip, int sub) {
    for (int bit = 0; bit < 32; bit++)
        if (dram_chip_of_bit[bit] == chip && dram_column_of_bit[bit] == sub) return bit;
    return -1;
}

namespace {

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

int64_t ms_to_ns(double ms) { return std::llround(ms * 1e6); }

}  // namespace

Dram::Dram(const DramModel& model)
    : model_(model), hold_ns_(ms_to_ns(model.hold_ms)), pages_(WORDS >> PAGE_BITS) {}

uint32_t Dram::charged(uint32_t word) const {
    switch (model_.polarity) {
    case Polarity::HIGH: return ~0u;
    case Polarity::LOW: return 0;
    case Polarity::ALTERNATING: return (dram_row(word) & 2) ? 0 : ~0u;
    }
    return ~0u;
}

void Dram::build_weak_cells() {
    built_ = true;
    Rng rng{model_.seed};

    // Random tail: a fraction f of the cells fails within 1 s and the share
    // failing within t seconds grows as f * t^k. It is drawn up to the hold
    // time or up to the cap, whichever comes first; the count is the
    // expected one and each cell's time follows the tail's shape.
    if (model_.tail_fraction > 0) {
        const double cells = static_cast<double>(WORDS) * 32;
        const double k = model_.tail_exponent;
        const double horizon = std::min(model_.hold_ms / 1000,
                                        std::pow(TAIL_CAP / (cells * model_.tail_fraction), 1 / k));
        const size_t count = std::min<size_t>(
            TAIL_CAP, static_cast<size_t>(std::llround(cells * model_.tail_fraction * std::pow(horizon, k))));
        weak_.reserve(count);
        for (size_t n = 0; n < count; n++) {
            uint64_t r = rng.next();
            double seconds = horizon * std::pow(rng.unit(), 1 / k);
            weak_.push_back({static_cast<uint32_t>(r & (WORDS - 1)), static_cast<uint8_t>((r >> 24) & 31), 1,
                             std::llround(seconds * 1e9)});
        }
    }

    auto add_line = [&](const WeakLine& line, bool is_row) {
        const int bank = line.chip / 8;
        for (int other = 0; other < 2048; other++) {
            uint32_t word = is_row ? dram_word(bank, line.index, other) : dram_word(bank, other, line.index);
            for (int sub = 0; sub < 4; sub++) {
                double ms = line.min_ms * std::pow(line.max_ms / line.min_ms, rng.unit());
                weak_.push_back({word, static_cast<uint8_t>(dram_bit_of(line.chip % 8, sub)), 1, ms_to_ns(ms)});
            }
        }
    };
    for (const WeakLine& line : model_.weak_rows) add_line(line, true);
    for (const WeakLine& line : model_.weak_columns) add_line(line, false);
    for (const WeakCellSpec& cell : model_.weak_cells)
        weak_.push_back({dram_word(cell.bank, cell.row, cell.column / 4),
                         static_cast<uint8_t>(dram_bit_of(cell.chip, cell.column % 4)), 0, ms_to_ns(cell.ms)});

    // One entry per cell: a listed cell wins, else the weakest.
    std::sort(weak_.begin(), weak_.end(), [](const WeakCell& a, const WeakCell& b) {
        if (a.word != b.word) return a.word < b.word;
        if (a.bit != b.bit) return a.bit < b.bit;
        if (a.listed != b.listed) return a.listed < b.listed;
        return a.retention < b.retention;
    });
    weak_.erase(std::unique(weak_.begin(), weak_.end(),
                            [](const WeakCell& a, const WeakCell& b) { return a.word == b.word && a.bit == b.bit; }),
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
        for (uint32_t i = 0; i < PAGE_WORDS; i += 4) std::fill_n(slot->value + i, 4, ~charged(base + i));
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
    uint32_t value = page->value[i];
    const int64_t elapsed = now - (page->times ? page->times[i] : page->time);
    const bool weak = (weak_words_[word / 64] >> (word % 64)) & 1;

    if (elapsed > hold_ns_) {
        // Everything has discharged but the cells of the weak list (listed
        // cells, weak rows and columns) whose own retention has not passed yet.
        uint32_t keep = 0;
        if (weak) {
            auto range = weak_range(word);
            for (size_t n = range.first; n < range.second; n++)
                if (weak_[n].retention >= elapsed) keep |= 1u << weak_[n].bit;
        }
        return (value & keep) | (discharged & ~keep);
    }
    if (weak) {
        auto range = weak_range(word);
        for (size_t n = range.first; n < range.second; n++) {
            if (elapsed > weak_[n].retention) {
                uint32_t mask = 1u << weak_[n].bit;
                value = (value & ~mask) | (discharged & mask);
            }
        }
    }
    return value;
}

int64_t Dram::retention(uint32_t word, int bit) {
    if (!built_) build_weak_cells();
    auto range = weak_range(word & (WORDS - 1));
    for (size_t n = range.first; n < range.second; n++)
        if (weak_[n].bit == bit) return weak_[n].retention;
    return hold_ns_;
}

size_t Dram::weak_cell_count() {
    if (!built_) build_weak_cells();
    return weak_.size();
}
