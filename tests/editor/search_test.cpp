// Search and replace: case rules, where the search starts, replacing, ^L.
#include "editor_fixture.h"

#include "platform/cp437.h"

namespace {

using Search = EditorTest;

TEST_F(Search, CaseRulesFoldOnlyAToZ) {
    const std::string umlautUpper(std::string("X") + std::string("Ä"_cp) + "X");
    openLines({"nothing", "LDAA #$10", umlautUpper, "ldaa"});
    EXPECT_TRUE(findText(buffer(), "ldaa").found);
    FoundPlace place = findText(buffer(), "ldaa");
    EXPECT_EQ(place.column, 1);
    EXPECT_EQ(lineText(*place.line), "LDAA #$10");
    EXPECT_FALSE(findText(buffer(), std::string("ä"_cp)).found);
    EXPECT_TRUE(findText(buffer(), std::string("Ä"_cp)).found);
    EXPECT_FALSE(findText(buffer(), "").found);
    keys(ctrlKey('Q') + "C");
    EXPECT_EQ(lineText(*findText(buffer(), "LDAA").line), "ldaa");
}

// Where in a line a text is found: a partial match before the real one, the
// very end of the line, a text longer than the line, a line of 79 characters.
TEST_F(Search, FoundAtTheFirstFullMatchOfTheLine) {
    const std::string full = std::string(76, '-') + "aBc";
    struct Case {
        const char* pattern;
        int line, column;  // 0: not found
    };
    const Case cases[] = {
        {"aab", 1, 2},   {"AAAB", 1, 1},  {"b", 1, 4},     {"AAABX", 0, 0},
        {"-ABC", 2, 76}, {"abc", 2, 77},  {"x", 0, 0},     {"C", 2, 79},
    };
    openLines({"AAAB", full});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        FoundPlace place = findText(buffer(), c.pattern);
        ASSERT_EQ(place.found, c.line != 0);
        if (!place.found) continue;
        EXPECT_EQ(place.line, lineAt(buffer(), c.line));
        EXPECT_EQ(place.column, c.column);
    }
}

TEST_F(Search, StartsAtTheCursorColumn) {
    openLines({"ABCDEFG", "XYZ"});
    buffer().column = 5;
    EXPECT_TRUE(findText(buffer(), "EFG").found);
    EXPECT_EQ(findText(buffer(), "EFG").column, 5);
    EXPECT_FALSE(findText(buffer(), "DE").found);
    buffer().column = 1;
    EXPECT_EQ(findText(buffer(), "ABC").column, 1);
    keys(ctrlKey('X') + ctrlKey('D') + ctrlKey('D'));
    EXPECT_FALSE(findText(buffer(), "X").found);  // only before the cursor in the last line
    buffer().column = 60;
    EXPECT_FALSE(findText(buffer(), "Z").found);
}

TEST_F(Search, FindMovesTheFoundLineOntoTheCursorRow) {
    auto text = numberedLines(60);
    text[44] = "  TARGET HERE";
    openLines(text);
    for (int i = 0; i < 4; ++i) keys(ctrlKey('X'));  // row 6
    queue(ctrlKey('Q') + "F");
    keys("target\r");
    EXPECT_EQ(buffer().lineNo, 45);
    EXPECT_EQ(buffer().screenRow, 6);
    EXPECT_EQ(buffer().column, 9);
    EXPECT_EQ(row(6), "  TARGET HERE");
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    EXPECT_TRUE(bufferConsistent(*run));
    // ^L walks on; at the end it reports and nothing moves.
    keys(ctrlKey('L'));
    EXPECT_EQ(buffer().lineNo, 45);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    queue(ctrlKey('Q') + "F");
    keys("L5\r");
    EXPECT_EQ(buffer().lineNo, 50);
    keys(ctrlKey('L'));
    EXPECT_EQ(buffer().lineNo, 51);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Search, NotFoundMessages) {
    openLines({"ABC"});
    queue(ctrlKey('L'));
    step();
    // The message stays for one second; the status row follows it.
    EXPECT_EQ(session->clock.simulatedMicroseconds, 1000000u);
    queue(ctrlKey('Q') + "F");
    keys("QQQ\r");
    EXPECT_EQ(session->clock.simulatedMicroseconds, 2000000u);
    EXPECT_EQ(run->searchText, "QQQ");
    EXPECT_EQ(buffer().column, 1);
    queue(ctrlKey('Q') + "A");
    keys("ZZZ\rY\r");
    EXPECT_EQ(session->clock.simulatedMicroseconds, 3000000u);
    EXPECT_EQ(lines(), std::vector<std::string>{"ABC"});
}

TEST_F(Search, ReplaceAndRepeat) {
    openLines({"LDAA #1 LDAA #2", "NOP", "ldaa #3"});
    queue(ctrlKey('Q') + "A");
    keys("ldaa\rLDAB\rj");
    EXPECT_EQ(lines()[0], "LDAB #1 LDAA #2");
    EXPECT_EQ(buffer().column, 5);
    EXPECT_EQ(row(2), "LDAB #1 LDAA #2");
    keys(ctrlKey('L') + "n");  // declined: the cursor goes behind it
    EXPECT_EQ(lines()[0], "LDAB #1 LDAA #2");
    EXPECT_EQ(buffer().column, 13);
    keys(ctrlKey('L') + "J");  // on to the next place, in the third line
    EXPECT_EQ(lines()[2], "LDAB #3");
    EXPECT_EQ(buffer().lineNo, 3);
    EXPECT_TRUE(bufferConsistent(*run));
    // An extended key at the question is a no, and its scan code does not act.
    keys(ctrlKey('Q') + "R");
    queue(ctrlKey('Q') + "A" + "LDAA\rX\r");
    queueScan(scan::down);
    step();
    EXPECT_EQ(lines()[0], "LDAB #1 LDAA #2");
    EXPECT_EQ(buffer().lineNo, 1);
}

TEST_F(Search, EmptyReplacementRemovesAndLongOnesAreCut) {
    openLines({"AB DELETE CD", "DELETE"});
    queue(ctrlKey('Q') + "A");
    keys("delete \r\ry");
    EXPECT_EQ(lines()[0], "AB CD");
    EXPECT_EQ(buffer().column, 4);
    keys(ctrlKey('L'));  // only a search now
    EXPECT_EQ(lines()[1], "DELETE");
    EXPECT_EQ(buffer().lineNo, 1);  // "delete " with its blank is not in line 2
    queue(ctrlKey('Q') + "F");
    keys("DEL\r");
    EXPECT_EQ(buffer().lineNo, 2);
    EXPECT_TRUE(run->replaceText.empty());

    openLines({std::string(70, '.') + "XY"});
    queue(ctrlKey('Q') + "A");
    keys("XY\r" + std::string(20, 'Z') + "\rj");
    EXPECT_EQ(lines()[0], std::string(70, '.') + std::string(9, 'Z'));
    EXPECT_EQ(buffer().column, 91);  // behind the inserted text, beyond the screen
    drawPosition(*run);
    placeCursor(*run);
    EXPECT_EQ(console().screen.cursorColumn, 80);
    EXPECT_TRUE(bufferConsistent(*run));
    keys("Q");  // beyond column 79: the bell
    EXPECT_EQ(lines()[0].size(), 79u);
}

}  // namespace

// A long search text or file name typed on row 1, and a message holding it,
// run past column 80; the text row below must still show the text.
TEST_F(Search, LongRowOneInputsLeaveTheTextRowsAlone) {
    const std::string longText(79, 'Q');
    const std::string longName = std::string(75, 'N') + ".TTX";
    struct Case {
        const char* what;
        std::string keys;
    };
    const Case cases[] = {
        {"find, not found", ctrlKey('Q') + "F" + longText + "\r"},
        {"repeat, not found", ctrlKey('L')},
        {"find and replace, not found", ctrlKey('Q') + "A" + longText + "\r" + longText + "\r"},
        {"exact 80 columns", ctrlKey('Q') + "F" + std::string(60, 'Q') + "\r"},
        {"write block", ctrlKey('K') + "B" + ctrlKey('K') + "K" + ctrlKey('K') + "W" + longName + "\r"},
        {"read missing file", ctrlKey('K') + "R" + std::string(75, 'M') + ".TTX\r"},
    };
    openLines({"ERSTE ZEILE", "ZWEITE"});
    for (const Case& c : cases) {
        keys(c.keys);
        EXPECT_EQ(row(2), "ERSTE ZEILE") << c.what;
        EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert") << c.what;
        EXPECT_TRUE(bufferConsistent(*run)) << c.what;
    }
    // While it is typed, the text scrolls on row 1: its end stands there, the
    // cursor on column 80.
    std::string typed;
    for (int i = 0; i < 79; ++i) typed += static_cast<char>('A' + i % 26);
    pushKeys(console(), typed + "\r");
    EXPECT_EQ(readRowOneLine(*run, "Suche : "), typed);
    EXPECT_EQ(row(1), "Suche : " + typed.substr(79 - 71));
    EXPECT_EQ(console().screen.cursorRow, 1);
    EXPECT_EQ(row(2), "ERSTE ZEILE");
}
