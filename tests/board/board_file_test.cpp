// Board files as the board programs and kivboard use them: a board held by
// one program at a time, saves that touch no name but the board file's own
// (and a new one of their own), a file changed under its holder, linked
// board files, what kivboard create replaces, and files as Notepad saves
// them (CRLF, a UTF-8 mark, UTF-16).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_file.h"
#include "fwimage.h"
#include "kivrt.h"
#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

// The holder of tests/helpers, of this build or of the Windows build.
std::string hold_board() {
    const std::string windows = windows_build_dir();
    return windows.empty() ? HOLD_BOARD_BUILT : windows + "/test-helpers/hold_board.exe";
}

// The lines of a board with firmware 1.10 (change-over class 2), which the
// image of image() updates to 1.12.
std::vector<std::string> board_lines() {
    unsigned char block[16] = {3, 1, 1, 10, 0x00, 0x01, 0x23, 0x45};
    block[15] = static_cast<unsigned char>(BrondelRomCRC(15, block));
    std::string info = "info-block";
    char byte[4];
    for (unsigned char b : block) {
        snprintf(byte, sizeof byte, " %02x", b);
        info += byte;
    }
    return {"user-part XC4028EX", "pci-part XC4010E", info,
            "firmware-version 1", "revision 10",      "temperature 30  # kept as it is"};
}

std::string board_text(const std::string& line_end = "\n") {
    std::string text;
    for (const std::string& line : board_lines()) text += line + line_end;
    return text;
}

const std::string updated = "revision 12\n";  // in a board file that fwburn updated

class BoardFiles : public testing::Test {
protected:
    void SetUp() override {
        FwImageOptions options;
        options.board[0] = 3;
        options.board[1] = 1;
        options.version[0] = 1;
        options.version[1] = 12;
        const KivPart* part = kiv_part_by_name("XC4010E");
        options.rows = part->rows;
        options.columns = part->columns;
        options.bits = part->config_bits;
        image_ =
            images_.write("fw.rbt", rbt_text(build_fw_image(options), options.bits, part->name));
    }
    RunResult run(const std::vector<std::string>& args) { return run_program(args, dir_.path()); }
    RunResult fwburn(const std::string& board) { return run({FWBURN_PATH, "-dev", board, image_}); }
    TempDir images_;  // apart, so that dir_ holds only the boards
    std::string image_;
    TempDir dir_;
};

// While one program holds a board (here the helper, which opens it and never
// closes it, as a program that stops on an error), another that opens it
// stops with a message and changes nothing; the holder's end frees it.
TEST_F(BoardFiles, AHeldBoardStopsEveryOtherProgram) {
    const std::string before = read_file(dir_.write("b.board", board_text()));
    const struct Case {
        std::vector<std::string> program;
        std::string err;
    } cases[] = {
        {{FWBURN_PATH, "-dev", "b.board", image_},
         "kivrt: board file b.board is in use by another program\n"},
        {{KIVBOARD_PATH, "create", "b.board"},
         "kivboard: cannot write b.board: it is in use by another program\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program[0]);
        std::vector<std::string> argv = {hold_board(), "b.board", "run"};
        argv.insert(argv.end(), c.program.begin(), c.program.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir_.file("b.board")), before);
        EXPECT_EQ(list_dir(dir_.path()), std::vector<std::string>{"b.board"});
    }
    RunResult r = fwburn("b.board");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir_.file("b.board")).find(updated), std::string::npos);
}

// A save writes a new file of its own name beside the board file: what has
// the board file's name with ".new" (notes of the user's, a link to another
// file) is left alone, and nothing else stays behind.
TEST_F(BoardFiles, ASaveTouchesNoOtherName) {
    const struct Case {
        const char* what;
        bool link;      // my.board.new is a link to important.txt, else a file of notes
        bool kivboard;  // kivboard create, else fwburn
    } cases[] = {
        {"notes, fwburn", false, false},
        {"a link, fwburn", true, false},
        {"notes, kivboard create", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("my.board", board_text());
        std::vector<std::string> names = {"my.board", "my.board.new"};
        if (c.link) {
            dir.write("important.txt", "important\n");
            fs::create_symlink("important.txt", dir.file("my.board.new"));
            names.insert(names.begin(), "important.txt");
        } else {
            dir.write("my.board.new", "notes\n");
        }
        RunResult r = c.kivboard
                          ? run_program({KIVBOARD_PATH, "create", "my.board"}, dir.path())
                          : run_program({FWBURN_PATH, "-dev", "my.board", image_}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("my.board.new")), c.link ? "important\n" : "notes\n");
        EXPECT_EQ(fs::is_symlink(dir.file("my.board.new")), c.link);
        EXPECT_EQ(list_dir(dir.path()), names);
        BoardConfig board;
        EXPECT_EQ(read_board(dir.file("my.board").c_str(), board), "");
        if (!c.kivboard) {
            EXPECT_NE(read_file(dir.file("my.board")).find(updated), std::string::npos);
        }
    }
}

// A board file emptied, or replaced by another board, while a program holds
// it is not saved over: the program says so and ends with status 1. (Windows
// refuses to move a file over one that is open, as the holder's is: there
// another board can only be copied over it.)
TEST_F(BoardFiles, AFileChangedUnderItsHolderIsNotSaved) {
    const std::string other = "user-part XC4010E\n" + board_text().substr(19);
    const struct Case {
        const char* what;
        std::vector<std::string> change;
        std::string after;
    } cases[] = {
        {"emptied", {"empty"}, ""},
        {"another board copied over it", {"write", "other.board"}, other},
        {"another board moved over it", {"replace", "other.board"}, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change[0] == "replace" && !windows_build_dir().empty()) continue;
        TempDir dir;
        dir.write("b.board", board_text());
        dir.write("other.board", other);
        std::vector<std::string> argv = {hold_board(), "b.board"};
        argv.insert(argv.end(), c.change.begin(), c.change.end());
        RunResult r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "kivrt: cannot save board file b.board: the file was changed by another program "
                  "while this one held it; it is left as that program made it\n");
        EXPECT_EQ(read_file(dir.file("b.board")), c.after);
        EXPECT_EQ(list_dir(dir.path()).size(), c.change[0] == "replace" ? 1u : 2u);
    }
}

// A linked board file: the file it leads to is updated and the link stays.
// A symbolic link's target gets the new file; a file of two names (a hard
// link) is rewritten in place and keeps both.
TEST_F(BoardFiles, ALinkedBoardFileIsUpdatedAndStaysALink) {
    fs::create_directory(dir_.file("boards"));
    dir_.write("boards/real.board", board_text());
    fs::create_symlink("boards/real.board", dir_.file("link.board"));
    RunResult r = fwburn("link.board");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_.file("link.board")));
    EXPECT_EQ(fs::read_symlink(dir_.file("link.board")), "boards/real.board");
    EXPECT_NE(read_file(dir_.file("boards/real.board")).find(updated), std::string::npos);

    dir_.write("boards/hard.board", board_text());
    fs::create_hard_link(dir_.file("boards/hard.board"), dir_.file("second-name.board"));
    r = fwburn("second-name.board");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::hard_link_count(dir_.file("second-name.board")), 2u);
    EXPECT_TRUE(fs::equivalent(dir_.file("second-name.board"), dir_.file("boards/hard.board")));
    EXPECT_NE(read_file(dir_.file("boards/hard.board")).find(updated), std::string::npos);
    EXPECT_EQ(list_dir(dir_.file("boards")),
              (std::vector<std::string>{"hard.board", "real.board"}));
    EXPECT_EQ(list_dir(dir_.path()),
              (std::vector<std::string>{"boards", "link.board", "second-name.board"}));
}

// kivboard create replaces a board file or makes one, nothing else: not a
// directory, nor a pipe, nor (on Windows) the device NUL.
TEST_F(BoardFiles, KivboardCreateReplacesOnlyARegularFile) {
    fs::create_directory(dir_.file("folder.board"));
    RunResult r = run({KIVBOARD_PATH, "create", "folder.board"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivboard: cannot write folder.board: it is a directory\n");
    EXPECT_TRUE(fs::is_directory(dir_.file("folder.board")));
    std::string device = "NUL";
    if (windows_build_dir().empty()) {
        device = "pipe.board";
        ASSERT_EQ(mkfifo(dir_.file(device).c_str(), 0600), 0);
    }
    r = run({KIVBOARD_PATH, "create", device});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivboard: cannot write " + device + ": it is not a regular file\n");
    if (windows_build_dir().empty()) {
        EXPECT_TRUE(fs::is_fifo(dir_.file(device)));
    }
    EXPECT_EQ(list_dir(dir_.path()).size(), windows_build_dir().empty() ? 2u : 1u);
}

// A board file as Notepad saves it, with CRLF line ends and perhaps the
// UTF-8 mark, reads as it would without them, and a save keeps both: the
// rewritten lines and the appended ones (pci-config, and prom-block, which
// a file from before that field lacks) end with CRLF too.
TEST_F(BoardFiles, NotepadFilesKeepTheirMarkAndLineEnds) {
    for (const std::string mark : {"", "\xef\xbb\xbf"}) {
        SCOPED_TRACE(mark.empty() ? "CRLF" : "UTF-8 mark and CRLF");
        std::string board = dir_.write("notepad.board", mark + board_text("\r\n"));
        RunResult r = fwburn("notepad.board");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = read_file(board);
        EXPECT_EQ(text.compare(0, mark.size() + 20, mark + "user-part XC4028EX\r\n"), 0) << text;
        for (const char* line : {"revision 12\r\n", "firmware-version 1\r\n", "pci-config ok\r\n",
                                 "prom-block", "temperature 30  # kept as it is\r\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        size_t lines = 0;
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++, lines++)
            EXPECT_EQ(text[at - 1], '\r') << text;
        EXPECT_EQ(lines, board_lines().size() + 2);
    }
}

// A board file in UTF-16 (Notepad's "Unicode") is refused with a message
// that says how to save it.
TEST_F(BoardFiles, Utf16IsRefused) {
    for (bool big_endian : {false, true}) {
        std::string text = big_endian ? "\xfe\xff" : "\xff\xfe";
        for (char c : board_text("\r\n")) {
            text += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
        dir_.write("unicode.board", text);
        RunResult r = run({DRAMCHECK_PATH, "-dev", "unicode.board", "-s"});
        EXPECT_EQ(r.status, 1) << big_endian;
        EXPECT_EQ(r.err,
                  "kivrt: board file unicode.board: the file is UTF-16 text; save it as ANSI or "
                  "UTF-8 (Notepad: Save As, Encoding)\n")
            << big_endian;
        EXPECT_EQ(read_file(dir_.file("unicode.board")), text);
    }
}

}  // namespace
