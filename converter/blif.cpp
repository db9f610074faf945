// Writes a unit of the design (a module, or a chip with its module) as one
// BLIF model: the bodies of the model's print operations.
#include "blif.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cell.h"
#include "module.h"
#include "net.h"
#include "set.h"
#include "utilities.h"

// ---------------------------------------------------------------- program object

static char blif_name[] = "kln2blif";
static char blif_version[] = "1.0";
static char blif_extension[] = "blif";

BlifProgram::BlifProgram() {
    name = blif_name;
    version = blif_version;
    output_file_name_extension = blif_extension;
    no_output_generated = 0;
    ErrorHandler::ProgramName = name;
}

void BlifProgram::end() {}
void BlifProgram::print_header(std::ostream&, const char*) {}
void BlifProgram::print_tail(std::ostream&) {}

// Made before the other static objects (which allocate), so that a failed
// allocation among them is reported under the program's name.
__attribute__((init_priority(101))) BlifProgram blif_init;

// ---------------------------------------------------------------- names

int NOXObject<Net*>::compare(const void* a, const void* b) {
    return std::strcmp((*static_cast<Net* const*>(a))->name, (*static_cast<Net* const*>(b))->name);
}

// BLIF has no escape: "#" starts a comment, and a backslash at the end of a
// line joins the next line to it (also when blanks follow it), so that a
// reader takes such a name for another one or for two. The run stops at the
// first such name: any other spelling would be another name than the
// design's.
static void check_name(const char* kind, char* name, size_t length) {
    if (std::memchr(name, '#', length))
        ErrorHandler::user_assert(0,
                                  "%s name \"%s\" cannot be written in BLIF, where \"#\" starts a "
                                  "comment; rename it in the design",
                                  kind, name);
    if (length > 0 && name[length - 1] == '\\')
        ErrorHandler::user_assert(0,
                                  "%s name \"%s\" cannot be written in BLIF, where a \"\\\" at the "
                                  "end of a line joins the next one; rename it in the design",
                                  kind, name);
}

static void check_name(const char* kind, char* name) { check_name(kind, name, std::strlen(name)); }

void Net::print(std::ostream& os) { os << name; }

static void print_name(std::ostream& os, Net* net) {
    check_name("net", net->name);
    net->print(os);
}

// Writes `head` and the nets sorted by name, one per continued line.
static void print_net_list(std::ostream& os, const char* head, DynArray<Net*>& nets) {
    nets.sort(NOXObject<Net*>::compare);
    os << head;
    for (int i = 0; i < nets.n_elts; i++) {
        os << "\\\n  ";
        print_name(os, nets[i]);
    }
    os << "\n";
}

static void print_net_list(std::ostream& os, const char* head, const Set<Net*>& nets) {
    DynArray<Net*> list(1);
    SetIter<Net*> iter(nets);
    Net* net;
    while (iter.next(net)) list += net;
    print_net_list(os, head, list);
}

// The cells' lines of a model are put together here and handed to the
// output stream in writes of about 1 MiB, and what is left at the end of
// the model: a stream call per cell would cost more than the text. The
// stream keeps its error state as with a write per cell (a failed write
// sets it, the writes after it do nothing, and the run stops when the
// output is closed). The buffer keeps its capacity from model to model.
static std::string cell_text;
static const size_t cell_text_write = 1 << 20;

// A file stream (the C++ library's) writes a piece of 1 KiB or more to
// the file at once, past its own buffer: the rest of each model in one
// piece would be a write call per model, which a design of many small
// models pays for. The rest goes to the stream in pieces below that, which
// its buffer gathers as it does the model's other lines.
static const size_t stream_piece = 1000;

// cell_text, for the next cell's lines.
static std::string& start_cell_text() { return cell_text; }

// Hands the lines gathered so far to the stream.
static void flush_cell_text(std::ostream& os) {
    os.write(cell_text.data(), static_cast<std::streamsize>(cell_text.size()));
    cell_text.clear();
}

// Hands them over once they make a write.
static void write_cell_text(std::ostream& os) {
    if (cell_text.size() >= cell_text_write) flush_cell_text(os);
}

// Hands over what is left at the end of a model, in pieces for the
// stream's buffer.
static void end_cell_text(std::ostream& os) {
    for (size_t at = 0; at < cell_text.size(); at += stream_piece)
        os.write(cell_text.data() + at,
                 static_cast<std::streamsize>(std::min(stream_piece, cell_text.size() - at)));
    cell_text.clear();
}

static void add_name(std::string& text, char* name) {
    size_t length = std::strlen(name);
    check_name("net", name, length);
    text.append(name, length);
}

// A cell's output is written by its output net's name.
static void add_output_name(std::string& text, Cell* cell) { add_name(text, cell->output->name); }

static void cell_header(std::string& text, Cell* cell) {
    text += ".names ";
    for (int i = 0; i < cell->inputs.n_elts; i++) {
        add_name(text, cell->inputs[i]->name);
        text += ' ';
    }
    add_output_name(text, cell);
    text += '\n';
}

// ---------------------------------------------------------------- gates

// Widest cover written for OR and AND (one row each) and for XOR (a full
// on-set of 2^(n-1) rows). Wider gates become a chain of covers; some BLIF
// readers refuse covers of more than 12 inputs.
static const int max_or_and_width = 12;
static const int max_xor_width = 4;

// The cover of an n-input OR, AND or XOR. With no inputs, OR and XOR are
// constant 0 and AND constant 1.
static void write_cover(std::string& text, CellType kind, int n) {
    if (kind == CELL_XOR) {
        if (n == 0) {
            text += "0\n";
            return;
        }
        // The rows of odd parity, first column most significant.
        for (unsigned row = 0; row < (1u << n); row++) {
            if (!__builtin_parity(row)) continue;
            for (int column = n - 1; column >= 0; column--) text += (row >> column) & 1 ? '1' : '0';
            text += " 1\n";
        }
        return;
    }
    char value = kind == CELL_OR ? '0' : '1';
    text.append(static_cast<size_t>(n), value);
    if (n > 0) text += ' ';
    text += value;
    text += '\n';
}

// A stage output inside a wide gate's chain: the stage number, "$" and the
// gate's output name. Design names never begin with a digit (the design
// file reads such a word as a number), so these cannot collide with them.
static void add_stage_name(std::string& text, int stage, Cell* cell) {
    text += std::to_string(stage);
    text += '$';
    text += cell->output->name;
}

// Writes an OR, AND or XOR gate. A gate wider than `width` becomes a chain:
// stage 0 combines the first `width` inputs, every further stage combines
// the previous stage's output with up to `width` - 1 more inputs, and the
// last stage drives the gate's output.
static void print_gate(std::ostream& os, Cell* cell, CellType kind, int width) {
    std::string& text = start_cell_text();
    int n = cell->inputs.n_elts;
    if (n <= width) {
        cell_header(text, cell);
        write_cover(text, kind, n);
        write_cell_text(os);
        return;
    }
    int next = 0;
    for (int stage = 0;; stage++) {
        int take = stage == 0 ? width : width - 1;
        bool last = n - next <= take;
        if (last) take = n - next;
        text += ".names ";
        if (stage > 0) {
            add_stage_name(text, stage - 1, cell);
            text += ' ';
        }
        for (int i = next; i < next + take; i++) {
            add_name(text, cell->inputs[i]->name);
            text += ' ';
        }
        if (last) {
            add_output_name(text, cell);
        } else {
            add_stage_name(text, stage, cell);
        }
        text += '\n';
        write_cover(text, kind, take + (stage > 0 ? 1 : 0));
        if (last) break;
        next += take;
    }
    write_cell_text(os);
}

void Or::print(std::ostream& os) { print_gate(os, this, CELL_OR, max_or_and_width); }
void And::print(std::ostream& os) { print_gate(os, this, CELL_AND, max_or_and_width); }
void Xor::print(std::ostream& os) { print_gate(os, this, CELL_XOR, max_xor_width); }

// ---------------------------------------------------------------- other cells

// A `.names` line followed by the rows of `cover`.
static void print_names(std::ostream& os, Cell* cell, const char* cover) {
    std::string& text = start_cell_text();
    cell_header(text, cell);
    text += cover;
    write_cell_text(os);
}

// The cells written as one fixed cover, with the covers of the table of
// cell kinds.
#define CELL_KIND(word, token, Class)
#define COVER_KIND(word, token, Class, cover) \
    void Class::print(std::ostream& os) { print_names(os, this, cover); }
#include "cell_kinds.def"

// Only the data input is written; the clock and the initial value are not
// carried over (the initial value is always 0).
void Reg::print(std::ostream& os) {
    std::string& text = start_cell_text();
    text += ".latch ";
    add_name(text, inputs[0]->name);
    text += ' ';
    add_output_name(text, this);
    text += " 0\n";
    write_cell_text(os);
}

void TBuf::print(std::ostream&) { *ErrorHandler::noxError << "Not implemented - blif TBuf\n"; }
void Pullup::print(std::ostream&) { *ErrorHandler::noxError << "Not implemented - blif Pullup\n"; }
void Wired::print(std::ostream&) { *ErrorHandler::noxError << "Not implemented - blif Wired\n"; }
void Opaque::print(std::ostream&) { *ErrorHandler::noxError << "Not implemented - blif Opaque\n"; }

void PI::print(std::ostream&) {}
void Clock::print(std::ostream&) {}
void IOB::print(std::ostream&) {}

// ---------------------------------------------------------------- containers

void Module::print(std::ostream& os) {
    initialize();
    os << "# file generated by kln2blif\n"
       << "# WARNING: only one clock supported\n";
    check_name("model", name);
    os << ".model " << name << "\n";
    // An input net that a later cell of the model took over from its PI is
    // driven inside the model, so it is no input of the BLIF model. One that
    // an IOB took over stays an input: IOBs are left out of the model.
    DynArray<Net*> model_inputs(1);
    SetIter<Net*> input_iter(inputs);
    Net* input;
    while (input_iter.next(input))
        if (input->source->type() == CELL_PI || !cells.contains(input->source))
            model_inputs += input;
    print_net_list(os, ".inputs", model_inputs);
    print_net_list(os, ".outputs", outputs);
    SetLookahead<Cell*> walk(cells);
    Cell* cell;
    while (walk.next(cell)) {
        prefetch_cells_ahead(walk);
        cell->print(os);
    }
    end_cell_text(os);
    os << ".end\n";
}

void KlnChip::print(std::ostream& os) {
    os << "# chip " << name << "\n";
    if (module) module->print(os);
    if (iobs.n_elts > 0) os << "# WARNING: iobs not supported\n";
}

void KlnDesign::print_header(std::ostream&) {}
void KlnDesign::print_tail(std::ostream&) {}
