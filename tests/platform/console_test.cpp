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
