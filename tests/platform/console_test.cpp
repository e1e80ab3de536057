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
