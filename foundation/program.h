// Program: the shell of a command-line tool (name, version, input and output
// names and streams, verbosity, option parsing, usage text), and the choice
// of the file that receives the tool's standard output for each unit.
#pragma once

#include <iosfwd>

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
    // Writes the usage text to standard error.
    virtual void usage() const;
    virtual void print_header(std::ostream& os, const char* name) = 0;
    virtual void print_tail(std::ostream& os) = 0;
};

// The one Program of the run; set by the Program constructor.
extern Program* TheProgram;

// The current unit's output file, or null.
extern std::ofstream* TheOutputStream;

// Stops the program, with an "ERROR: " report, when the file `file_name`
// exists and is the program's input (the named input file, or what standard
// input reads): opening it for output would empty it before it is read.
void refuse_output_onto_input(const char* file_name);

// Opens `file_name` for output (emptied, with a large buffer), for standard
// output to be redirected into it; stops with an "ERROR: " report when it is
// the input file or cannot be created. One such file is open at a time.
std::ofstream* open_output_file(const char* file_name);

// Opens the output file of the unit `name` (name + "." + extension) and
// redirects standard output into it, unless the tool writes no files, a file
// is already open, or "-output" was given.
void allocate_the_output_stream(const char* name);
// Closes the unit's output file, if one is open, and gives standard output
// back its own destination.
void free_the_output_stream();
