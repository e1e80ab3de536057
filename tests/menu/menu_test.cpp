#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "menu/menu.h"
#include "platform/cp437.h"
#include "tests/support/test_session.h"

namespace {

struct MenuTest : ::testing::Test {
    TestDirectory dir;
    Session session;
    void SetUp() override {
        initTestSession(session, dir.path);
        startSession(session);
    }
    std::string row(int r) { return cp437GlyphsToUtf8(screenRowText(session.console.screen, r)); }
};

const char* const menuScreen[25] = {
    "┌─────────────────────────────────────────────────────────────────────────────┐ ",
    "│ TAVO-Kleinsystem: Edit  Assem  Mon  eXec  Speichern  Filer  Quit [2.2]      │ ",
    "│                                                                             │ ",
    "│[Text : <leer>]                                                              │ ",
    "│[Code : <leer>]                                                              │ ",
    "└─────────────────────────────────────────────────────────────────────────────┘ ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "┌─────────────────────────────────────────────────────────────────────────────┐ ",
    "│                                                                             │ ",
    "│                                                                             │ ",
    "│                  Entwicklungssystem TAVO-Kleinsystem                        │ ",
    "│                                                                             │ ",
    "│                                                                             │ ",
    "│                                                                             │ ",
    "└─────────────────────────────────────────────────────────────────────────────┘ ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
};

}  // namespace

TEST_F(MenuTest, FirstScreenIsTheMenuWithBannerAndQuitEndsOnRow18) {
    EXPECT_EQ(session.panel.lines[2], "                 Entwicklungssystem TAVO-Kleinsystem ");
    EXPECT_EQ(session.panel.lines[2].size(), 53u);
    pushKeys(session.console, "Q");
    runMenuLoop(session);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), menuScreen[r - 1]) << "row " << r;
    EXPECT_TRUE(session.quit);
    EXPECT_EQ(session.console.screen.cursorColumn, 1);
    EXPECT_EQ(session.console.screen.cursorRow, 18);
    EXPECT_EQ(cellAt(session.console.screen, 1, 1).intensity, Intensity::High);
    EXPECT_EQ(cellAt(session.console.screen, 3, 2).intensity, Intensity::High);
    EXPECT_TRUE(session.panel.lines[2].empty());  // shown once, then gone
}

TEST_F(MenuTest, StatusLinesNameTheChosenFiles) {
    session.shell.textFileName = "C:\\WORK\\PROG.TTX";
    session.shell.textFileChosen = true;
    session.shell.codeFileName = "C:\\WORK\\PROG.TCD";
    drawMainScreen(session);
    EXPECT_NE(row(13).find("Entwicklungssystem"), std::string::npos);
    drawMainScreen(session);
    EXPECT_TRUE(row(4).starts_with("│[Text : C:\\WORK\\PROG.TTX]    "));
    EXPECT_TRUE(row(5).starts_with("│[Code : <leer>]     "));  // a name without its flag is not shown
    EXPECT_EQ(session.console.screen.cursorColumn, 78);
    EXPECT_EQ(session.console.screen.cursorRow, 2);
    EXPECT_EQ(row(13).find("Entwicklungssystem"), std::string::npos);  // the banner went with the first screen
}

TEST_F(MenuTest, LowerCaseKeysWorkAndScanCodesAreNoCommands) {
    pushScanKey(session.console, scan::pageDown);  // scan code 81 is the code of "Q"
    pushScanKey(session.console, 16);              // Alt+Q: scan code 16
    pushKeys(session.console, "zq");
    runMenuLoop(session);
    EXPECT_TRUE(session.quit);
    EXPECT_TRUE(session.console.pendingKeys.empty());
    EXPECT_EQ(session.console.screen.cursorRow, 18);
    EXPECT_EQ(readMenuKey(session), keyEscape);  // an empty queue: Esc, upper case unchanged
    pushKeys(session.console, "e");
    EXPECT_EQ(readMenuKey(session), 'E');
    pushScanKey(session.console, scan::f1);
    EXPECT_EQ(readMenuKey(session), 0);
    EXPECT_TRUE(session.console.pendingKeys.empty());
}

TEST_F(MenuTest, ExecWithoutCodeFileStillAsksForAKey) {
    pushKeys(session.console, "x\x1B");
    pushScanKey(session.console, scan::f1);  // the key wait takes a function key whole
    runMenuLoop(session);
    EXPECT_FALSE(session.quit);
    EXPECT_TRUE(session.console.pendingKeys.empty());
    EXPECT_EQ(row(25).substr(0, 10), "Taste ... ");
    EXPECT_EQ(session.console.screen.cursorColumn, 10);
    EXPECT_TRUE(row(5).starts_with("│[Code : <leer>]"));
}

TEST_F(MenuTest, DialogsLeftWithEscChangeNothing) {
    struct Case { const char* key; const char* promptOnScreen; int cursorColumn, cursorRow; } cases[] = {
        {"e", "Welches Textfile editieren ?", 0, 0},   // the dialog stays on the screen
        {"f", "Welche Datei auswählen ?", 0, 0},
        {"a", nullptr, 78, 2},                         // the menu is drawn again
        {"s", nullptr, 1, 20},                         // and the cursor goes to row 20
    };
    for (const Case& c : cases) {
        pushKeys(session.console, c.key);
        pushKeys(session.console, "\x1B");
        runMenuLoop(session);
        EXPECT_FALSE(session.shell.textFileChosen) << c.key;
        EXPECT_FALSE(session.shell.codeFileChosen) << c.key;
        if (c.promptOnScreen) {
            EXPECT_NE(screenToText(session.console.screen).find(c.promptOnScreen), std::string::npos) << c.key;
        } else {
            EXPECT_TRUE(row(4).starts_with("│[Text : <leer>]")) << c.key;
            EXPECT_EQ(session.console.screen.cursorColumn, c.cursorColumn) << c.key;
            EXPECT_EQ(session.console.screen.cursorRow, c.cursorRow) << c.key;
        }
    }
    EXPECT_FALSE(session.console.inputEnded);  // the dialogs took the keys queued, no more
}

TEST_F(MenuTest, ArenaIsReleasedAfterEveryCommand) {
    ASSERT_NE(arenaAllocate(session.arena, 1000), nullptr);
    pushKeys(session.console, "Z");
    runMenuLoop(session);
    EXPECT_EQ(session.arena.usedBytes, 0u);
}

TEST_F(MenuTest, ExternalEditorOnSettingsFileReloadsSettings) {
    // The editor appends a line to the file it is given.
    std::filesystem::path editor = dir.path / "append.sh";
    writeFileBytes(editor, "#!/bin/sh\nprintf 'COM=3\\n' >> \"$1\"\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    writeFileBytes(dir.path / "RIREDARO.TTX", "EDITOR=C:\\APPEND.SH\nCOM=0\n");
    startSession(session);
    ASSERT_EQ(session.settings.editorCommand, "C:\\APPEND.SH");
    ASSERT_EQ(session.settings.comPort, 0);
    session.shell.textFileName = "C:\\RIREDARO.TTX";
    session.shell.textFileChosen = true;
    pushKeys(session.console, "E");
    runMenuLoop(session);
    EXPECT_EQ(readFileBytes(dir.path / "RIREDARO.TTX"), "EDITOR=C:\\APPEND.SH\nCOM=0\nCOM=3\n");
    EXPECT_EQ(session.settings.comPort, 3);
    EXPECT_EQ(row(1), "Rufe C:\\APPEND.SH...                                                            ");

    // Another text file: edited, but the settings stay.
    writeFileBytes(dir.path / "PROG.TTX", "");
    session.shell.textFileName = "C:\\PROG.TTX";
    session.settings.comPort = 7;
    pushKeys(session.console, "E");
    runMenuLoop(session);
    EXPECT_EQ(readFileBytes(dir.path / "PROG.TTX"), "COM=3\n");
    EXPECT_EQ(session.settings.comPort, 7);

    // An editor that cannot be started changes nothing and is not reported.
    for (const char* missing : {"C:\\NOTHERE.SH", "D:\\ED", "/no/such/editor"}) {
        session.settings.editorCommand = missing;
        pushKeys(session.console, "E");
        runMenuLoop(session);
        EXPECT_EQ(row(1).substr(0, 5 + std::string(missing).size() + 3), "Rufe " + std::string(missing) + "...");
        EXPECT_EQ(readFileBytes(dir.path / "PROG.TTX"), "COM=3\n");
    }
}

// An installed tavo keeps its settings in ~/.config/tavo: typed in the file
// dialog as C:\.CONFIG\TAVO\RIREDARO.TTX (the dot in the directory is no
// matter), the file is edited and the settings are read again.
TEST_F(MenuTest, TheSettingsInAConfigDirectoryAreEditedWithE) {
    std::filesystem::path editor = dir.path / "append.sh";
    writeFileBytes(editor, "#!/bin/sh\nprintf 'COM=3\\n' >> \"$1\"\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path / ".config" / "tavo");
    writeFileBytes(dir.path / ".config" / "tavo" / "RIREDARO.TTX", "EDITOR=C:\\APPEND.SH\nCOM=0\n");
    setSettingsDirectory(session.files, (dir.path / ".config" / "tavo").string());
    startSession(session);
    ASSERT_EQ(session.settings.comPort, 0);
    pushKeys(session.console, "E\rC:\\.CONFIG\\TAVO\\RIREDARO.TTX\r");
    runMenuLoop(session);
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(readFileBytes(dir.path / ".config" / "tavo" / "RIREDARO.TTX"), "EDITOR=C:\\APPEND.SH\nCOM=0\nCOM=3\n");
    EXPECT_EQ(session.settings.comPort, 3);
}

// A chosen name may have up to 79 characters, more than the 68 that fit between
// "[Text : " and the menu box's right line: the status line must then show the
// end of the name (the file itself) and leave the box and the other line intact.
TEST_F(MenuTest, StatusLinesKeepLongNamesInsideTheBox) {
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
