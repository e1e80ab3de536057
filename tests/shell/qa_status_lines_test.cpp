#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "menu/menu.h"
#include "tests/support/test_session.h"

// A chosen name may have up to 79 characters, more than the 68 that fit between
// "[Text : " and the menu box's right line: the status line must then show the
// end of the name (the file itself) and leave the box and the other line intact.
TEST(MenuStatusLines, LongNamesStayInsideTheBox) {
    TestDirectory dir;
    Session session;
    initTestSession(session, dir.path);
    const std::string shortName = "C:\\PROG.TTX";
    const std::string longName = "C:\\" + std::string(66, 'D') + "\\PROG.TCD";  // 78 characters
    session.shell.textFileName = shortName;
    session.shell.textFileChosen = true;
    session.shell.codeFileName = longName;
    session.shell.codeFileChosen = true;
    drawMainScreen(session);
    auto row = [&](int r) { return cp437ToUtf8(screenRowText(session.console.screen, r)); };
    EXPECT_EQ(row(4), "│[Text : C:\\PROG.TTX]" + std::string(57, ' ') + "│ ");
    EXPECT_EQ(row(5), "│[Code : ..." + longName.substr(longName.size() - 65) + "]│ ");
    EXPECT_EQ(row(6).substr(0, 6), "└─");
    // A name that just fits is shown whole.
    session.shell.codeFileName = "C:\\" + std::string(56, 'E') + "\\PROG.TCD";  // 68 characters
    drawMainScreen(session);
    EXPECT_EQ(row(5), "│[Code : " + session.shell.codeFileName + "]│ ");
}
