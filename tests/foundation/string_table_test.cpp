#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "string_table.h"

namespace {

TEST(StringTable, EqualTextsShareOneCopy) {
    StringTable table(4098, 1001);
    char buffer[] = "clk";
    char* a = table.intern(buffer);
    EXPECT_NE(a, buffer);
    EXPECT_STREQ(a, "clk");
    EXPECT_EQ(table.intern("clk"), a);
    char* b = table.intern("clk2");
    EXPECT_NE(b, a);
    EXPECT_EQ(table.intern("clk2"), b);
}

TEST(StringTable, StoredCopiesAndTheirTailsInternByText) {
    StringTable table(4098, 1001);
    char* whole = table.intern("abcdef");
    char* tail_text = table.intern("def");
    // A stored copy is its own interned form; a pointer into the middle of
    // one is a different text and is interned as that text.
    EXPECT_EQ(table.intern(whole), whole);
    EXPECT_EQ(table.intern(whole + 3), tail_text);
    char* new_tail = table.intern(whole + 4);
    EXPECT_NE(new_tail, whole + 4);
    EXPECT_STREQ(new_tail, "ef");
    EXPECT_EQ(table.intern("ef"), new_tail);
    EXPECT_EQ(table.table.size(), 3);
}

TEST(StringTable, EmptyTextTakesItsLinkAndOneByte) {
    StringTable table(4098, 1001);
    char* e = table.intern("");
    EXPECT_EQ(*e, '\0');
    EXPECT_EQ(table.storage[0].top - table.storage[0].bottom, StringTable::link_size + 1);
    EXPECT_EQ(table.intern(""), e);
}

// A new copy's link is null; a set link stays with its copy alone, also
// across blocks and when the text is interned again.
TEST(StringTable, LinksStayWithTheirCopies) {
    StringTable table(64, 11);
    int objects[3];
    char* a = table.intern("a");
    char* b = table.intern("b");
    char* long_text = table.intern(std::string(100, 'x').c_str());
    for (char* copy : {a, b, long_text}) EXPECT_EQ(StringTable::link(copy), nullptr);
    StringTable::set_link(a, &objects[0]);
    StringTable::set_link(long_text, &objects[2]);
    char* c = table.intern("c");
    EXPECT_EQ(table.storage.n_elts, 3);
    EXPECT_EQ(StringTable::link(c), nullptr);
    EXPECT_EQ(StringTable::link(table.intern("a")), &objects[0]);
    EXPECT_EQ(StringTable::link(b), nullptr);
    EXPECT_EQ(StringTable::link(long_text), &objects[2]);
    StringTable::set_link(b, &objects[1]);
    EXPECT_EQ(StringTable::link(a), &objects[0]);
    EXPECT_STREQ(a, "a");
    EXPECT_STREQ(b, "b");
}

TEST(StringTable, InternWithLength) {
    StringTable table(4098, 1001);
    const struct {
        const char* text;
        int length;
        const char* same_as;
    } cases[] = {{"abcdef", 3, "abc"}, {"abcdef", 6, "abcdef"}, {"ab", 10, "ab"}, {"abc", 0, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.intern(c.text, c.length), table.intern(c.same_as))
            << c.text << " " << c.length;
    }
}

struct BlockCase {
    const char* label;
    std::vector<int> lengths;   // texts interned in turn (distinct texts of these lengths)
    std::vector<size_t> sizes;  // block sizes afterwards
    std::vector<int> used;      // bytes used in each block afterwards
};

TEST(StringTable, BlockBoundaries) {
    // Each copy takes its link, its text and its NUL.
    const int half = 2049 - StringTable::link_size - 1;
    const int taken_10 = StringTable::link_size + 11;
    const size_t taken_5000 = StringTable::link_size + 5001;
    const BlockCase cases[] = {
        {"exactly full", {half, half}, {4098}, {4098}},
        {"next text opens a block of the same size",
         {half, half, 0},
         {4098, 4098},
         {4098, StringTable::link_size + 1}},
        {"one byte short", {half, half - 1, 1}, {4098, 4098}, {4097, StringTable::link_size + 2}},
        {"long text gets its own size",
         {10, 5000},
         {4098, taken_5000},
         {taken_10, static_cast<int>(taken_5000)}},
        {"and the next block keeps that size",
         {10, 5000, 3},
         {4098, taken_5000, taken_5000},
         {taken_10, static_cast<int>(taken_5000), StringTable::link_size + 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StringTable table(4098, 1001);
        std::vector<char*> interned;
        for (size_t i = 0; i < c.lengths.size(); i++) {
            std::string text(c.lengths[i], static_cast<char>('a' + i));
            char* p = table.intern(text.c_str());
            EXPECT_EQ(p, table.storage[table.storage.n_elts - 1].top - c.lengths[i] - 1);
            interned.push_back(p);
        }
        ASSERT_EQ(table.storage.n_elts, static_cast<int>(c.sizes.size()));
        for (size_t b = 0; b < c.sizes.size(); b++) {
            EXPECT_EQ(table.storage[b].size, c.sizes[b]) << b;
            EXPECT_EQ(table.storage[b].top - table.storage[b].bottom, c.used[b]) << b;
        }
        // Blocks never move: every copy is still found at its address.
        for (size_t i = 0; i < c.lengths.size(); i++) {
            std::string text(c.lengths[i], static_cast<char>('a' + i));
            EXPECT_EQ(table.intern(text.c_str()), interned[i]);
        }
    }
}

// The index grows to three times its size when a new text would make it
// more than half full (the 501st of 1001 buckets).
TEST(StringTable, IndexRehashKeepsAddresses) {
    StringTable table(4098, 1001);
    std::vector<char*> interned;
    for (int i = 0; i < 500; i++)
        interned.push_back(table.intern(("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(table.table.n_alloc, 1001);
    interned.push_back(table.intern("n500"));
    EXPECT_EQ(table.table.n_alloc, 3003);
    for (int i = 501; i < 1501; i++)
        interned.push_back(table.intern(("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(table.table.n_alloc, 3003);
    interned.push_back(table.intern("n1501"));
    EXPECT_EQ(table.table.n_alloc, 9009);
    for (int i = 0; i < 1502; i++) {
        EXPECT_EQ(table.intern(("n" + std::to_string(i)).c_str()), interned[i]);
    }
    // The iterator hands out each interned address once.
    std::set<char*> seen;
    StringTableIter iter(table);
    char* name;
    while (iter.next(name)) EXPECT_TRUE(seen.insert(name).second);
    EXPECT_EQ(seen, std::set<char*>(interned.begin(), interned.end()));
}

// The texts stored after a mark are forgotten, with the blocks they took;
// the earlier ones keep their addresses and links, and a forgotten text is
// stored anew where the table had stopped.
TEST(StringTable, ReleaseSinceAMark) {
    StringTable table(64, 11);
    int object;
    char* kept = table.intern("kept");
    StringTable::set_link(kept, &object);
    StringTableMark mark = table.mark();
    std::vector<char*> later;
    for (int i = 0; i < 40; i++)
        later.push_back(table.intern(("later" + std::to_string(i)).c_str()));
    ASSERT_GT(table.storage.n_elts, 1);
    table.release_since(mark);
    EXPECT_EQ(table.table.size(), 1);
    EXPECT_EQ(table.table.n_alloc, 121);
    EXPECT_EQ(table.storage.n_elts, 1);
    EXPECT_EQ(table.intern("kept"), kept);
    EXPECT_EQ(StringTable::link(kept), &object);
    char* again = table.intern("later0");
    EXPECT_EQ(again, later[0]);
    EXPECT_EQ(StringTable::link(again), nullptr);
    EXPECT_EQ(table.table.size(), 2);
    EXPECT_NE(table.intern("later1"), nullptr);
    EXPECT_EQ(table.table.size(), 3);
    // The index is sized for as many names as were released: for the 40
    // first, then for the 2 of the second release, whatever it had grown to.
    table.release_since(mark);
    EXPECT_EQ(table.table.n_alloc, 7);
    EXPECT_EQ(table.intern("kept"), kept);
}

TEST(StringTable, GlobalNameTable) {
    EXPECT_EQ(NameTable.storage[0].size, 4098u);
    EXPECT_GE(NameTable.table.n_alloc, 1001);
    EXPECT_EQ(NameTable.intern("global"), NameTable.intern(std::string("global").c_str()));
}

}  // namespace
