// The library functions that kivboard calls besides the runtime's own
// (kivboard create, show and power-cycle): memory running out in them ends
// the process with the simulator's message and status 1, and no exception
// leaves the library. On Windows none could pass from KivRT.dll into a
// program; here the test program's own operator new, which the library's
// allocations reach, fails every allocation once `fail_allocations` is set,
// and an exception that left a function would end the death test otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "board_file.h"
#include "firmware.h"
#include "subprocess.h"

namespace {
bool fail_allocations = false;
}

void* operator new(std::size_t size) {
    void* memory = fail_allocations ? nullptr : std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

TEST(KivboardLibraryCalls, OutOfMemoryEndsWithTheSimulatorsMessage) {
    TempDir dir;
    const std::string path =
        dir.write("b.board",
                  "user-part XC4028EX\npci-part XC4010E\n"
                  "info-block 03 01 01 0a 00 01 23 45 00 00 00 00 00 00 00 98\n"
                  "firmware-version 1\nrevision 10\npci-config lost\n");
    BoardConfig board = load_board(path.c_str());
    const std::string new_path = dir.file("new.board"), text(100, 'x');
    std::string why;
    // Each call is made with every allocation failing from its start on.
    const struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"load_board", [&] { load_board(path.c_str()); }},
        {"save_board", [&] { save_board(board); }},
        {"write_file_replacing", [&] { write_file_replacing(new_path, text, why); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                fail_allocations = true;
                c.call();
            },
            testing::ExitedWithCode(1), "^kivrt: not enough memory\n$");
    }
    // power_cycle takes no memory: it cannot fail so.
    fail_allocations = true;
    power_cycle(board);
    fail_allocations = false;
    EXPECT_TRUE(board.pci_config_ok);
}

}  // namespace
