// kln_floor: the least work that converting a design file takes, as a
// measure for kln2blif (tools/bench.sh runs both on the same inputs).
//
//   kln_floor -input FILE -bytes N -output FILE
//
// It reads the input, splits it into words (runs of bytes above ' '),
// interns every word (forgetting those before a "Chip:", as kln2blif
// forgets the names of the units before a chip), and writes N bytes (as many as kln2blif wrote for
// the same input) built from the interned copies, in 1 MiB writes. It
// prints "words W distinct D bytes N" on standard output, D counting the
// words from the last "Chip:" on.
//
// What makes it fast is what kln2blif's name lookup cannot have for free:
// an open-addressing table of 32-byte slots that hold the word's hash,
// length and text (up to 24 bytes inline), so that a lookup reads one
// line; a 64-bit multiply hash taken eight bytes at a time; and the slots
// of the next 16 words asked for (prefetched) before the word whose turn
// it is, so that 16 lookups wait for memory at once. The input is mapped,
// not read. The output goes to a file of its own beside the target and is
// moved into place when complete, as kln2blif's is.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "kln_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kln_floor -input FILE -bytes N -output FILE\n");
    std::exit(2);
}

// Words are runs of the bytes above ' '.
bool in_word(char c) { return static_cast<unsigned char>(c) > ' '; }

const int inline_size = 24;

// A slot of the table: empty while length is 0. A text longer than
// inline_size lies in `texts` and the slot holds its address.
struct Slot {
    uint32_t hash;
    uint32_t length;
    char text[inline_size];

    const char* chars() const {
        if (length <= inline_size) return text;
        const char* p;
        std::memcpy(&p, text, sizeof p);
        return p;
    }
};
static_assert(sizeof(Slot) == 32, "a slot is half a cache line");

uint64_t hash_word(const char* p, size_t n) {
    const uint64_t k = 0x9e3779b97f4a7c15ULL;
    uint64_t h = n * k;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    h *= k;
    return h ^ (h >> 32);  // the low bits, which pick the slot, from all of them
}

class Table {
public:
    std::vector<uint32_t> order;  // slot of each distinct word, in the order first seen

    Table() : mask(0), slots(nullptr) { resize(1u << 10); }
    ~Table() { release(slots, mask + 1); }

    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots[hash & mask]); }

    void intern(const char* word, uint32_t length, uint64_t hash) {
        uint32_t h32 = static_cast<uint32_t>(hash >> 32);
        for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.length == 0) {
                s.hash = h32;
                s.length = length;
                if (length <= inline_size) {
                    std::memcpy(s.text, word, length);
                } else {
                    texts.emplace_back(word, length);
                    const char* p = texts.back().data();
                    std::memcpy(s.text, &p, sizeof p);
                }
                hashes.push_back(hash);
                order.push_back(static_cast<uint32_t>(i));
                if (order.size() * 2 > mask) grow();
                return;
            }
            if (s.hash == h32 && s.length == length && std::memcmp(s.chars(), word, length) == 0)
                return;
        }
    }

    // Forgets every word, keeping a table of the size the words took.
    void clear() {
        release(slots, mask + 1);
        resize(mask + 1);
        order.clear();
        hashes.clear();
        texts.clear();
    }

    const Slot& slot(uint32_t i) const { return slots[i]; }
    void prefetch_slot(uint32_t i) const { __builtin_prefetch(&slots[i]); }

private:
    uint64_t mask;
    Slot* slots;
    std::vector<uint64_t> hashes;   // the full hash of each word of `order`
    std::deque<std::string> texts;  // the texts too long for a slot; a deque does not move them

    // The slots come from the system's pages, zero, in huge pages where
    // the system has them: the lookups of a large table go anywhere in it.
    void resize(uint64_t n) {
        void* p = mmap(nullptr, n * sizeof(Slot), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) fail("out of memory");
        madvise(p, n * sizeof(Slot), MADV_HUGEPAGE);
        slots = static_cast<Slot*>(p);
        mask = n - 1;
    }
    static void release(Slot* s, uint64_t n) { munmap(s, n * sizeof(Slot)); }

    // Doubles the table; the words keep their order.
    void grow() {
        Slot* old = slots;
        resize((mask + 1) * 2);
        for (size_t w = 0; w < order.size(); w++) {
            uint64_t i = hashes[w] & mask;
            while (slots[i].length) i = (i + 1) & mask;
            slots[i] = old[order[w]];
            order[w] = static_cast<uint32_t>(i);
        }
        release(old, (mask + 1) / 2);
    }
};

// The words waiting for their slots.
struct Pending {
    const char* word;
    uint32_t length;
    uint64_t hash;
};

void intern(Table& table, const Pending& w) {
    if (w.length == 5 && std::memcmp(w.word, "Chip:", 5) == 0) table.clear();
    table.intern(w.word, w.length, w.hash);
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    long long bytes = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "-input")
            input = argv[i + 1];
        else if (a == "-output")
            output = argv[i + 1];
        else if (a == "-bytes")
            bytes = std::atoll(argv[i + 1]);
        else
            usage();
    }
    if (argc % 2 == 0 || !input || !output || bytes < 0) usage();

    int fd = open(input, O_RDONLY);
    if (fd < 0) fail(std::string("cannot open ") + input);
    struct stat st;
    if (fstat(fd, &st) != 0) fail(std::string("cannot read ") + input);
    size_t size = static_cast<size_t>(st.st_size);
    const char* text = "";
    if (size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) fail(std::string("cannot map ") + input);
        madvise(map, size, MADV_SEQUENTIAL);
        text = static_cast<const char*>(map);
    }

    // The words whose slots were asked for and not yet interned, oldest at
    // `head`.
    const int in_flight = 16;
    Pending pending[in_flight];
    int head = 0, count = 0;
    Table table;
    long long words = 0;
    const char* p = text;
    const char* end = text + size;
    for (;;) {
        while (p < end && !in_word(*p)) p++;
        if (p == end) break;
        const char* word = p;
        while (p < end && in_word(*p)) p++;
        uint32_t length = static_cast<uint32_t>(p - word);
        uint64_t hash = hash_word(word, length);
        table.prefetch(hash);
        if (count == in_flight) {
            Pending& first = pending[head];
            intern(table, first);
            first = {word, length, hash};
            head = (head + 1) % in_flight;
        } else {
            pending[(head + count++) % in_flight] = {word, length, hash};
        }
        words++;
    }
    for (; count > 0; count--, head = (head + 1) % in_flight) intern(table, pending[head]);

    // The output: the interned words in the order first seen, one a line,
    // again from the first when they run out, cut at `bytes`.
    std::string temp = std::string(output) + ".kln_floor-" + std::to_string(getpid());
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) fail("cannot create " + temp);
    const size_t buffer_size = 1 << 20;
    std::vector<char> buffer(buffer_size);
    size_t filled = 0;
    size_t next = 0;
    long long left = bytes;
    auto flush = [&]() {
        for (size_t done = 0; done < filled;) {
            ssize_t n = write(out, buffer.data() + done, filled - done);
            if (n < 0) {
                unlink(temp.c_str());
                fail("cannot write " + temp);
            }
            done += static_cast<size_t>(n);
        }
        filled = 0;
    };
    while (left > 0) {
        const char* chars = "";
        size_t n = 0;
        if (!table.order.empty()) {
            table.prefetch_slot(table.order[(next + in_flight) % table.order.size()]);
            const Slot& s = table.slot(table.order[next]);
            chars = s.chars();
            n = s.length;
            next = (next + 1) % table.order.size();
        }
        // The word and its newline, or as much of them as is left.
        size_t take = static_cast<long long>(n) + 1 > left ? static_cast<size_t>(left) : n + 1;
        if (buffer_size - filled < take) flush();
        std::memcpy(buffer.data() + filled, chars, take < n ? take : n);
        if (take > n) buffer[filled + n] = '\n';
        filled += take;
        left -= static_cast<long long>(take);
    }
    flush();
    if (close(out) != 0 || rename(temp.c_str(), output) != 0) {
        unlink(temp.c_str());
        fail(std::string("cannot write ") + output);
    }
    std::printf("words %lld distinct %zu bytes %lld\n", words, table.order.size(), bytes);
    return 0;
}
