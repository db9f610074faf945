// What the board files ask of the system (board_system.cpp, one part for
// POSIX systems and one for Windows): holding a board file for this process,
// finding the file that a name reaches through links, and the steps of
// writing a file beside its target that then takes the target's place.
#pragma once

#include <cstdint>
#include <string>

namespace board_system {

// A board file held by this process: a lock of the system's on the open
// file (flock on POSIX systems, LockFileEx on Windows), which ends with the
// process at the latest, so that a program that stops on an error gives
// the board back too. The descriptor or handle, or no_hold.
typedef intptr_t Hold;
const Hold no_hold = -1;

enum class HoldResult { HELD, IN_USE, FAILED };
// Holds the file `path` (through its links). IN_USE when another holder
// has it; FAILED, with the system's reason in `why`, when it cannot be
// opened.
HoldResult hold(const std::string& path, Hold& hold, std::string& why);
void release(Hold& hold);

// The file that `path` reaches with every link followed (`path` itself
// when nothing is there); false with the system's reason in `why`.
bool final_target(const std::string& path, std::string& target, std::string& why);
// Whether `path` (through its links) is nothing or a regular file; else
// `why` says what it is.
bool regular_or_nothing(const std::string& path, std::string& why);
// The number of names of the file `path` (0 when it cannot be found).
unsigned long link_count(const std::string& path);

// The number that makes this process's temporary names its own.
unsigned long process_id();

// Creates `temp` as a new file, never one that is there already (not
// through a link either), with `text` and the permissions of `target`.
// Returns 1 when made, 0 when the name is taken, -1 on another failure
// (reason in `why`; what was made is removed again).
int create_new(const std::string& temp, const std::string& target, const std::string& text,
               std::string& why);
// Writes `text` over the content of the existing file `target`, which stays
// the same file (for a file of several names).
bool overwrite_in_place(const std::string& target, const std::string& text, std::string& why);
// Moves `from` over `to` in one step. A held board moves its hold to the
// new file; `lost` is set when the hold could not be taken again after the
// move (Windows, where the file must be released for the move and another
// program may take it in between; a failed move there leaves the board
// released, and the caller ends the process).
bool move_over(const std::string& from, const std::string& to, Hold& hold, bool& lost,
               std::string& why);
void remove_file(const std::string& name);

}  // namespace board_system
