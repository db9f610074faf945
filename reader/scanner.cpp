// Hand-written scanner of the Kln design file.
//
// Characters come from TheProgram->input_stream through a large block
// buffer (design files can be hundreds of megabytes); the scanner keeps one
// character of look-ahead between calls, and the words it has read ahead
// (see read_words_ahead).
//
// What a text editor on Windows may put into a design file:
// - A UTF-8 byte-order mark at the start of the input (Notepad writes one)
//   is skipped: the file reads as it would without it.
// - A file in UTF-16, which starts with its byte-order mark in either byte
//   order, cannot be read as a design file: it is refused at once, with the
//   encodings to save it in instead (status 1).
// - A comment ends at the end of the input as at a newline, so that a last
//   comment line needs no newline after it (an editor need not write one).
//
// Choices for input that no valid file contains:
// - Bytes 128 to 255 outside strings and comments start no token; like the
//   control characters they are returned as one-character tokens (their
//   unsigned code), which no grammar rule accepts: "syntax error".  A NUL
//   byte there is returned as NUL_BYTE_TOKEN for the same effect, since its
//   own code would mean the end of the input.
// - A string cut short by the end of the input or by a NUL byte ends the
//   input there. It is returned as CUT_STRING_TOKEN, so that the parser
//   always reports it ("syntax error", with the string's characters so far
//   as the last token) and the exit status is not 0, even when the cut
//   comes between two units; every later call returns the end of input.
// - A number that does not fit in 32 signed bits is reported through
//   yyerror ("number does not fit in 32 bits", counted like any reader
//   error) and reads as the nearest 32-bit value, 2147483647 or
//   -2147483648; reading goes on.
#include "scanner.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "net.h"
#include "parser.hpp"
#include "program.h"
#include "utilities.h"

const char EMPTY_NET[] = "#EMPTY#";

// Built from the one list of the keywords and their tokens.
static const KeyWordType keyWords[] = {
#define KEYWORD(word, token) {word, token},
#include "keywords.def"
};
static const int NumberOfKeyWords = sizeof keyWords / sizeof keyWords[0];

KeyWordTable TheKeyWordTable(211);

// What each byte is to the scanner: the token kind it starts, and whether
// it belongs in a name. The scanner's switch decides by this table, so the
// rules of where a token starts, and of what continues a name, are written
// here once.
enum class CharClass : unsigned char {
    Other,    // a token of its own: NUL and other control characters, DEL, 128 to 255
    Blank,    // white space: space, tab, newline, vertical tab, form feed, CR
    Number,   // starts a number: a digit or "-"
    Comment,  // "%": starts a comment to the end of the line
    Quote,    // a double quote: starts a string
    Name,     // starts an identifier or keyword: any other printable character
};

// The identifier characters, which continue a name once it has started,
// are the printable ASCII characters, codes 33 to 126: the classes from
// Number on.
static constexpr struct CharClasses {
    CharClass of[256] = {};
    constexpr CharClasses() {
        for (int c = 33; c < 127; c++) of[c] = CharClass::Name;
        for (int c = '0'; c <= '9'; c++) of[c] = CharClass::Number;
        of['-'] = CharClass::Number;
        of['%'] = CharClass::Comment;
        of['"'] = CharClass::Quote;
        for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) of[c] = CharClass::Blank;
    }
} char_classes;

static inline CharClass char_class(int c) { return char_classes.of[c]; }
static inline bool is_ident_char(int c) { return char_class(c) >= CharClass::Number; }

static char StartOfFile[] = "Start of file";
static char EmptyText[] = "";
char* yytext = StartOfFile;
int yyleng = 0;
int yylmax = 0;
int LineNumber = 1;

// --- keyword table ---------------------------------------------------------

KeyWordTable::KeyWordTable(int n) : HashKey(n), table(new KeyWordEntry*[n]()) {}

int KeyWordTable::Hash(const char* s) const {
    unsigned int sum = 0;
    for (; *s; s++) sum += static_cast<unsigned char>(*s);
    return static_cast<int>(sum % static_cast<unsigned int>(HashKey));
}

void KeyWordTable::AddKeyWord(const char* s, int t) {
    int h = Hash(s);
    table[h] = new KeyWordEntry{s, t, table[h]};
    if (*s) last_char[static_cast<unsigned char>(s[strlen(s) - 1])] = true;
}

int KeyWordTable::GetToken(const char* s) const {
    // One pass over the word gives its string hash (for the string table)
    // and its length.
    uint32_t hash = 0;
    int length = 0;
    for (; s[length]; length++) hash = nox_string_hash_step(hash, s[length]);
    return GetToken(s, length, hash);
}

int KeyWordTable::GetToken(const char* s, int length, uint32_t hash) const {
    // Only a word that ends as some keyword does can be one, so only such a
    // word is looked up in its chain.
    if (length > 0 && last_char[static_cast<unsigned char>(s[length - 1])])
        for (KeyWordEntry* e = table[Hash(s)]; e; e = e->pnext)
            if (strcmp(e->string, s) == 0) return e->token;
    yylval.u_string = NameTable.intern(s, length, hash);
    return length > 0 && s[length - 1] == ':' ? MACRO_NAME : IDENTIFIER;
}

void InitializeLexicalAnalyzer() {
    for (int i = 0; i < NumberOfKeyWords; i++)
        TheKeyWordTable.AddKeyWord(keyWords[i].word, keyWords[i].tokVal);
}

// --- input -----------------------------------------------------------------

static char InputBuffer[1 << 16];
static std::streamsize InputPos = 0;
static std::streamsize InputLen = 0;
// Set by the read that finds the end of the input; every later read fails.
static bool InputEnded = false;

// Set once the first block of the input has been read.
static bool InputStarted = false;

// Reads up to n bytes of the input into `at`. A read error (an I/O failure
// in the middle of a named file, whose stream reports it by an exception)
// stops the program like an input file that cannot be opened, rather than
// passing for the end of the input. Standard input reports no such errors:
// there a read error ends the input.
static std::streamsize read_block(char* at, std::streamsize n) {
    try {
        return TheProgram->input_stream->rdbuf()->sgetn(at, n);
    } catch (const std::ios_base::failure&) {
        *ErrorHandler::noxError << "cannot read file " << TheProgram->input_file_name << "\n";
        ErrorHandler::stop(1);
    }
}

// The first block of the input, without a UTF-8 byte-order mark at its
// start; a UTF-16 file (its byte-order mark first) is refused.
static std::streamsize read_first_block() {
    // Enough bytes to tell a byte-order mark, even from a stream that hands
    // out fewer at a time.
    std::streamsize length = 0;
    while (length < 3) {
        std::streamsize n = read_block(InputBuffer + length, sizeof InputBuffer - length);
        if (n <= 0) break;
        length += n;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(InputBuffer);
    bool little_endian = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool big_endian = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (little_endian || big_endian)
        ErrorHandler::user_assert(0,
                                  "\"%s\" is UTF-16 text (%s), which %s cannot read: save the "
                                  "design file as ANSI or UTF-8 (in Notepad: Save As, Encoding)",
                                  TheProgram->input_file_name,
                                  little_endian ? "little-endian" : "big-endian", TheProgram->name);
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        length -= 3;
        memmove(InputBuffer, InputBuffer + 3, static_cast<size_t>(length));
        // Nothing but the mark so far: the input goes on, or ends, after it.
        if (length == 0) return read_block(InputBuffer, sizeof InputBuffer);
    }
    return length;
}

static std::streamsize fill_input_buffer() {
    if (InputStarted) return read_block(InputBuffer, sizeof InputBuffer);
    InputStarted = true;
    return read_first_block();
}

// The next input character as an unsigned byte; 0 with InputEnded set when
// the input is exhausted.
static inline int read_char() {
    if (InputPos == InputLen) {
        if (!InputEnded) {
            InputLen = fill_input_buffer();
            InputPos = 0;
        }
        if (InputEnded || InputLen <= 0) {
            InputEnded = true;
            InputLen = InputPos = 0;
            return 0;
        }
    }
    return static_cast<unsigned char>(InputBuffer[InputPos++]);
}

// The character after the last token, valid when HaveLookAhead is set.
static int LookAhead = 0;
static bool HaveLookAhead = false;
// The line of LookAhead; LineNumber is that of the token handed out last.
static int ScanLine = 1;
static int QueueSize = 0;  // the words read ahead (see read_words_ahead)

void RestartLexicalAnalyzer() {
    InputPos = InputLen = 0;
    InputEnded = false;
    InputStarted = false;
    LookAhead = 0;
    HaveLookAhead = false;
    LineNumber = ScanLine = 1;
    QueueSize = 0;
}

// --- token text ------------------------------------------------------------

static char* yybuffer = nullptr;

[[noreturn]] static void allocation_failed() {
    yytext = EmptyText;
    yyerror("memory allocation failed");
    ErrorHandler::stop(255);
}

// The yytext slot for position posn; the buffer starts at 64 bytes and
// doubles when a token outgrows it.
static inline char* assign_yytext(int posn) {
    if (posn >= yylmax) {
        int size = yylmax == 0 ? 64 : yylmax;
        if (posn >= size) {
            if (size > INT32_MAX / 2) allocation_failed();
            size *= 2;
        }
        char* grown = static_cast<char*>(realloc(yybuffer, size));
        if (!grown) allocation_failed();
        yybuffer = grown;
        yylmax = size;
    }
    yytext = yybuffer;
    return yybuffer + posn;
}

static inline void append_yytext(int c) { *assign_yytext(yyleng++) = static_cast<char>(c); }

static inline void terminate_yytext() { *assign_yytext(yyleng) = '\0'; }

// --- tokens ----------------------------------------------------------------

static inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Passes the white space that begins with LookAhead, counting its lines.
static inline void skip_blanks() {
    if (LookAhead == '\n') ScanLine++;
    // The rest of a run of white space in the buffer, at once.
    while (InputPos < InputLen &&
           char_class(static_cast<unsigned char>(InputBuffer[InputPos])) == CharClass::Blank) {
        if (InputBuffer[InputPos] == '\n') ScanLine++;
        InputPos++;
    }
    LookAhead = read_char();
}

// --- words read ahead ------------------------------------------------------

// The words after the current token, up to words_ahead of them, each read
// once, with its line and string hash, before the parser asks for it. The
// lines that interning the word reads are asked for (prefetched) ahead:
// its bucket of the string table's index when the word is read,
// words_ahead words before it is interned, the first entry of the bucket's
// chain entry_ahead words before, and that entry's copy copy_ahead words
// before; the lookups of several words then wait for memory at once, not
// one after another. Nothing is interned ahead (the string table takes
// each name when the parser does, in the order of the file), and reading
// ahead stops before anything that is not a word or white space: numbers,
// strings, comments and other characters, and what they may report, come
// when the parser has taken every word before them.
struct QueuedWord {
    char* text;  // NUL-terminated
    int length;
    int capacity;  // bytes at text, doubled from 64 as a word outgrows them
    uint32_t hash;
    int bucket;  // its bucket of the string table's index when it was read
    int line;
};
static const int words_ahead = 16;
static const int entry_ahead = 8;
static const int copy_ahead = 3;
// More places than words_ahead, so that the word handed out last keeps its
// text (yytext) while the queue is topped up; a power of two, so that a
// place is found by a mask.
static const int queue_places = 32;
static_assert(queue_places > words_ahead && (queue_places & (queue_places - 1)) == 0,
              "room for the word handed out, and a mask");
static inline int queue_place(int i) { return i & (queue_places - 1); }
static QueuedWord Queue[queue_places];
static int QueueFront = 0;  // the place of the next word to hand out

// Makes room in w.text for `size` bytes, doubling it from 64.
[[gnu::noinline]] static void grow_word(QueuedWord& w, std::streamsize size) {
    int capacity = w.capacity == 0 ? 64 : w.capacity;
    while (capacity < size) {
        if (capacity > INT32_MAX / 2) allocation_failed();
        capacity *= 2;
    }
    char* grown = static_cast<char*>(realloc(w.text, static_cast<size_t>(capacity)));
    if (!grown) allocation_failed();
    w.text = grown;
    w.capacity = capacity;
}

static inline void reserve_word(QueuedWord& w, std::streamsize size) {
    if (size > w.capacity) grow_word(w, size);
}

// Reads the word that begins with LookAhead into w.
[[gnu::always_inline]] static inline void read_word(QueuedWord& w) {
    int n = 0;
    int c = LookAhead;
    for (;;) {
        reserve_word(w, n + 2);
        w.text[n++] = static_cast<char>(c);
        // The identifier characters after c in the buffer: the characters
        // above ' ' and below 127 (is_ident_char), taken sixteen at a time
        // where the buffer allows (a block is copied whole, and the text
        // after the run is overwritten); as signed bytes, the characters
        // from 128 up are negative and so fall below ' '.
        const char* p = InputBuffer + InputPos;
        const char* end = InputBuffer + InputLen;
#ifdef __SSE2__
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i del = _mm_set1_epi8(127);
        for (; end - p >= 16; p += 16, n += 16) {
            reserve_word(w, n + 16 + 1);
            __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w.text + n), chars);
            int ident = _mm_movemask_epi8(
                _mm_and_si128(_mm_cmpgt_epi8(chars, space), _mm_cmplt_epi8(chars, del)));
            if (ident != 0xFFFF) {
                int run = __builtin_ctz(~static_cast<unsigned>(ident));
                p += run;
                n += run;
                break;
            }
        }
#endif
        for (; p < end && is_ident_char(static_cast<unsigned char>(*p)); p++) {
            reserve_word(w, n + 2);
            w.text[n++] = *p;
        }
        InputPos = p - InputBuffer;
        // The end of the input (read as 0) ends a name as white space would
        // (a file's last "End:" need not be followed by a newline); the
        // next call returns the end of the input.
        c = read_char();
        if (!is_ident_char(c)) break;
    }
    LookAhead = c;
    w.text[n] = '\0';
    w.length = n;
    uint32_t hash = 0;
    for (int i = 0; i < n; i++) hash = nox_string_hash_step(hash, w.text[i]);
    w.hash = hash;
    w.line = ScanLine;
}

// Reads the next word into the queue, if the next token is one (at the end
// of the input LookAhead is 0, which is neither white space nor the start
// of a word).
static inline bool read_word_ahead() {
    while (char_class(LookAhead) == CharClass::Blank) skip_blanks();
    if (char_class(LookAhead) != CharClass::Name) return false;
    QueuedWord& w = Queue[queue_place(QueueFront + QueueSize)];
    read_word(w);
    if (NameTable.worth_prefetching()) {
        w.bucket = NameTable.bucket_of(w.hash);
        NameTable.prefetch_bucket(w.bucket);
    }
    QueueSize++;
    return true;
}

// Reads words into the queue until it holds words_ahead of them or the
// next token is no word.
static void read_words_ahead() {
    while (QueueSize < words_ahead && read_word_ahead()) {}
}

// Hands out the first word of the queue as the current token, and reads
// one more word in its place: the queue stays full as long as words follow
// one another.
static int next_queued_word() {
    QueuedWord& w = Queue[QueueFront];
    QueueFront = queue_place(QueueFront + 1);
    QueueSize--;
    if (NameTable.worth_prefetching()) {
        if (QueueSize > entry_ahead)
            NameTable.prefetch_entry(Queue[queue_place(QueueFront + entry_ahead)].bucket);
        if (QueueSize > copy_ahead) {
            const QueuedWord& ahead = Queue[queue_place(QueueFront + copy_ahead)];
            NameTable.prefetch_copy(ahead.bucket, ahead.hash);
        }
    }
    read_word_ahead();
    yytext = w.text;
    yyleng = w.length;
    LineNumber = w.line;
    return TheKeyWordTable.GetToken(yytext, yyleng, w.hash);
}

static int ReadNumber() {
    int c;
    while (c = read_char(), !InputEnded && is_digit(c)) append_yytext(c);
    LookAhead = c;
    terminate_yytext();

    const char* p = yytext;
    bool negative = *p == '-';
    if (negative) p++;
    // The magnitude, held at most one past the largest that fits.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t value = 0;
    for (; *p; p++)
        if (value <= limit) value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > limit) {
        yyerror("number does not fit in 32 bits");
        value = limit;
    }
    yylval.u_int =
        negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
    return NUMBER;
}

static int decode_escape(int c, int& pending) {
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int digits = 1; digits < 3; digits++) {
            int d = read_char();
            if (InputEnded || d < '0' || d > '7') {
                pending = d;  // looked at again as the next string character
                break;
            }
            value = value * 8 + (d - '0');
        }
        return value & 0xFF;
    }
    switch (c) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return c;
    }
}

static int ReadString() {
    int pending = -1;
    for (;;) {
        int c;
        if (pending >= 0) {
            c = pending;
            pending = -1;
        } else {
            c = read_char();
        }
        if (InputEnded || c == '\0') {
            // The string is abandoned: the input ends here.
            terminate_yytext();
            InputEnded = true;
            return CUT_STRING_TOKEN;
        }
        if (c == '"') {
            LookAhead = read_char();
            break;
        }
        if (c == '\r') continue;
        if (c == '\\') {
            c = read_char();
            if (InputEnded) {
                terminate_yytext();
                return CUT_STRING_TOKEN;
            }
            c = decode_escape(c, pending);
        }
        append_yytext(c);
    }
    terminate_yytext();
    yylval.u_string = SaveString(yytext);
    return STRING;
}

int yylex() {
    if (QueueSize > 0) return next_queued_word();
    if (!HaveLookAhead) {
        LookAhead = read_char();
        HaveLookAhead = true;
    }
    for (;;) {
        LineNumber = ScanLine;
        if (InputEnded) {
            HaveLookAhead = false;
            LookAhead = 0;
            return 0;
        }
        int c = LookAhead;
        switch (char_class(c)) {
            case CharClass::Number:
                yyleng = 0;
                append_yytext(c);
                return ReadNumber();
            case CharClass::Comment:
                // To the newline, which is white space, counted next; or to
                // the end of the input, returned next.
                do c = read_char();
                while (!InputEnded && c != '\n');
                LookAhead = c;
                continue;
            case CharClass::Quote: yyleng = 0; return ReadString();
            case CharClass::Name: read_words_ahead(); return next_queued_word();
            case CharClass::Blank: skip_blanks(); continue;
            case CharClass::Other:
                yyleng = 0;
                append_yytext(c);
                terminate_yytext();
                LookAhead = read_char();
                return c == '\0' ? NUL_BYTE_TOKEN : c;
        }
    }
}

void yyerror(const char* msg) {
    std::string line;
    line += '"';
    line += TheProgram->input_file_name;
    line += "\":";
    line += std::to_string(LineNumber);
    line += " - ";
    line += msg;
    line += ", last token: \"";
    line += yytext;
    line += "\"\n";
    std::cerr << line << std::flush;
    NumberOfErrors++;
}
