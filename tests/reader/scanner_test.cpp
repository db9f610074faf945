// The scanner on in-memory inputs: token codes, values, token texts, line
// counting, and its stops at a premature end of the input.
#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net.h"
#include "parser.hpp"
#include "program.h"
#include "scanner.h"
#include "string_table.h"

namespace {

struct Tok {
    int code;
    std::string text;  // the value of a name or string; else the token text
    int number = 0;    // the value of a NUMBER
};

struct ScanCase {
    const char* name;
    std::string input;
    std::vector<Tok> tokens;  // before the end of the input
};

class ScannerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeLexicalAnalyzer();
        TheProgram->input_file_name = NameTable.intern("test.kln");
    }

    void start(const std::string& text) {
        input_.str(text);
        input_.clear();
        TheProgram->input_stream = &input_;
        RestartLexicalAnalyzer();
    }

    std::istringstream input_;
};

const std::vector<ScanCase> kCases = {
    {"empty input", "", {}},
    {"identifier", "foo ", {{IDENTIFIER, "foo"}}},
    {"macro name keeps its colon", "foo: ", {{MACRO_NAME, "foo:"}}},
    {"keywords are case-sensitive",
     "version: Version: ",
     {{MACRO_NAME, "version:"}, {VERSION_KW, "Version:"}}},
    {"numbers", "-7 007 0 ", {{NUMBER, "-7", -7}, {NUMBER, "007", 7}, {NUMBER, "0", 0}}},
    {"lone minus is zero", "-x ", {{NUMBER, "-", 0}, {IDENTIFIER, "x"}}},
    {"digits end a number", "12ab ", {{NUMBER, "12", 12}, {IDENTIFIER, "ab"}}},
    {"number at end of input", "42", {{NUMBER, "42", 42}}},
    {"numbers beyond 32 bits read as the nearest 32-bit value",
     "4294967297 2147483648 2147483647 -2147483648 -2147483649 -99999999999999999999 ",
     {{NUMBER, "4294967297", INT_MAX},
      {NUMBER, "2147483648", INT_MAX},
      {NUMBER, "2147483647", INT_MAX},
      {NUMBER, "-2147483648", INT_MIN},
      {NUMBER, "-2147483649", INT_MIN},
      {NUMBER, "-99999999999999999999", INT_MIN}}},
    {"punctuation inside identifiers",
     "a%b a=>b Inputs:x a-1 x\"y ",
     {{IDENTIFIER, "a%b"},
      {IDENTIFIER, "a=>b"},
      {IDENTIFIER, "Inputs:x"},
      {IDENTIFIER, "a-1"},
      {IDENTIFIER, "x\"y"}}},
    {"comment to end of line", "%b c d\ne ", {{IDENTIFIER, "e"}}},
    {"comment to the end of the input", "x\n% a comment without newline", {{IDENTIFIER, "x"}}},
    {"comment sign at the end of the input", "x %", {{IDENTIFIER, "x"}}},
    {"comment without newline after a number", "7% note", {{NUMBER, "7", 7}}},
    {"UTF-8 byte-order mark skipped",
     "\xEF\xBB\xBF"
     "foo ",
     {{IDENTIFIER, "foo"}}},
    {"UTF-8 byte-order mark before a comment", "\xEF\xBB\xBF% c\r\nfoo", {{IDENTIFIER, "foo"}}},
    {"nothing but a UTF-8 byte-order mark", "\xEF\xBB\xBF", {}},
    {"byte-order mark after the start is three tokens",
     "x \xEF\xBB\xBF",
     {{IDENTIFIER, "x"}, {0xEF, "\xEF"}, {0xBB, "\xBB"}, {0xBF, "\xBF"}}},
    {"two bytes of a byte-order mark are tokens",
     "\xEF\xBBx ",
     {{0xEF, "\xEF"}, {0xBB, "\xBB"}, {IDENTIFIER, "x"}}},
    {"two byte-order marks: the second is tokens",
     "\xEF\xBB\xBF\xEF\xBB\xBF",
     {{0xEF, "\xEF"}, {0xBB, "\xBB"}, {0xBF, "\xBF"}}},
    {"arrow and empty marker", "=> #EMPTY# ", {{ARROW, "=>"}, {EMPTY_NET_KW, "#EMPTY#"}}},
    {"two spellings of one buffer keyword",
     "global_buf: clock_buf: ",
     {{GLOBAL_BUF_KW, "global_buf:"}, {GLOBAL_BUF_KW, "clock_buf:"}}},
    {"string escapes",
     "\"\\101\\1x\" \"\\q\\\\\\\"\" \"\\a\\b\\f\\n\\r\\t\\v\"",
     {{STRING, "A\001x"}, {STRING, "q\\\""}, {STRING, "\a\b\f\n\r\t\v"}}},
    {"short octal escape closes the string", "\"a\\7\" ", {{STRING, "a\007"}}},
    {"three octal digits at most, low 8 bits", "\"\\1011\\777\" ", {{STRING, "A1\377"}}},
    {"carriage return dropped in strings", "\"a\r\nb\" ", {{STRING, "a\nb"}}},
    {"high bytes kept in strings", "\"\xe9t\xe9\" ", {{STRING, "\xe9t\xe9"}}},
    {"escaped NUL cuts the value", "\"ab\\0cd\" ", {{STRING, "ab"}}},
    {"string directly followed by a name", "\"s\"x ", {{STRING, "s"}, {IDENTIFIER, "x"}}},
    {"control character is a token", "\001 x ", {{1, "\001"}, {IDENTIFIER, "x"}}},
    {"DEL is a token", "\177 ", {{127, "\177"}}},
    {"high bytes outside strings are tokens", "\x80 \xff ", {{128, "\x80"}, {255, "\xff"}}},
    {"NUL byte outside a string is a token",
     std::string("\0 x ", 4),
     {{NUL_BYTE_TOKEN, ""}, {IDENTIFIER, "x"}}},
    {"end of input inside a string", "a \"abc", {{IDENTIFIER, "a"}, {CUT_STRING_TOKEN, "abc"}}},
    {"end of input after a backslash in a string", "\"ab\\", {{CUT_STRING_TOKEN, "ab"}}},
    {"NUL inside a string ends the input",
     std::string("\"ab\0cd\" x ", 10),
     {{CUT_STRING_TOKEN, "ab"}}},
};

TEST_F(ScannerTest, TokenTable) {
    for (const ScanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        start(c.input);
        for (const Tok& t : c.tokens) {
            ASSERT_EQ(yylex(), t.code);
            if (t.code == IDENTIFIER || t.code == MACRO_NAME || t.code == STRING) {
                EXPECT_EQ(std::string(yylval.u_string), t.text);
                // Names are handed on interned: equal names, equal pointers.
                EXPECT_EQ(yylval.u_string, SaveString(t.text.c_str()));
            } else {
                EXPECT_EQ(std::string(yytext), t.text);
                if (t.code == NUMBER) {
                    EXPECT_EQ(yylval.u_int, t.number);
                }
            }
        }
        EXPECT_EQ(yylex(), 0);
        EXPECT_EQ(yylex(), 0) << "end of input is returned again";
    }
}

TEST_F(ScannerTest, TokenTextAtEndOfInput) {
    // A string cut by the end of the input leaves its characters so far.
    start("\"abc");
    EXPECT_EQ(yylex(), CUT_STRING_TOKEN);
    EXPECT_STREQ(yytext, "abc");
    EXPECT_EQ(yylex(), 0);
    EXPECT_STREQ(yytext, "abc");

    // At end of input the last real token stays.
    start("last \n\n");
    EXPECT_EQ(yylex(), IDENTIFIER);
    EXPECT_EQ(yylex(), 0);
    EXPECT_STREQ(yytext, "last");
}

// The scanner's own keyword list, so that every keyword it has is tested.
const std::vector<std::pair<std::string, int>> kKeywords = {
#define KEYWORD(word, token) {word, token},
#include "keywords.def"
};

TEST_F(ScannerTest, EveryKeywordScansToItsToken) {
    std::string text;
    for (const auto& k : kKeywords) text += k.first + "\n";
    start(text);
    for (const auto& k : kKeywords) {
        EXPECT_EQ(yylex(), k.second) << k.first;
        EXPECT_EQ(std::string(yytext), k.first);
    }
    EXPECT_EQ(yylex(), 0);
    EXPECT_EQ(LineNumber, static_cast<int>(kKeywords.size()) + 1);
}

// A keyword is matched whole: the keyword with a character more, without
// its last one or without its first one is a name (a macro name when it
// ends in a colon), unless it is another keyword ("or:" in "xor:").
TEST_F(ScannerTest, OnlyAWholeKeywordIsOne) {
    for (const auto& k : kKeywords) {
        for (const std::string& name :
             {k.first + "x", k.first.substr(0, k.first.size() - 1), k.first.substr(1)}) {
            SCOPED_TRACE(name);
            auto other = std::find_if(kKeywords.begin(), kKeywords.end(),
                                      [&](const auto& o) { return o.first == name; });
            start(name + " ");
            if (other != kKeywords.end()) {
                EXPECT_EQ(yylex(), other->second);
            } else {
                EXPECT_EQ(yylex(), name.back() == ':' ? MACRO_NAME : IDENTIFIER);
                EXPECT_EQ(std::string(yylval.u_string), name);
            }
            EXPECT_EQ(yylex(), 0);
        }
    }
}

TEST_F(ScannerTest, LineCounting) {
    // Newlines are counted as white space and at the end of comments;
    // CR LF counts once; a newline inside a string is not counted.
    start("a\r\nb % note\n\"x\ny\" c\nd ");
    int lines[] = {1, 2, 3, 3, 4};
    for (int expected : lines) {
        EXPECT_NE(yylex(), 0);
        EXPECT_EQ(LineNumber, expected) << yytext;
    }
}

TEST_F(ScannerTest, LongTokenGrowsTheBuffer) {
    // A string's text is gathered in the token buffer; a name, read ahead,
    // in a place of its own.
    std::string text(100000, 's');
    std::string name(100000, 'n');
    start("\"" + text + "\" " + name + " ");
    ASSERT_EQ(yylex(), STRING);
    EXPECT_EQ(std::string(yylval.u_string), text);
    EXPECT_EQ(yyleng, 100000);
    EXPECT_EQ(yylmax, 131072);  // 64 bytes doubled until the token fits
    ASSERT_EQ(yylex(), IDENTIFIER);
    EXPECT_EQ(std::string(yylval.u_string), name);
    EXPECT_EQ(std::string(yytext), name);
    EXPECT_EQ(yyleng, 100000);
}

// The scanner reads words ahead of the parser (up to 16). Each token still
// comes with its own text and line, a reader error with the line and text
// of the token it is about, and a name is interned only when it is handed
// out: a chip gives back the names interned after a mark, so a name
// interned ahead of the chip's own would be lost.
TEST_F(ScannerTest, WordsReadAheadComeInTurn) {
    struct Expected {
        int code;
        std::string text;
        int line;
    };
    std::vector<Expected> expected;
    std::string text;
    int line = 1;
    for (int i = 0; i < 60; i++) {
        std::string word = "ahead" + std::to_string(i) + (i % 4 == 0 ? ":" : "");
        text += word;
        expected.push_back({i % 4 == 0 ? MACRO_NAME : IDENTIFIER, word, line});
        if (i % 3 == 2) {
            text += "\n";
            line++;
        } else {
            text += " ";
        }
        if (i == 20 || i == 45) {
            std::string string = "ahead string " + std::to_string(i);
            text += "7 \"" + string + "\" ";
            expected.push_back({NUMBER, "7", line});
            expected.push_back({STRING, string, line});
        }
        if (i == 30) {
            text += "% a comment\n=> ";
            line++;
            expected.push_back({ARROW, "=>", line});
        }
        if (i == 50) {
            text += "99999999999 ";
            expected.push_back({NUMBER, "99999999999", line});
        }
    }
    start(text);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        int names_before = NameTable.table.size();
        int errors_before = NumberOfErrors;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(yylex(), e.code);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(LineNumber, e.line);
        if (e.code == STRING) {
            EXPECT_EQ(std::string(yylval.u_string), e.text);
        } else {
            EXPECT_EQ(std::string(yytext), e.text);
            EXPECT_EQ(yyleng, static_cast<int>(e.text.size()));
        }
        bool name = e.code == IDENTIFIER || e.code == MACRO_NAME;
        if (name) {
            EXPECT_STREQ(yylval.u_string, e.text.c_str());
        }
        // Names and strings are interned, each of them new.
        EXPECT_EQ(NameTable.table.size(), names_before + (name || e.code == STRING ? 1 : 0));
        if (e.text == "99999999999") {
            EXPECT_EQ(err, "\"test.kln\":" + std::to_string(e.line) +
                               " - number does not fit in 32 bits, last token: \"99999999999\"\n");
            EXPECT_EQ(NumberOfErrors, errors_before + 1);
        } else {
            EXPECT_EQ(err, "");
        }
    }
    EXPECT_EQ(yylex(), 0);
    EXPECT_EQ(LineNumber, line);
}

TEST_F(ScannerTest, IdentifierEndsAtItsFirstNonIdentifierByte) {
    // The scanner takes identifier characters many at a time: every length
    // around its steps of 16, every identifier character inside, and each
    // kind of byte that ends an identifier, followed by one more token.
    struct Ender {
        std::string byte;
        int code;  // its own token code; 0 for white space
    };
    const std::vector<Ender> enders = {
        {" ", 0},      {"\t", 0},     {"\n", 0},
        {"\r", 0},     {"\001", 1},   {"\177", 127},
        {"\200", 128}, {"\377", 255}, {std::string("\0", 1), NUL_BYTE_TOKEN},
    };
    for (int length = 1; length <= 50; length++) {
        std::string name = "a";
        for (int i = 1; i < length; i++) name += static_cast<char>('!' + (i * 7) % 94);
        int code = name.back() == ':' ? MACRO_NAME : IDENTIFIER;
        for (const Ender& e : enders) {
            SCOPED_TRACE("length " + std::to_string(length) + ", ender " +
                         std::to_string(static_cast<unsigned char>(e.byte[0])));
            start(name + e.byte + " z ");
            ASSERT_EQ(yylex(), code);
            EXPECT_EQ(std::string(yylval.u_string), name);
            if (e.code) {
                EXPECT_EQ(yylex(), e.code);
            }
            ASSERT_EQ(yylex(), IDENTIFIER);
            EXPECT_STREQ(yylval.u_string, "z");
            EXPECT_EQ(yylex(), 0);
        }
    }
}

TEST_F(ScannerTest, ReadsAcrossBufferBoundaries) {
    // Many tokens, so the input spans several blocks of the input buffer.
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "name" + std::to_string(i) + " " + std::to_string(i) + "\n";
    start(text);
    for (int i = 0; i < 20000; i++) {
        ASSERT_EQ(yylex(), IDENTIFIER);
        ASSERT_EQ(std::string(yylval.u_string), "name" + std::to_string(i));
        ASSERT_EQ(yylex(), NUMBER);
        ASSERT_EQ(yylval.u_int, i);
    }
    EXPECT_EQ(yylex(), 0);
    EXPECT_EQ(LineNumber, 20001);
}

TEST_F(ScannerTest, NamesAreTheInternedNames) {
    // Runs of names of every length between keywords, numbers, strings and
    // comments, over several blocks of the input buffer, each name new once
    // and then read again: every name must come out as the one interned
    // copy of its text.
    const char* separators[] = {" ", "\n", "\t", " \r\n", "  "};
    // Besides, names glued to the end of a number or a string.
    const char* others[] = {"and:", "12",  "-3",    "\"s t\"", "% comment\n",
                            "=>",   "x%y", "12x%y", "\"s\"x%y"};
    std::string text;
    std::vector<std::string> names;
    for (int i = 0; i < 30000; i++) {
        std::string name = "n" + std::to_string(i % 7000) + std::string(i % 23, 'q');
        names.push_back(name);
        text += name + separators[i % 5];
        if (i % 11 == 0) text += std::string(others[i % 9]) + " ";
    }
    start(text);
    size_t next = 0;
    for (int code; (code = yylex()) != 0;) {
        if (code != IDENTIFIER || std::string(yylval.u_string) == "x%y") continue;
        ASSERT_LT(next, names.size());
        ASSERT_EQ(std::string(yylval.u_string), names[next]);
        ASSERT_EQ(yylval.u_string, NameTable.intern(names[next].c_str())) << names[next];
        next++;
    }
    EXPECT_EQ(next, names.size());
}

void lex_all() {
    while (yylex() != 0) {}
}

// The end of the input ends a name or keyword as white space would; the
// next call returns the end of the input.
TEST_F(ScannerTest, NameAtTheEndOfTheInput) {
    const struct {
        const char* text;
        int token;
        const char* value;
    } cases[] = {{"x\nEnd:", END_KW, "End:"},
                 {"x\nname", IDENTIFIER, "name"},
                 {"x\nM2:", MACRO_NAME, "M2:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        start(c.text);
        ASSERT_EQ(yylex(), IDENTIFIER);
        EXPECT_EQ(yylex(), c.token);
        EXPECT_STREQ(yytext, c.value);
        EXPECT_EQ(yylex(), 0);
        EXPECT_EQ(yylex(), 0);
        EXPECT_EQ(LineNumber, 2);
    }
}

// A last comment line without a newline ends with the input: the last
// token stays the one before the comment, and the line is the comment's.
TEST_F(ScannerTest, CommentAtTheEndOfTheInput) {
    start("x\r\n% a comment without newline");
    ASSERT_EQ(yylex(), IDENTIFIER);
    EXPECT_EQ(yylex(), 0);
    EXPECT_STREQ(yytext, "x");
    EXPECT_EQ(LineNumber, 2);
    EXPECT_EQ(yylex(), 0);
}

// A stream buffer that hands out its text one byte per read, as a pipe
// may hand out a few bytes at a time.
class TrickleBuffer : public std::streambuf {
public:
    explicit TrickleBuffer(std::string text) : text_(std::move(text)) {}

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        if (next_ == text_.size() || n == 0) return 0;
        *s = text_[next_++];
        return 1;
    }

private:
    std::string text_;
    size_t next_ = 0;
};

// The byte-order mark is told from its three bytes even when they come in
// separate reads, and the input goes on after it.
TEST_F(ScannerTest, ByteOrderMarkReadInPieces) {
    const struct {
        std::string text;
        std::vector<int> codes;
    } cases[] = {{"\xEF\xBB\xBF"
                  "ab c",
                  {IDENTIFIER, IDENTIFIER}},
                 {"\xEF\xBB\xBF", {}},
                 {"\xEF\xBB", {0xEF, 0xBB}},
                 {"ab", {IDENTIFIER}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TrickleBuffer buffer(c.text);
        std::istream trickle(&buffer);
        TheProgram->input_stream = &trickle;
        RestartLexicalAnalyzer();
        for (int code : c.codes) EXPECT_EQ(yylex(), code);
        EXPECT_EQ(yylex(), 0);
    }
}

// UTF-16 text, with its byte-order mark in either order, is refused before
// anything is read from it; so is a file of nothing but the mark.
TEST_F(ScannerTest, Utf16IsRefusedWithStatus1) {
    const struct {
        std::string text;
        const char* order;
    } cases[] = {{std::string("\xFF\xFEV\0e\0r\0", 8), "little-endian"},
                 {std::string("\xFE\xFF\0V\0e\0r", 8), "big-endian"},
                 {"\xFF\xFE", "little-endian"},
                 {"\xFE\xFF", "big-endian"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        start(c.text);
        EXPECT_EXIT(lex_all(), ::testing::ExitedWithCode(1),
                    std::string("^ERROR: \"test\\.kln\" is UTF-16 text \\(") + c.order +
                        "\\), which kln2blif cannot read: save the design file as ANSI or "
                        "UTF-8 \\(in Notepad: Save As, Encoding\\)\n$");
    }
}

// A stream buffer that hands out `good` and then fails the way a file
// buffer does on an I/O error.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string good) : good_(std::move(good)) {}

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        if (given_) throw std::ios_base::failure("read error");
        given_ = true;
        std::streamsize k = std::min<std::streamsize>(n, good_.size());
        good_.copy(s, k);
        return k;
    }

private:
    std::string good_;
    bool given_ = false;
};

TEST_F(ScannerTest, ReadErrorStopsWithStatus1) {
    FailingBuffer buffer("Version: 2 10\n");
    std::istream failing(&buffer);
    TheProgram->input_stream = &failing;
    RestartLexicalAnalyzer();
    EXPECT_EXIT(lex_all(), ::testing::ExitedWithCode(1), "^cannot read file test\\.kln\n$");
}

TEST_F(ScannerTest, ErrorLineAndCount) {
    start("tok \n");
    ASSERT_EQ(yylex(), IDENTIFIER);
    int before = NumberOfErrors;
    ::testing::internal::CaptureStderr();
    yyerror("some message");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\"test.kln\":1 - some message, last token: \"tok\"\n");
    EXPECT_EQ(NumberOfErrors, before + 1);
}

}  // namespace
