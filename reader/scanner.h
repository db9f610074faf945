// Lexical analyzer of the Kln design file reader: turns the characters of
// the program's input stream into the tokens of the design file grammar,
// and reports reader errors in the one-line form the converter uses.
#pragma once

#include <cstdint>

#include "dyn_array.h"

class Net;
class Cell;
class CLB;
class IOB;
class OpaqueDef;

// The value of a token or grammar symbol: one machine word.
union YYSTYPE {
    char* u_string;
    DynArray<char*>* u_string_list;
    int u_int;
    Cell* u_cell;
    Net* u_net;
    DynArray<Net*>* u_net_list;
    CLB* u_clb;
    IOB* u_iob;
    OpaqueDef* u_opqdef;
};
#define YYSTYPE_IS_DECLARED 1
#define YYSTYPE_IS_TRIVIAL 1

// The scanner's NUL_BYTE_TOKEN, for a NUL byte outside a string (the
// byte's own code, 0, would read as the end of the input), and
// CUT_STRING_TOKEN, for a string cut short by the end of the input or by a
// NUL byte in it, after which the input ends, are tokens of the grammar
// (parser.y) that no rule accepts: the parser reports them wherever they
// come, also between units and after the last one, where the end of the
// input itself would be accepted.

// Text of the marker for an unconnected IOB pin.
extern const char EMPTY_NET[];

struct KeyWordType {
    const char* word;
    int tokVal;
};

struct KeyWordEntry {
    const char* string;
    int token;
    KeyWordEntry* pnext;
};

// Chained hash table of the keywords; the hash of a text is the sum of its
// character codes.
class KeyWordTable {
public:
    explicit KeyWordTable(int n);
    int Hash(const char* s) const;
    void AddKeyWord(const char* s, int t);
    int GetToken(const char* s) const;
    // The same for a word whose length and string hash (nox_string_hash)
    // the caller has.
    int GetToken(const char* s, int length, uint32_t hash) const;

    int HashKey;
    KeyWordEntry** table;

private:
    // last_char[c] is true when some keyword ends in c. Keywords end in a
    // colon but for two, so most names need no walk along a chain.
    bool last_char[256] = {};
};

extern KeyWordTable TheKeyWordTable;

extern char* yytext;
extern int yyleng;
extern int yylmax;
extern int LineNumber;
extern YYSTYPE yylval;

// Fills the keyword table; call once before the first yylex.
void InitializeLexicalAnalyzer();

// Starts over on a new input in TheProgram->input_stream, at line 1 (the
// converter reads one file per run; the scanner's tests read many).
void RestartLexicalAnalyzer();

// The next token code; 0 at the end of the input.
int yylex();

// Writes one reader error line to standard error and counts it in
// NumberOfErrors.
void yyerror(const char* msg);
