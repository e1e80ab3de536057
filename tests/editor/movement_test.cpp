// Cursor movement and scrolling at the rows and ends where they change course.
#include "editor_fixture.h"

namespace {

using Movement = EditorTest;

std::vector<std::string> screenRows(const Screen& screen) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(screenRowText(screen, r));
    return rows;
}

TEST_F(Movement, ColumnLimits) {
    openLines({std::string(79, 'W'), "AB"});
    for (int i = 0; i < 100; ++i) keys(ctrlKey('D'));
    EXPECT_EQ(buffer().column, 79);
    for (int i = 0; i < 100; ++i) keys(ctrlKey('S'));
    EXPECT_EQ(buffer().column, 1);
    keys(ctrlKey('Q') + "D");
    EXPECT_EQ(buffer().column, 79);  // not 80
    keys(ctrlKey('Q') + "S" + ctrlKey('F'));
    EXPECT_EQ(buffer().column, 80);  // word right behind a full line
    keys(ctrlKey('X'));
    EXPECT_EQ(buffer().column, 80);  // vertical moves keep the column
    keys(ctrlKey('Q') + "D");
    EXPECT_EQ(buffer().column, 3);
    keys(ctrlKey('F'));
    EXPECT_EQ(buffer().column, 3);   // beyond the end it does not move
}

TEST_F(Movement, LineUpAndDownAtTheEndsOfTheText) {
    openLines({"ONE", "TWO"});
    keys(ctrlKey('E'));
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_EQ(buffer().screenRow, 2);
    keys(ctrlKey('X') + ctrlKey('X') + ctrlKey('X'));
    EXPECT_EQ(buffer().lineNo, 2);
    EXPECT_EQ(buffer().screenRow, 3);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Movement, LineDownFromRow24ScrollsByOneRow) {
    openLines(numberedLines(60));
    for (int i = 0; i < 22; ++i) keys(ctrlKey('X'));
    ASSERT_EQ(buffer().screenRow, 24);
    drawPosition(*run);
    auto before = screenRows(console().screen);
    pushKeys(console(), ctrlKey('X'));
    editorStep(*run);  // the key: no position display after it yet
    auto after = screenRows(console().screen);
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(buffer().lineNo, 24);
    for (int r = 2; r <= 24; ++r) EXPECT_EQ(after[r - 1], before[r]) << "row " << r;
    EXPECT_EQ(row(25), "L25");
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    EXPECT_TRUE(bufferConsistent(*run));
    // Down to the last line: row 25 stays empty under it.
    for (int i = 0; i < 40; ++i) keys(ctrlKey('X'));
    EXPECT_EQ(buffer().lineNo, 60);
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(row(25), "");
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Movement, LineUpScrollsFromRow3AndRow2) {
    openLines(numberedLines(60));
    keys(ctrlKey('Q') + "C");  // end of text: line 60 on row 2
    EXPECT_EQ(buffer().lineNo, 60);
    EXPECT_EQ(buffer().screenRow, 2);
    keys(ctrlKey('E'));  // row 2, lines above the top: the view scrolls
    EXPECT_EQ(buffer().lineNo, 59);
    EXPECT_EQ(buffer().screenRow, 2);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('X') + ctrlKey('E'));  // row 3: scrolls and keeps row 3
    EXPECT_EQ(buffer().lineNo, 59);
    EXPECT_EQ(row(2), "L58");
    EXPECT_EQ(buffer().screenRow, 3);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "R" + ctrlKey('X') + ctrlKey('E'));  // row 3 with the first line on top
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_EQ(buffer().screenRow, 2);
}

TEST_F(Movement, ViewScrolling) {
    openLines(numberedLines(60));
    keys(ctrlKey('X') + ctrlKey('Z'));  // from row 3 it stays on row 3, one line further
    EXPECT_EQ(buffer().screenRow, 3);
    EXPECT_EQ(buffer().lineNo, 3);
    EXPECT_EQ(row(2), "L2");
    keys(ctrlKey('W'));
    EXPECT_EQ(buffer().screenRow, 4);
    EXPECT_EQ(buffer().lineNo, 3);
    keys(ctrlKey('W'));  // the top is the first line: nothing
    EXPECT_EQ(buffer().screenRow, 4);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "X");
    EXPECT_EQ(buffer().screenRow, 24);
    keys(ctrlKey('Z') + ctrlKey('W'));  // row 24: the cursor line goes up with the view
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(buffer().lineNo, 23);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "C" + ctrlKey('Z'));  // on the last line: nothing
    EXPECT_EQ(buffer().lineNo, 60);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Movement, ScreenTopBottomAndPages) {
    openLines(numberedLines(100));
    for (int i = 0; i < 8; ++i) keys(ctrlKey('X'));
    ASSERT_EQ(buffer().screenRow, 10);
    keys(ctrlKey('Q') + "E");
    EXPECT_EQ(buffer().screenRow, 3);
    EXPECT_EQ(buffer().lineNo, 2);  // 9 - 7
    keys(ctrlKey('Q') + "E");
    EXPECT_EQ(buffer().lineNo, 2);
    keys(ctrlKey('Q') + "X");
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(buffer().lineNo, 23);
    keys(ctrlKey('C'));
    EXPECT_EQ(buffer().lineNo, 47);
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(row(2), "L25");
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('R'));
    EXPECT_EQ(buffer().lineNo, 23);
    EXPECT_EQ(buffer().screenRow, 24);
    keys(ctrlKey('R'));
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_EQ(buffer().screenRow, 2);
    EXPECT_TRUE(bufferConsistent(*run));
    // Page down near the end: the last line stands on the cursor row.
    keys(ctrlKey('Q') + "X" + ctrlKey('C') + ctrlKey('C') + ctrlKey('C') + ctrlKey('C') + ctrlKey('C'));
    EXPECT_EQ(buffer().lineNo, 100);
    EXPECT_EQ(buffer().screenRow, 24);
    EXPECT_EQ(row(24), "L100");
    EXPECT_EQ(row(25), "");
    EXPECT_TRUE(bufferConsistent(*run));
    // Page up from line 10 with the first line at the top.
    keys(ctrlKey('Q') + "R");
    for (int i = 0; i < 9; ++i) keys(ctrlKey('X'));
    keys(ctrlKey('R'));
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_EQ(buffer().screenRow, 2);
}

TEST_F(Movement, EndsOfTheTextAndBlockEnds) {
    openLines(numberedLines(50));
    for (int i = 0; i < 5; ++i) keys(ctrlKey('X'));
    keys(ctrlKey('D') + ctrlKey('Q') + "C");
    EXPECT_EQ(buffer().lineNo, 50);
    EXPECT_EQ(buffer().screenRow, 7);  // the last line on the row the cursor had
    EXPECT_EQ(buffer().column, 1);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "B");  // no block shown: nothing
    EXPECT_EQ(buffer().lineNo, 50);
    keys(ctrlKey('Q') + "R");
    EXPECT_EQ(buffer().lineNo, 1);
    for (int i = 0; i < 29; ++i) keys(ctrlKey('X'));
    keys(ctrlKey('K') + "B");
    for (int i = 0; i < 10; ++i) keys(ctrlKey('X'));
    keys(ctrlKey('K') + "K" + ctrlKey('Q') + "R");
    keys(ctrlKey('Q') + "K");
    EXPECT_EQ(buffer().lineNo, 40);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "B");
    EXPECT_EQ(buffer().lineNo, 30);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('Q') + "C" + ctrlKey('Q') + "B");  // up again from the end
    EXPECT_EQ(buffer().lineNo, 30);
    EXPECT_TRUE(bufferConsistent(*run));
}

}  // namespace
