// The FPGA part type of a chip, decoded from its part name.
#pragma once

enum ChipSeries { XC3k = 0, XC4k = 1, XCVirtex = 2 };

enum ChipFamily {
    XC_3k = 0,
    XC_3kA = 1,
    XC_3kL = 2,
    XC_4k = 3,
    XC_4kA = 4,
    XC_4kE = 5,
    XC_4kD = 6,
    XC_4kH = 7,
    XC_4kL = 8,
    XC_Virtex = 9,
    XC_VirtexE = 10
};

class LCA {
public:
    ChipSeries chipSeries;
    ChipFamily chipFamily;
    char* name;  // interned: the upper-cased part name without "XC"

    // Decodes `part_type`; stops the program on a name it does not know.
    explicit LCA(const char* part_type);
};
