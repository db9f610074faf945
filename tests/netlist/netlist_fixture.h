// Shared set-up of the netlist model tests: no output files, empty
// registries, interned pin names, and the error stream captured in a string
// (death tests send it back to standard error first).
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "cell.h"
#include "exact_text.h"
#include "module.h"
#include "net.h"
#include "program.h"
#include "utilities.h"

class NetlistTest : public testing::Test {
protected:
    std::ostringstream errors;  // what the model wrote to the error stream

    void SetUp() override {
        TheProgram->forced_output_file = 1;  // units open no files of their own
        TheProgram->units.clear();           // each test is a run of its own
        TheProgram->unit_open = 0;
        KlnChip::reset_all_tables();
        KlnChip::begin_input();
        InitializeCellTables();
        ErrorHandler::noxError->os = &errors;
    }

    void TearDown() override { ErrorHandler::noxError->os = &std::cerr; }

    // For death tests: the model's messages go to standard error again.
    static void to_stderr() { ErrorHandler::noxError->os = &std::cerr; }

    // Declares the nets of a module's three sections, with a primary-input
    // cell for every input, as the design file reader does.
    static Module* make_module(const char* name, std::initializer_list<const char*> inputs,
                               std::initializer_list<const char*> outputs,
                               std::initializer_list<const char*> internals = {}) {
        Module* module = new Module(name);
        for (const char* n : inputs) {
            Net* net = Net::get(n, FIRST_OCCUR);
            module->inputs += net;
            module->cells += new PI(net);
        }
        for (const char* n : outputs) module->outputs += Net::get(n, FIRST_OCCUR);
        for (const char* n : internals) module->internals += Net::get(n, FIRST_OCCUR);
        return module;
    }

    static Net* net(const char* name) { return Net::get(name, OTHER_OCCUR); }
};
