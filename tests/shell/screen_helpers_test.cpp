#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "shell/session.h"

namespace {

// A row of 80 cells: left edge, inner text, right edge, one blank.
std::string boxRow(std::string_view left, std::string_view inner, std::string_view right) {
    std::string row(left);
    row += inner;
    row += right;
    row += ' ';
    return row;
}

}  // namespace

TEST(ScreenHelpers, FrameSpansTopToLastInnerPlusTwo) {
    Console console;
    gotoColumnRow(console, 5, 9);
    drawFrame(console, 3, 5);
    EXPECT_EQ(screenRowText(console.screen, 3), boxRow("┌"_cp, std::string(77, '\xC4'), "┐"_cp));
    for (int row = 4; row <= 6; ++row)
        EXPECT_EQ(screenRowText(console.screen, row), boxRow("│"_cp, std::string(77, ' '), "│"_cp)) << row;
    EXPECT_EQ(screenRowText(console.screen, 7), boxRow("└"_cp, std::string(77, '\xC4'), "┘"_cp));
    EXPECT_EQ(console.screen.cursorColumn, 1);
    EXPECT_EQ(console.screen.cursorRow, 8);

    Console empty;
    drawFrame(empty, 2, 1);  // no inner rows
    EXPECT_EQ(cellAt(empty.screen, 1, 2).character, 0xDA);
    EXPECT_EQ(cellAt(empty.screen, 1, 3).character, 0xC0);
}

TEST(ScreenHelpers, PanelShowsLinesCutTo76AndEmptiesThem) {
    Console console;
    MessagePanel panel;
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += static_cast<char>('0' + i % 10);
    setPanelLine(panel, 1, eighty);
    setPanelLine(panel, 6, "unten");
    setPanelLine(panel, 7, "kein Platz");  // there is no line 7
    EXPECT_EQ(panel.lines[0].size(), 76u);
    showMessagePanel(console, panel);
    EXPECT_EQ(screenRowText(console.screen, 11).substr(0, 80),
              boxRow("│"_cp, " " + eighty.substr(0, 76), "│"_cp));  // ends at column 78, inside the box
    EXPECT_EQ(screenRowText(console.screen, 16).substr(2, 5), "unten");
    for (const std::string& line : panel.lines) EXPECT_TRUE(line.empty());
    showMessagePanel(console, panel);  // the second shows an empty box
    EXPECT_EQ(screenRowText(console.screen, 11), boxRow("│"_cp, std::string(77, ' '), "│"_cp));
    EXPECT_EQ(screenRowText(console.screen, 16), boxRow("│"_cp, std::string(77, ' '), "│"_cp));
    EXPECT_EQ(cellAt(console.screen, 1, 10).character, 0xDA);
    EXPECT_EQ(cellAt(console.screen, 79, 17).character, 0xD9);
}

TEST(ScreenHelpers, SpinnerCirclesTheRectangleInsideThePanel) {
    Spinner spinner;
    initSpinner(spinner);
    struct Point { int index, column, row; } points[] = {
        {0, 10, 12}, {60, 70, 12}, {61, 70, 13}, {62, 70, 14}, {63, 71, 14},
        {125, 9, 14}, {126, 9, 13}, {127, 9, 12},
    };
    for (const Point& p : points) {
        EXPECT_EQ(spinner.column[p.index], p.column) << p.index;
        EXPECT_EQ(spinner.row[p.index], p.row) << p.index;
    }
    Console console;
    spinnerStep(console, spinner);
    EXPECT_EQ(spinner.position, 1);
    EXPECT_EQ(cellAt(console.screen, 11, 12).character, 1);
    EXPECT_EQ(cellAt(console.screen, 10, 12).character, ' ');
    EXPECT_EQ(console.screen.cursorColumn, 12);  // just after the marker
    for (int i = 0; i < 128; ++i) spinnerStep(console, spinner);
    EXPECT_EQ(spinner.position, 1);  // 128 steps: back where it was
    EXPECT_EQ(cellAt(console.screen, 11, 12).character, 1);
    int markers = 0;
    for (const Cell& cell : console.screen.cells) markers += cell.character == 1;
    EXPECT_EQ(markers, 1);
    spinner.position = 127;
    spinnerStep(console, spinner);
    EXPECT_EQ(spinner.position, 0);
    EXPECT_EQ(cellAt(console.screen, 10, 12).character, 1);
}

TEST(ScreenHelpers, SpinnerThatIsNotDrawnLeavesTheScreenAlone) {
    Spinner spinner;
    initSpinner(spinner);
    spinner.drawn = false;
    Console console;
    std::string before = screenToText(console.screen);
    spinnerStep(console, spinner);
    EXPECT_EQ(spinner.position, 1);
    EXPECT_EQ(screenToText(console.screen), before);
    EXPECT_EQ(console.screen.cursorColumn, 1);
}

TEST(ScreenHelpers, MessageLineEndsTheLine) {
    Console console;
    gotoColumnRow(console, 4, 7);
    writeMessageLine(console, "Fehler");
    EXPECT_EQ(screenRowText(console.screen, 7).substr(3, 6), "Fehler");
    EXPECT_EQ(console.screen.cursorColumn, 1);
    EXPECT_EQ(console.screen.cursorRow, 8);
}
