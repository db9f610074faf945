// Program: the shell of a command-line tool (name, version, input and output
// names and streams, verbosity, option parsing, usage text), and the choice
// of the file that receives the tool's standard output for each unit.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

// Walks an argument vector (which ends with a null pointer, as main's does).
class ArgIter {
public:
    int argc;     // arguments not yet taken
    char** argv;  // the next argument

    ArgIter(int argc, char** argv);
    // Takes the next argument; returns non-zero when there was one.
    int next(char*& arg);
    // Throws the text "bad argument" (a char *) when ok is 0.
    void assertion(int ok);

private:
    void step();
};

class Program {
public:
    char* name;
    char* version;
    char* input_file_name;
    std::istream* input_stream;
    int forced_output_file;            // 1 once "-output" was given
    int no_output_generated;           // non-zero: the tool writes no output file
    char* output_file_name;            // "-output" value, or the current unit's file
    char* output_file_name_extension;  // without the dot
    int verbosity_level;
    // The top-level units begun in this run, each by the name that tells its
    // output apart (see allocate_the_output_stream), and whether one is
    // still being built.
    std::map<std::string, std::string> units;
    int unit_open;

protected:
    Program();
    // Returns non-zero when arg was an option of this tool (its value taken
    // from args). Recognises "-input", "-output" and "-verbosity".
    virtual int parse_option(ArgIter& args, char* arg);

public:
    // Parses the command line. On a bad word, writes "ERROR: bad argument -> "
    // (no newline) to standard error and throws that word as a char *.
    virtual void begin(int argc, char** argv);
    virtual void end() = 0;
    // Writes the usage text to `os` (standard error after a bad argument,
    // standard output for "--help").
    virtual void usage(std::ostream& os) const;
    virtual void print_header(std::ostream& os, const char* name) = 0;
    virtual void print_tail(std::ostream& os) = 0;
};

// The one Program of the run; set by the Program constructor.
extern Program* TheProgram;

// The current unit's output file (the buffer that standard output writes
// into), or null.
extern std::streambuf* TheOutputStream;

// Stops the program, with an "ERROR: " report, when the file `file_name`
// exists and is the program's input (the named input file, or what standard
// input reads): opening it for output would empty it before it is read.
void refuse_output_onto_input(const char* file_name);

// Output files. The text goes into a new file beside `file_name` (beside
// the final target of its links, when it is a link), which takes its place
// only when close_output_file finds the output complete: a run that stops,
// fails or is interrupted before leaves the file as it was, and the new one
// is removed (it is ErrorHandler::CurrentOutputFileName meanwhile). Where
// no new file can be made beside an existing file, the output goes into a
// spare file of the system's temporary folder and is copied over the old
// file when complete. What cannot be replaced as a whole (a device, a pipe)
// is written in place. One output file is open at a time.
//
// Opens the output file and redirects standard output into it; stops with an
// "ERROR: " report when it is the input file or cannot be created.
void open_output_file(const char* file_name);
// Gives standard output back its own destination and puts the complete
// output in place; stops with an "ERROR: " report when it cannot be written
// or cannot replace the file. Does nothing when no file is open.
void close_output_file();
// Gives standard output back its own destination and removes the
// incomplete output, leaving the file as it was.
void discard_output_file();

// Flushes and closes standard output at the end of the program; when what
// was written to it did not all reach it, says so on standard error with
// the reason and returns false.
bool standard_output_written();

// Begins the unit `name`: stops when an earlier unit of the run had the same
// name (or, on Windows, a name that differs only in letter case), unless the
// tool writes no files. A top-level unit opens its output file (name + "." +
// extension), unless "-output" was given; a unit built inside it (a chip's
// module) writes into its file.
void allocate_the_output_stream(const char* name);
// Ends the unit: puts its output file in place, if it has one.
void free_the_output_stream();
