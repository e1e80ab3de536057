// Editing at the cursor: typing in both modes, deleting, breaking and joining
// lines, the tabs, and edits refused for lack of memory.
#include "editor_fixture.h"

#include "platform/arena.h"

namespace {

using Editing = EditorTest;

// Cells that differ between two screens, the position display left out.
int changedCells(const Screen& a, const Screen& b, int* onlyRow = nullptr) {
    int changed = 0;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            if (r == 1 && c >= 60) continue;
            if (!(cellAt(a, c, r) == cellAt(b, c, r))) {
                ++changed;
                if (onlyRow) *onlyRow = r;
            }
        }
    return changed;
}

TEST_F(Editing, TypingInBothModesAtColumns5_78_79) {
    struct Case {
        const char* name;
        std::string line;
        int column;
        bool insert;
        std::string expected;
        int expectedColumn;
        bool bell;
    };
    const std::string full = std::string(78, 'a') + "b";
    const Case cases[] = {
        {"insert, empty line, column 5", "", 5, true, "    X  ", 6, false},
        {"insert, short line, column 78", "SHORT", 78, true, "SHORT" + std::string(74, ' '), 78, true},
        {"insert, full line, column 10", full, 10, true, full, 10, true},
        {"insert, full line, column 79", full, 79, true, std::string(78, 'a') + "X", 79, false},
        {"insert, middle of a word", "ABCD", 3, true, "ABXCD", 4, false},
        {"insert, trailing spaces dropped", "AB    ", 2, true, "AXB", 3, false},
        {"overwrite, column 79", full, 79, false, std::string(78, 'a') + "X", 79, false},
        {"overwrite, empty line, column 5", "", 5, false, "    X ", 6, false},
        {"overwrite, column 78 of a short line", "AB", 78, false, "AB" + std::string(75, ' ') + "X ", 79, false},
        {"overwrite, inside", "ABCD", 2, false, "AXCD", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openLines({c.line, "NEXT"});
        if (!c.insert) keys(ctrlKey('V'));
        buffer().column = c.column;
        int bellsBefore = bells();
        keys("X");
        EXPECT_EQ(lines()[0], c.expected);
        EXPECT_EQ(buffer().column, c.expectedColumn);
        EXPECT_EQ(bells() - bellsBefore, c.bell ? 1 : 0);
        EXPECT_TRUE(bufferConsistent(*run));
    }
}

TEST_F(Editing, TypedCharacterRewritesOnlyTheRestOfItsLine) {
    openLines({"LDAA #$10", "STAA $1000", "END"});
    keys(ctrlKey('X') + ctrlKey('D') + ctrlKey('D'));
    drawPosition(*run);
    Screen before = console().screen;
    pushKeys(console(), "X");
    editorStep(*run);
    int changedRow = 0;
    // "STAA $1000" becomes "STXAA $1000": 9 cells are written from column 3
    // on, of which 6 differ from what the screen showed.
    EXPECT_EQ(changedCells(before, console().screen, &changedRow), 6);
    EXPECT_EQ(changedRow, 3);
    EXPECT_EQ(row(3), "STXAA $1000");
}

TEST_F(Editing, DeletingCharacters) {
    openLines({"ABC", "DEF"});
    keys(ctrlKey('Q') + "D" + ctrlKey('G'));  // Del at the end: nothing, no join
    EXPECT_EQ(lines(), (std::vector<std::string>{"ABC", "DEF"}));
    keys(ctrlKey('Q') + "S" + ctrlKey('G'));
    EXPECT_EQ(lines()[0], "BC");
    EXPECT_EQ(row(2), "BC");
    int bellsBefore = bells();
    keys("\b");  // Backspace on column 1 of the first line
    EXPECT_EQ(bells() - bellsBefore, 1);
    keys(ctrlKey('X') + ctrlKey('D') + "\b");
    EXPECT_EQ(lines()[1], "EF");
    EXPECT_EQ(buffer().column, 1);
    keys("\b");  // joins with the line above
    EXPECT_EQ(lines(), (std::vector<std::string>{"BCEF"}));
    EXPECT_EQ(buffer().column, 3);
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_TRUE(bufferConsistent(*run));
    // Backspace beyond the end of the text moves the cursor, removes nothing.
    buffer().column = 10;
    keys("\b");
    EXPECT_EQ(buffer().column, 9);
    EXPECT_EQ(lines()[0], "BCEF");
}

TEST_F(Editing, JoinsThatWouldBeTooLongAreRefused) {
    openLines({std::string(40, 'A'), std::string(40, 'B')});
    keys(ctrlKey('X'));
    int bellsBefore = bells();
    keys("\b");
    EXPECT_EQ(bells() - bellsBefore, 1);
    EXPECT_EQ(buffer().lineCount, 2);
    keys(ctrlKey('E') + ctrlKey('Q') + "D" + ctrlKey('S') + ctrlKey('T'));  // ^T on the last character
    EXPECT_EQ(bells() - bellsBefore, 2);
    EXPECT_EQ(lines()[0], std::string(40, 'A'));
    keys(ctrlKey('Q') + "C" + ctrlKey('Q') + "D" + ctrlKey('T'));  // end of the last line
    EXPECT_EQ(bells() - bellsBefore, 3);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Editing, NewLineAndBreak) {
    openLines({"ABCDEF", "LAST"});
    keys("\r");  // Enter on column 1: the whole line moves down
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "ABCDEF", "LAST"}));
    EXPECT_EQ(buffer().lineNo, 2);
    EXPECT_EQ(buffer().column, 1);
    keys(ctrlKey('D') + ctrlKey('D') + ctrlKey('D') + "\r");
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "ABC", "DEF", "LAST"}));
    keys(ctrlKey('D') + ctrlKey('N'));
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "ABC", "D", "EF", "LAST"}));
    EXPECT_EQ(buffer().lineNo, 3);
    EXPECT_EQ(buffer().column, 2);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('V') + ctrlKey('Q') + "C" + ctrlKey('D') + ctrlKey('D') + "\r");  // Overwrite, last line
    EXPECT_EQ(buffer().lineCount, 5);
    EXPECT_EQ(buffer().column, 1);
    keys(ctrlKey('E') + "\r");  // Overwrite Enter only moves
    EXPECT_EQ(buffer().lineCount, 5);
    EXPECT_EQ(buffer().lineNo, 5);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Editing, DeletingLinesWordsAndTails) {
    openLines({"ONLY"});
    keys(ctrlKey('Y'));
    EXPECT_EQ(lines(), (std::vector<std::string>{"ONLY"}));
    openLines({"LDAA #$10 ;X", "SECOND", std::string(79, 'Z')});
    keys(ctrlKey('T'));
    EXPECT_EQ(lines()[0], "#$10 ;X");
    keys(ctrlKey('T'));
    EXPECT_EQ(lines()[0], "10 ;X");
    keys(ctrlKey('Q') + "D" + ctrlKey('S') + ctrlKey('T'));  // on the last character: joins
    EXPECT_EQ(lines()[0], "10 ;XSECOND");
    EXPECT_EQ(buffer().lineCount, 2);
    keys(ctrlKey('Y'));
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(79, 'Z')}));
    keys(ctrlKey('Q') + "Y");
    EXPECT_EQ(lines(), (std::vector<std::string>{""}));
    EXPECT_EQ(row(2), "");
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Editing, TabsFollowTheWordsOfTheLineAbove) {
    openLines({"LABEL   LDAA #$10", ""});
    keys(ctrlKey('X') + "\t");
    EXPECT_EQ(buffer().column, 9);
    EXPECT_EQ(lines()[1], std::string(8, ' ') + " ");
    keys("\t");
    EXPECT_EQ(buffer().column, 14);
    keys("X" + ctrlKey('Q') + "S" + ctrlKey('V') + "\t");  // Overwrite: only the move
    EXPECT_EQ(buffer().column, 9);
    EXPECT_EQ(lines()[1], std::string(13, ' ') + "X ");
    keys(ctrlKey('V') + ctrlKey('O'));  // back to the word start at column 1
    EXPECT_EQ(buffer().column, 1);
    EXPECT_EQ(lines()[1], std::string(5, ' ') + "X ");
    EXPECT_TRUE(bufferConsistent(*run));
    // Under an empty line, tab back from column 10 removes the 9 characters before the cursor.
    openLines({"", "123456789ABC"});
    keys(ctrlKey('X'));
    buffer().column = 10;
    keys(ctrlKey('O'));
    EXPECT_EQ(buffer().column, 1);
    EXPECT_EQ(lines()[1], "ABC");
    // On the first line: 8 columns; one column back is no tab stop.
    openLines({"ABCDEFGHIJKL"});
    keys(ctrlKey('D') + ctrlKey('O'));
    EXPECT_EQ(buffer().column, 2);
    EXPECT_EQ(lines()[0], "ABCDEFGHIJKL");
    keys(ctrlKey('S'));
    keys("\t");
    EXPECT_EQ(buffer().column, 9);
    EXPECT_EQ(lines()[0], std::string(8, ' ') + "ABCDEFGHIJKL");
    keys(ctrlKey('D') + ctrlKey('D') + ctrlKey('O'));
    EXPECT_EQ(buffer().column, 3);
    EXPECT_EQ(lines()[0], "  CDEFGHIJKL");  // the 8 characters before the old column go
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Editing, OutOfMemoryRefusesTheEditWithTheBell) {
    openLines({"SHORT", "", "X"});
    session->arena.limitBytes = session->arena.usedBytes;  // no more memory
    int bellsBefore = bells();
    keys(ctrlKey('Q') + "D" + std::string(20, 'Y'));  // the line would need a larger buffer
    // The 16-byte buffer fills up: typing behind the end keeps one space after the cursor.
    EXPECT_EQ(lines()[0], std::string("SHORT") + std::string(9, 'Y') + " ");
    EXPECT_EQ(bells() - bellsBefore, 11);
    keys("\r");  // a new line needs a record
    keys(ctrlKey('N'));
    EXPECT_EQ(buffer().lineCount, 3);
    keys(ctrlKey('X') + "A");  // the empty line has no buffer
    EXPECT_EQ(lines()[1], "");
    keys(ctrlKey('X') + ctrlKey('Q') + "S" + "\b");  // the join would need a buffer for the empty line
    EXPECT_EQ(buffer().lineCount, 3);
    EXPECT_EQ(bells() - bellsBefore, 15);
    EXPECT_TRUE(bufferConsistent(*run));
    session->arena.limitBytes = std::size_t{1} << 30;
    keys("\b");
    EXPECT_EQ(buffer().lineCount, 2);
    EXPECT_TRUE(bufferConsistent(*run));
}

}  // namespace
