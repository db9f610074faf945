// Linked into every Windows program (CMakeLists.txt): before main runs, the
// standard streams are switched to binary mode and so is every file opened
// later, so that the programs read and write the same bytes as on Linux:
// lines end in a single line feed, a carriage return or a Ctrl-Z in the
// input is an ordinary byte.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

struct BinaryMode {
    BinaryMode() {
        _fmode = _O_BINARY;
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
} binary_mode;

}  // namespace
