#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cp437.h"
#include "shell/filer.h"
#include "tests/support/test_session.h"

namespace fs = std::filesystem;

// Linux names can be far longer than the columns of the filer's lists; a long
// name must stay inside its column and leave the frame lines standing.
TEST(FilerLongNames, StayInsideTheirColumns) {
    TestDirectory dir;
    Session session;
    initTestSession(session, dir.path);
    const std::string longName(30, 'L');
    for (char letter = 'A'; letter <= 'N'; ++letter)  // 14 files: the 14th stands in the right column
        writeFileBytes(dir.path / (std::string(1, letter) + longName + ".TTX"), "x");
    fs::create_directories(dir.path / ("VERZEICHNIS" + longName));
    selectFile(session, "Welche Datei auswählen ?"_cp, 1);
    session.console.starvedReads = 0;
    for (int row = 8; row <= 22; ++row) {
        std::string cells = screenRowText(session.console.screen, row);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + cp437ToUtf8(cells));
        EXPECT_EQ(cp437ToUtf8(cells.substr(23, 1)), row == 9 ? "┤" : row == 21 ? "├" : "│");
        EXPECT_EQ(cp437ToUtf8(cells.substr(46, 1)), row == 9 ? "╟" : row == 21 ? "╫" : "║");
        std::string right = cp437ToUtf8(cells.substr(65, 1));
        EXPECT_TRUE(right == "║" || right == "╢" || right == "╟") << right;
    }
    std::string row10 = cp437ToUtf8(screenRowText(session.console.screen, 10));
    EXPECT_NE(row10.find("<A>    ALLLLLLLLLLLL "), std::string::npos) << row10;   // 13 characters of the name
    EXPECT_NE(row10.find("<0>   VERZEICHNI║"), std::string::npos) << row10;  // 10 characters
    std::string row8 = cp437ToUtf8(screenRowText(session.console.screen, 8));
    EXPECT_NE(row8.find("│ <N>    NLLLLLLLLLLLL ║"), std::string::npos) << row8;
}
