/* Grammar of the Kln design file.  The reader is a single pass: every
   rule's action calls the netlist model directly, and each completed unit
   (a stand-alone module or a chip) is printed to standard output and
   destroyed before the next one is read. */

%code requires {
#include "scanner.h"
}

%code provides {
// 1 when the file's version (2.3 to 2.8) uses the numeric "iob_place:" form.
extern int Old_iob_place;
int yyparse();
}

%{
#include <cstdio>
#include <iostream>
#include <iterator>
#include <vector>

#include "cell.h"
#include "module.h"
#include "net.h"
#include "utilities.h"

int Old_iob_place = 0;

// The tri-state buffer that drives a placed bus input; a net driven by
// anything else is a fatal input error.
static TBuf *bus_driver(Net *net)
{
    ErrorHandler::user_assert(net->source && net->source->type() == CELL_TBUF,
                              "placed_bus_input %s is not driven by tbuf", net->name);
    return static_cast<TBuf *>(net->source);
}

// The lists of names and nets that statements collect. A statement hands its
// lists back when it is done with them, and the next statement reuses them
// emptied, so that a large design is not one list allocation (and a few
// growths) per statement.
template <class T>
struct SpareLists {
    std::vector<DynArray<T> *> lists;
    ~SpareLists()
    {
        for (DynArray<T> *list : lists)
            delete list;
    }
};

template <class T>
static std::vector<DynArray<T> *> &spare_lists()
{
    static SpareLists<T> spare;
    return spare.lists;
}

template <class T>
static DynArray<T> *take_list()
{
    std::vector<DynArray<T> *> &spare = spare_lists<T>();
    if (spare.empty())
        return new DynArray<T>(1);
    DynArray<T> *list = spare.back();
    spare.pop_back();
    list->n_elts = 0;
    return list;
}

template <class T>
static void give_back_list(DynArray<T> *list)
{
    spare_lists<T>().push_back(list);
}
%}

/* Token codes 257 to 313. The keywords' texts are in the scanner's keyword
   list, reader/keywords.def; a check at the end of this file makes sure that
   the keyword tokens here are exactly that list's. */
%token VERSION_KW 257 DESIGN_KW 258 CHIP_KW 259 MODULE_KW 260
%token INPUTS_KW 261 OUTPUTS_KW 262 INTERNALS_KW 263 OPAQUES_KW 264
%token DEFINE_KW 265 LOGIC_KW 266 CLBS_KW 267 PLACEMENT_KW 268 END_KW 269
%token OR_KW 270 AND_KW 271 XOR_KW 272 MUX_KW 273 REG_KW 274 NOT_KW 275
%token BUF_KW 276 ONE_KW 277 ZERO_KW 278 FLOATING_KW 279 CLOCK_KW 280
%token TBUF_KW 281 WORAND_KW 282 WIRED_KW 283 PULLUP_KW 284 PULLDOWN_KW 285
%token <u_string> MACRO_NAME 286
%token PLACE_CLB_KW 287 PLACE_LOGIC_KW 288 PLACE_CLB_INPUT_KW 289
%token PLACE_CLB_OUTPUT_KW 290 NET_PARAMETER_KW 291
%token RESERVED_TOKEN 292 /* never produced by the scanner */
%token PLACE_BUS_INPUT_KW 293 GLOBAL_BUF_KW 294 IOBS_KW 295 IOB_CONFIG_KW 296
%token IOB_OUTPUT_INVERTED_KW 297 IOB_OUTPUT_CLK_INVERTED_KW 298
%token IOB_OUTPUT_ENABLE_ACTIVE_LOW_KW 299 IOB_INPUT_LATCHED_KW 300
%token IOB_INPUT_CLK_INVERTED_KW 301 IOB_PLACE_KW 302 IOB_OUTPUT_SLOW_KW 303
%token IOB_INPUT_NODELAY_KW 304 IOB_INPUT_IS_PRESET_KW 305
%token IOB_OUTPUT_IS_PRESET_KW 306 IOB_PULLUP_KW 307 IOB_PULLDOWN_KW 308
%token ARROW 309
%token <u_string> IDENTIFIER 310
%token <u_int> NUMBER 311
%token <u_string> STRING 312
%token EMPTY_NET_KW 313
/* The scanner's two tokens that no rule accepts, so that the parser reports
   them as a syntax error (scanner.h): a NUL byte outside a string, and a
   string cut short by the end of the input or by a NUL byte. */
%token NUL_BYTE_TOKEN CUT_STRING_TOKEN

%type <u_net> input_net output_net internal_net net_reference optional_net
%type <u_net_list> net_list
%type <u_string_list> string_list
%type <u_opqdef> macro_definition
%type <u_cell> logic_statement
%type <u_clb> clb_declaration clb_reference
%type <u_iob> iob_declaration iob_reference

/* Lists abandoned on a syntax error are freed; the finished ones are freed
   by the statement that uses them. */
%destructor { delete $$; } <u_net_list> <u_string_list>

%start design_file

%%

design_file
    : %empty
        { yyerror("Empty input file"); YYABORT; }
    | version_header unit_list
    | version_header design_header unit_list END_KW
        {
            TheDesign->print_tail(std::cout);
            delete TheDesign;
            TheDesign = nullptr;
        }
    ;

version_header
    : %empty
        { yyerror("No version number in .kln file, use kln2xnf-V1"); YYABORT; }
    | VERSION_KW NUMBER NUMBER
        {
            if ($2 != 2 || $3 < 3 || $3 > 10) {
                char msg[128];
                snprintf(msg, sizeof msg, "%s, expected %d.%d, found %d.%d",
                         "version mismatch", 2, 10, $2, $3);
                yyerror(msg);
                YYABORT;
            }
            if ($3 <= 8)
                Old_iob_place = 1;
        }
    ;

design_header
    : DESIGN_KW IDENTIFIER
        {
            TheDesign = new KlnDesign($2);
            TheDesign->print_header(std::cout);
        }
    ;

unit_list
    : unit
    | unit_list unit
    ;

unit
    : module
        {
            TheModule->print(std::cout);
            delete TheModule;
            TheModule = nullptr;
        }
    | chip
        {
            TheChip->print(std::cout);
            delete TheChip;
            TheChip = nullptr;
            TheModule = nullptr;
        }
    ;

module
    : MODULE_KW IDENTIFIER module_begin
      INPUTS_KW input_list
      OUTPUTS_KW output_list
      INTERNALS_KW internal_list
      opaques_section
      LOGIC_KW logic_list
      CLBS_KW clb_list
      PLACEMENT_KW placement_list
      END_KW
    ;

module_begin
    : %empty
        { TheModule = new Module($<u_string>0); }
    ;

chip
    : CHIP_KW IDENTIFIER IDENTIFIER NUMBER chip_begin
      module chip_end
      IOBS_KW iob_list
      PLACEMENT_KW iob_statement_list
      END_KW
    ;

/* Runs after the chip header "Chip:" part-type chip-name clock-period. */
chip_begin
    : %empty
        { TheChip = new KlnChip($<u_string>-1, $<u_string>-2, $<u_int>0); }
    ;

chip_end
    : %empty
        { TheChip->module = TheModule; }
    ;

/* ---- net declarations ---- */

input_list
    : %empty
    | input_list input_net
        { TheModule->inputs += $2; }
    ;

input_net
    : IDENTIFIER
        {
            $$ = Net::get($1, FIRST_OCCUR);
            TheModule->cells += new PI($$);
        }
    ;

output_list
    : %empty
    | output_list output_net
        { TheModule->outputs += $2; }
    ;

output_net
    : IDENTIFIER
        { $$ = Net::get($1, FIRST_OCCUR); }
    ;

internal_list
    : %empty
    | internal_list internal_net
        { TheModule->internals += $2; }
    ;

internal_net
    : IDENTIFIER
        { $$ = Net::get($1, FIRST_OCCUR); }
    ;

/* ---- opaque macro definitions ---- */

opaques_section
    : %empty
    | OPAQUES_KW macro_definition_list
    ;

macro_definition_list
    : %empty
    | macro_definition_list macro_definition
    ;

macro_definition
    : DEFINE_KW IDENTIFIER ARROW
        { $$ = OpaqueDef::get($2, FIRST_OCCUR); }
    | macro_definition IDENTIFIER STRING
        {
            $1->add($2, $3);
            $$ = $1;
        }
    ;

/* ---- shared elements ---- */

net_reference
    : IDENTIFIER
        { $$ = Net::get($1, OTHER_OCCUR); }
    ;

net_list
    : %empty
        { $$ = take_list<Net *>(); }
    | net_list net_reference
        {
            *$1 += $2;
            $$ = $1;
        }
    ;

string_list
    : %empty
        { $$ = take_list<char *>(); }
    | string_list STRING
        {
            *$1 += $2;
            $$ = $1;
        }
    ;

/* ---- Logic: ---- */

logic_list
    : %empty
    | logic_list logic_statement
        { TheModule->cells += $2; }
    ;

logic_statement
    : OR_KW net_list ARROW net_reference
        { $$ = new Or(*$2, $4); give_back_list($2); }
    | AND_KW net_list ARROW net_reference
        { $$ = new And(*$2, $4); give_back_list($2); }
    | XOR_KW net_list ARROW net_reference
        { $$ = new Xor(*$2, $4); give_back_list($2); }
    | MUX_KW net_reference net_reference net_reference ARROW net_reference
        { $$ = new Mux($2, $3, $4, $6); }
    | REG_KW net_reference net_reference ARROW net_reference
        { $$ = new Reg($2, $3, $5); }
    | NOT_KW net_reference ARROW net_reference
        { $$ = new Not($2, $4); }
    | BUF_KW net_reference ARROW net_reference
        { $$ = new Buf($2, $4); }
    | ONE_KW ARROW net_reference
        { $$ = new One($3); }
    | ZERO_KW ARROW net_reference
        { $$ = new Zero($3); }
    | FLOATING_KW ARROW net_reference
        { $$ = new Floating($3); }
    | CLOCK_KW NUMBER ARROW net_reference
        { $$ = new Clock($2, $4); }
    | TBUF_KW net_reference net_reference ARROW net_reference
        { $$ = new TBuf($2, $3, $5, 0); }
    | WORAND_KW net_reference net_reference ARROW net_reference
        { $$ = new TBuf($2, $3, $5, 1); }
    | WIRED_KW net_list ARROW net_reference
        { $$ = new Wired(*$2, $4); give_back_list($2); }
    | PULLUP_KW ARROW net_reference
        { $$ = new Pullup($3, 1); }
    | PULLDOWN_KW ARROW net_reference
        { $$ = new Pullup($3, 0); }
    | MACRO_NAME string_list net_list ARROW net_list
        {
            $$ = new Opaque($1, *$2, *$3, *$5);
            give_back_list($2);
            give_back_list($3);
            give_back_list($5);
        }
    ;

/* ---- CLBs: ---- */

clb_list
    : %empty
    | clb_list clb_declaration
        { TheModule->clbs += $2; }
    ;

clb_declaration
    : IDENTIFIER
        { $$ = CLB::get($1, FIRST_OCCUR); }
    ;

/* ---- module Placement: ---- */

placement_list
    : %empty
    | placement_list placement_statement
    ;

clb_reference
    : IDENTIFIER
        { $$ = CLB::get($1, OTHER_OCCUR); }
    ;

/* In "place_logic:" the last name is the CLB: an identifier followed by
   another identifier is a net of the list, one followed by anything else
   is the CLB. */
placement_statement
    : PLACE_LOGIC_KW net_list clb_reference
        {
            for (int i = 0; i < $2->n_elts; i++)
                $3->cell_outputs += (*$2)[i];
            give_back_list($2);
        }
    | PLACE_CLB_INPUT_KW net_reference clb_reference IDENTIFIER
        { $3->constrain_input($2, $4); }
    | PLACE_CLB_OUTPUT_KW net_reference clb_reference IDENTIFIER
        { $3->constrain_output($2, $4); }
    | PLACE_CLB_KW clb_reference STRING
        {
            $2->place.type = CLB_LOCKED;
            $2->place.str = $3;
        }
    | PLACE_CLB_KW clb_reference NUMBER NUMBER
        {
            $2->place.type = CLB_PLACED;
            $2->place.x = $3;
            $2->place.y = $4;
        }
    | PLACE_CLB_KW clb_reference NUMBER NUMBER STRING
        {
            $2->place.type = CLB_RELATIVE;
            $2->place.x = $3;
            $2->place.y = $4;
            $2->place.str = $5;
        }
    | NET_PARAMETER_KW net_reference string_list
        {
            while ($3->n_elts > 0)
                $2->extra().parameters += $3->pop();
            give_back_list($3);
        }
    | PLACE_BUS_INPUT_KW net_reference STRING
        {
            TBuf *driver = bus_driver($2);
            driver->place.type = CLB_LOCKED;
            driver->place.str = $3;
        }
    | PLACE_BUS_INPUT_KW net_reference NUMBER NUMBER NUMBER
        {
            TBuf *driver = bus_driver($2);
            driver->place.type = CLB_PLACED;
            driver->place.x = $3;
            driver->place.y = $4;
            driver->place.resource = $5;
        }
    | GLOBAL_BUF_KW IDENTIFIER net_reference
        {
            Net::Extras &extras = $3->extra();
            extras.global_buf = $2;
            extras.is_locked_buf = 1;
        }
    ;

/* ---- chip IOBs: ---- */

iob_list
    : %empty
    | iob_list iob_declaration
    ;

iob_declaration
    : IDENTIFIER
        {
            $$ = IOB::get($1, FIRST_OCCUR);
            TheChip->iobs += $$;
        }
    ;

/* ---- chip Placement: ---- */

iob_statement_list
    : %empty
    | iob_statement_list iob_statement
    ;

iob_reference
    : IDENTIFIER
        { $$ = IOB::get($1, OTHER_OCCUR); }
    ;

optional_net
    : EMPTY_NET_KW
        { $$ = nullptr; }
    | net_reference
    ;

iob_statement
    : IOB_CONFIG_KW optional_net optional_net optional_net optional_net
      optional_net optional_net ARROW iob_reference
        { $9->config($2, $3, $4, $5, $6, $7, nullptr, nullptr, nullptr); }
    | IOB_CONFIG_KW optional_net optional_net optional_net optional_net
      optional_net optional_net optional_net ARROW iob_reference
        { $10->config($2, $3, $4, $5, $6, $7, $8, nullptr, nullptr); }
    | IOB_CONFIG_KW optional_net optional_net optional_net optional_net
      optional_net optional_net optional_net optional_net optional_net
      ARROW iob_reference
        { $12->config($2, $3, $4, $5, $6, $7, $8, $9, $10); }
    | IOB_OUTPUT_INVERTED_KW iob_reference
        { $2->is_output_inverted = 1; }
    | IOB_OUTPUT_CLK_INVERTED_KW iob_reference
        { $2->is_output_clk_inverted = 1; }
    | IOB_OUTPUT_ENABLE_ACTIVE_LOW_KW iob_reference
        { $2->is_output_enable_active_low = 1; }
    | IOB_INPUT_LATCHED_KW iob_reference
        { $2->input_latched = 1; }
    | IOB_INPUT_CLK_INVERTED_KW iob_reference
        { $2->is_input_clk_inverted = 1; }
    | IOB_OUTPUT_SLOW_KW iob_reference
        { $2->is_slow = 1; }
    | IOB_INPUT_NODELAY_KW iob_reference
        { $2->is_nodelay = 1; }
    | IOB_INPUT_IS_PRESET_KW iob_reference
        { $2->is_input_preset = 1; }
    | IOB_OUTPUT_IS_PRESET_KW iob_reference
        { $2->is_output_preset = 1; }
    | IOB_PULLUP_KW iob_reference
        { $2->pullup = 1; }
    | IOB_PULLDOWN_KW iob_reference
        { $2->pullup = -1; }
    | IOB_PLACE_KW iob_reference STRING
        {
            $2->place.type = IOB_LOCKED;
            $2->place.str = $3;
        }
    | IOB_PLACE_KW iob_reference NUMBER
        {
            char pad[32];
            snprintf(pad, sizeof pad, "P%d", $3);
            $2->place.type = IOB_LOCKED;
            $2->place.str = SaveString(pad);
            if (!Old_iob_place)
                yyerror("encountered old style iob_place statement");
        }
    ;

%%

// The tokens of this grammar that are no keyword: the token classes that
// carry a value, the reserved code, the scanner's two tokens that no rule
// accepts and the parser's own "invalid token".
static constexpr int other_tokens[] = {MACRO_NAME,     IDENTIFIER,       NUMBER, STRING,
                                       RESERVED_TOKEN, NUL_BYTE_TOKEN,   CUT_STRING_TOKEN,
                                       YYUNDEF};

// The tokens of the scanner's keyword list; a token that is not declared
// above does not compile.
static constexpr int keyword_tokens[] = {
#define KEYWORD(word, token) token,
#include "keywords.def"
};

static constexpr bool listed(const int *begin, const int *end, int token)
{
    for (; begin != end; begin++)
        if (*begin == token)
            return true;
    return false;
}

// The codes of the tokens run from 257 to YYMAXUTOK (the highest the parser
// knows, its own "invalid token" included). Each of them is a keyword of the
// list or one of the other tokens, not both, so that a keyword declared here
// and missing from the list, or listed there as one of the other tokens,
// fails the build.
static constexpr bool keywords_are_the_grammars()
{
    for (int code = 257; code <= YYMAXUTOK; code++)
        if (listed(std::begin(keyword_tokens), std::end(keyword_tokens), code) ==
            listed(std::begin(other_tokens), std::end(other_tokens), code))
            return false;
    return true;
}

static_assert(keywords_are_the_grammars(),
              "the keyword tokens of parser.y are not the tokens of reader/keywords.def");
