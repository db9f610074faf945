// The converter's program object. The BLIF bodies of the netlist model's
// print operations live in blif.cpp as well.
#pragma once

#include <ostream>

#include "program.h"

class BlifProgram : public Program {
public:
    BlifProgram();
    void end() override;
    void print_header(std::ostream& os, const char* name) override;
    void print_tail(std::ostream& os) override;
};

// The one program object of kln2blif; it is TheProgram.
extern BlifProgram blif_init;
