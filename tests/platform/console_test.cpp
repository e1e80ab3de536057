#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/cp437.h"

TEST(ScreenModel, WritesWrapAndScroll) {
    Console console;
    gotoColumnRow(console, 80, 25);
    writeText(console, "AB");
    EXPECT_EQ(cellAt(console.screen, 80, 24).character, 'A');
    EXPECT_EQ(cellAt(console.screen, 1, 25).character, 'B');
    EXPECT_EQ(console.screen.cursorColumn, 2);
}

TEST(Cp437, LiteralsConvertAtCompileTime) {
    constexpr std::string_view text = "auswählen ü ┌"_cp;
    EXPECT_EQ(text, "ausw\x84hlen \x81 \xDA");
    EXPECT_EQ(cp437ToUtf8("\x84"), "ä");
    EXPECT_EQ(utf8ToCp437("Ä"), "\x8E");
}

TEST(ScreenModel, ControlCharactersActLikeTheTerminal) {
    Console console;
    gotoColumnRow(console, 5, 3);
    writeText(console, "abc\b\bX");  // backspace moves back without erasing
    EXPECT_EQ(screenRowText(console.screen, 3).substr(4, 3), "aXc");
    writeText(console, "\x07");
    EXPECT_EQ(console.screen.bellCount, 1);
    EXPECT_EQ(console.screen.cursorColumn, 7);  // the bell takes no room
    writeText(console, "\nY");                   // line feed keeps the column
    EXPECT_EQ(cellAt(console.screen, 7, 4).character, 'Y');
    writeText(console, "\rZ");                   // carriage return to column 1
    EXPECT_EQ(cellAt(console.screen, 1, 4).character, 'Z');
    gotoColumnRow(console, 1, 1);
    writeText(console, "\b");
    EXPECT_EQ(console.screen.cursorColumn, 1);   // not past the left edge
    gotoColumnRow(console, 0, 30);               // outside: ignored
    EXPECT_EQ(console.screen.cursorRow, 1);
}

TEST(ScreenModel, LineFeedScrollsAtTheBottomInTheCurrentAttribute) {
    Console console;
    gotoColumnRow(console, 1, 1);
    writeText(console, "top");
    gotoColumnRow(console, 1, 25);
    writeText(console, "bottom");
    setIntensity(console, Intensity::High);
    writeLineEnd(console);
    EXPECT_EQ(screenRowText(console.screen, 24).substr(0, 6), "bottom");
    EXPECT_EQ(screenRowText(console.screen, 1).substr(0, 3), "   ");
    EXPECT_EQ(screenRowText(console.screen, 25), std::string(80, ' '));
    EXPECT_EQ(cellAt(console.screen, 1, 25).intensity, Intensity::High);
    EXPECT_EQ(console.screen.cursorRow, 25);
    EXPECT_EQ(console.screen.cursorColumn, 1);
}

TEST(ScreenModel, ClearsAndKeepsIntensityPerCell) {
    Console console;
    writeText(console, "normal");
    setIntensity(console, Intensity::High);
    writeText(console, "HELL");
    EXPECT_EQ(cellAt(console.screen, 6, 1).intensity, Intensity::Normal);
    EXPECT_EQ(cellAt(console.screen, 7, 1).intensity, Intensity::High);
    gotoColumnRow(console, 3, 1);
    clearToEndOfRow(console);
    EXPECT_EQ(screenRowText(console.screen, 1).substr(0, 10), "no        ");
    EXPECT_EQ(console.screen.cursorColumn, 3);
    clearScreen(console);
    EXPECT_EQ(screenToText(console.screen), std::string(25, '\n'));
    EXPECT_EQ(console.screen.cursorColumn, 1);
    EXPECT_EQ(console.screen.cursorRow, 1);
}

TEST(Keyboard, QueueDeliversScanCodesAndLineInputEdits) {
    Console console;
    pushKeys(console, "ab");
    pushScanKey(console, scan::left);  // ignored by line input
    pushKeys(console, "\bc\r");
    gotoColumnRow(console, 1, 2);
    EXPECT_EQ(readLine(console, 10), "ac");
    EXPECT_EQ(screenRowText(console.screen, 2).substr(0, 3), "ac ");
    pushKeys(console, "12345\r");
    EXPECT_EQ(readLine(console, 3), "123");
    EXPECT_FALSE(keyPressed(console));
    EXPECT_EQ(readKey(console), keyEscape);  // an empty test queue gives Esc
}

// A line typed into a field from column 11 to 20 of a row: up to 9 characters
// stand as typed with the cursor behind them; a longer line shows its last 9
// with the cursor on column 20; nothing outside the field changes.
TEST(Keyboard, LineInputInAFieldScrollsWithinIt) {
    struct Case {
        const char* keys;
        const char* line;
        const char* field;  // columns 11 to 20
        int cursorColumn;
    };
    const Case cases[] = {
        {"", "", "          ", 11},
        {"abc", "abc", "abc       ", 14},
        {"123456789", "123456789", "123456789 ", 20},
        {"1234567890", "1234567890", "234567890 ", 20},
        {"1234567890ABCDEF", "1234567890ABCDEF", "890ABCDEF ", 20},
        {"1234567890AB\b\b\b", "123456789", "123456789 ", 20},
        {"1234567890AB\b\b\b\b\b", "1234567", "1234567   ", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Console console;
        gotoColumnRow(console, 1, 3);
        writeText(console, std::string(80, '#'));  // what stands around the field
        gotoColumnRow(console, 11, 3);
        pushKeys(console, std::string(c.keys) + "\r");
        EXPECT_EQ(readLineInField(console, 79, 20), c.line);
        std::string row = screenRowText(console.screen, 3);
        EXPECT_EQ(row.substr(10, 10), c.field);
        EXPECT_EQ(row.substr(0, 10) + row.substr(20), std::string(70, '#'));
        EXPECT_EQ(console.screen.cursorColumn, c.cursorColumn);
        EXPECT_EQ(console.screen.cursorRow, 3);
        EXPECT_EQ(screenRowText(console.screen, 4), std::string(80, ' '));
    }
    // A field that ends on column 80 never lets the cursor wrap into the next row.
    Console console;
    gotoColumnRow(console, 71, 1);
    pushKeys(console, std::string(40, 'z') + "\r");
    EXPECT_EQ(readLineInField(console, 79, 80), std::string(40, 'z'));
    EXPECT_EQ(screenRowText(console.screen, 1).substr(70), std::string(9, 'z') + " ");
    EXPECT_EQ(console.screen.cursorColumn, 80);
    EXPECT_EQ(console.screen.cursorRow, 1);
}

// The end of input is a state of the console, not a fault: every read from
// then on gives Esc and says so, however many there are; a line read ends with
// what was typed, and a line ended by Enter is told apart from it.
TEST(Keyboard, EndOfInputGivesEscapeAndEndsALineWithoutAnEnter) {
    Console console;
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(readKey(console), keyEscape) << i;
    EXPECT_TRUE(console.inputEnded);
    EXPECT_TRUE(noKeyCanCome(console));
    pushKeys(console, "ab");
    EXPECT_FALSE(noKeyCanCome(console));
    EXPECT_EQ(readKey(console), 'a');
    EXPECT_FALSE(console.inputEnded);
    pushKeys(console, "cd");
    EXPECT_EQ(readLine(console, 10), "bcd");
    EXPECT_TRUE(console.inputEnded);
    pushKeys(console, "ef\r");
    EXPECT_EQ(readLine(console, 10), "ef");
    EXPECT_FALSE(console.inputEnded);
    EXPECT_EQ(readLineInField(console, 10, 40), "");
    EXPECT_TRUE(console.inputEnded);
}
