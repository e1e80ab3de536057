#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "menu/menu.h"
#include "platform/cp437.h"
#include "shell/filer.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_session.h"

namespace fs = std::filesystem;

namespace {

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}
std::string blanks(int count) { return std::string(count, ' '); }

struct FilerTest : ::testing::Test {
    TestDirectory dir;
    Session session;
    void SetUp() override { initTestSession(session, dir.path); }

    void file(const fs::path& relative, std::string_view bytes = "x") {
        fs::create_directories((dir.path / relative).parent_path());
        writeFileBytes(dir.path / relative, bytes);
    }
    void directory(const fs::path& relative) { fs::create_directories(dir.path / relative); }
    // The screen from column on, count cells, as UTF-8.
    std::string text(int column, int row, int count) const {
        return cp437ToUtf8(screenRowText(session.console.screen, row).substr(column - 1, count));
    }
    std::string row(int r) const { return text(1, r, 80); }
    std::string current() const { return currentDirectoryOf(session.files, session.files.currentDrive); }
    // Runs the dialog on the queued keys; it ends with the Esc of the empty queue.
    void run(int mode, std::string_view prompt = "Welche Datei auswählen ?"_cp) {
        selectFile(session, prompt, mode);
    }
    void keys(std::string_view text) { pushKeys(session.console, text); }
    void scanKey(uint8_t code) { pushScanKey(session.console, code); }
};

}  // namespace

TEST_F(FilerTest, DrawsTheFrameRowByRow) {
    drawFilerScreen(session.console, "Welche Datei auswählen ?"_cp);
    auto listRow = [](std::string_view drive) {
        return "║" + blanks(22) + "│" + blanks(22) + "║" + blanks(18) + "║" + std::string(drive) + "║";
    };
    std::string separator = "║" + blanks(22) + "│" + blanks(22) + "║" + blanks(18) + "╟" + repeated("─", 11) + "╢";
    const std::string expected[23] = {
        "╔" + repeated("═", 76) + "╗",
        "║ TAVO - Filer   Welche Datei auswählen ? <RET> = anderer Name" + blanks(15) + "║",
        "╠" + repeated("═", 76) + "╣",
        "║" + blanks(76) + "║",
        "╠" + repeated("═", 45) + "╦" + repeated("═", 18) + "╦" + repeated("═", 11) + "╣",
        "║ Dateien" + blanks(37) + "║  Verzeichnisse   ║ Laufwerk  ║",
        "╟" + repeated("─", 22) + "┬" + repeated("─", 22) + "╫" + repeated("─", 18) + "╫" + repeated("─", 11) + "╢",
        listRow("  <F1> A:  "),
        "╟" + repeated("─", 22) + "┤" + blanks(22) + "╟" + repeated("─", 18) + "╢  <F2> B:  ║",
        listRow("  <F3> C:  "),
        listRow("  <F4> D:  "),
        listRow("  <F5> E:  "),
        listRow(blanks(11)),
        listRow(blanks(11)),
        listRow(blanks(11)),
        listRow(blanks(11)),
        separator,
        listRow(" total     "),
        listRow("        kB "),
        separator,
        "║" + blanks(22) + "├" + repeated("─", 22) + "╫" + repeated("─", 18) + "╢ frei      ║",
        listRow("        kB "),
        "╚" + repeated("═", 22) + "╧" + repeated("═", 22) + "╩" + repeated("═", 18) + "╩" + repeated("═", 11) + "╝",
    };
    for (int r = 1; r <= 23; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row(r), expected[r - 1] + blanks(2));
    }
    EXPECT_EQ(row(24), blanks(80));
}

TEST_F(FilerTest, ShowsPathSizesAndBothListsOfTheDirectory) {
    file("WORK/prog.ttx");
    file("WORK/notes.doc");
    directory("WORK/sub");
    ASSERT_TRUE(changeDirectory(session.files, "C:\\WORK"));
    run(filerModeText);
    EXPECT_EQ(text(3, 4, 68), "C:\\WORK" + blanks(61));
    long long total = 0, free = 0;
    driveSize(session.files, 2, total, free);
    EXPECT_EQ(text(68, 19, 9), driveSizeText(total / 1024));
    EXPECT_EQ(text(77, 19, 2), " ║");
    EXPECT_NE(text(68, 22, 6).find_first_of("0123456789"), std::string::npos);
    // Mode 1 lists the .TTX file only; the directory list starts with "..".
    EXPECT_EQ(text(3, 10, 20), "<A>    prog.ttx     ");
    EXPECT_EQ(text(3, 11, 20), blanks(20));
    EXPECT_EQ(text(50, 10, 16), "<0>   ..        ");
    EXPECT_EQ(text(50, 11, 16), "<1>   sub       ");
    EXPECT_EQ(text(50, 12, 16), blanks(16));
    EXPECT_EQ(text(4, 8, 8), blanks(8));
    EXPECT_EQ(text(27, 22, 8), blanks(8));
    EXPECT_EQ(text(51, 8, 8), blanks(8));
    EXPECT_EQ(text(51, 22, 8), blanks(8));
    EXPECT_EQ(session.console.screen.cursorColumn, 77);
    EXPECT_EQ(session.console.screen.cursorRow, 2);
    EXPECT_FALSE(session.shell.textFileChosen);  // Esc
}

TEST(FilerSizes, KilobytesWhileSixDigitsHoldThemThenLargerUnits) {
    struct Case { long long kilobytes; const char* shown; };
    const Case cases[] = {
        {0, "     0 kB"},           {1440, "  1440 kB"},
        {999999, "999999 kB"},      {1000000, "   976 MB"},
        {264212084, "258019 MB"},   {1024LL * 1000000, "   976 GB"},
        {1024LL * 1024 * 1024 * 5, "  5120 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(driveSizeText(c.kilobytes), c.shown) << c.kilobytes;
}

TEST_F(FilerTest, EachModeListsItsMaskAndNeverHiddenFiles) {
    file("a.ttx");
    file("b.TCD");
    file("readme");
    file(".hidden.ttx");
    directory("dir.ttx");
    directory(".config");
    struct Case { int mode; std::vector<std::string> entries; };
    const Case cases[] = {
        {filerModeText, {"<A>    a.ttx        "}},
        {filerModeCode, {"<A>    b.TCD        "}},
        {filerModeAll, {"<A>    a.ttx        ", "<B>    b.TCD        ", "<C>    readme       "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        run(c.mode);
        for (std::size_t k = 0; k < c.entries.size(); ++k) EXPECT_EQ(text(3, 10 + k, 20), c.entries[k]);
        EXPECT_EQ(text(3, 10 + c.entries.size(), 19), blanks(19));
        // A root: no "..", and hidden directories stay out.
        EXPECT_EQ(text(50, 10, 16), "<0>   dir.ttx   ");
        EXPECT_EQ(text(50, 11, 16), blanks(16));
    }
}

TEST_F(FilerTest, CodeModeListsEveryCodeFileFormat) {
    for (const char* name : {"a.TCD", "b.s19", "c.S1", "d.srec", "e.hex", "f.elf", "g.bin", "h.ttx", ".i.s19",
                             "j.s28", "k.S37", "l.s2", "m.S3", "n.oc.s19", "o.s19.bak"})
        file(name);
    run(filerModeCode);
    const char* listed[] = {"<A>    a.TCD        ", "<B>    b.s19        ", "<C>    c.S1         ",
                            "<D>    d.srec       ", "<E>    e.hex        ", "<F>    f.elf        ",
                            "<G>    j.s28        ", "<H>    k.S37        ", "<I>    l.s2         ",
                            "<J>    m.S3         ", "<K>    n.oc.s19     "};
    for (std::size_t k = 0; k < std::size(listed); ++k) EXPECT_EQ(text(3, 10 + k, 20), listed[k]);
    EXPECT_EQ(text(3, 10 + std::size(listed), 19), blanks(19));
}

TEST_F(FilerTest, EmptyListsSayNoEntryAndSelectNothing) {
    file("other.doc");
    run(filerModeText);
    EXPECT_EQ(text(3, 10, 19), "... no entry ...   ");
    EXPECT_EQ(text(50, 10, 16), "... no entry ...");
    keys("A0:\r");  // nothing selects; Enter then types an empty name
    session.shell.textFileChosen = true;
    run(filerModeText);
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(current(), "C:\\");
}

TEST_F(FilerTest, ThirtyTextFilesTakeTwoPages) {
    for (int i = 0; i < 30; ++i) file("P" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TTX");
    run(filerModeText);
    EXPECT_EQ(text(3, 10, 20), "<A>    P00.TTX      ");
    EXPECT_EQ(text(3, 22, 20), "<M>    P12.TTX      ");
    EXPECT_EQ(text(26, 8, 20), "<N>    P13.TTX      ");
    EXPECT_EQ(text(26, 20, 20), "<Z>    P25.TTX      ");
    EXPECT_EQ(text(27, 22, 8), "v   PgDn");
    EXPECT_EQ(text(4, 8, 8), blanks(8));

    scanKey(scan::pageDown);
    run(filerModeText);
    EXPECT_EQ(text(3, 10, 20), "<A>    P26.TTX      ");
    EXPECT_EQ(text(3, 13, 20), "<D>    P29.TTX      ");
    EXPECT_EQ(text(3, 14, 19), blanks(19));
    EXPECT_EQ(text(26, 8, 19), blanks(19));
    EXPECT_EQ(text(4, 8, 8), "^   PgUp");
    EXPECT_EQ(text(27, 22, 8), blanks(8));

    // On page 2, E to Z select nothing; PgDn goes no further; D is the last file.
    scanKey(scan::pageDown);
    scanKey(scan::pageDown);
    keys("EzQ");
    keys("d");
    run(filerModeText);
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(session.shell.textFileName, "C:\\P29.TTX");

    // PgUp returns to page 1, where Z is the 26th.
    scanKey(scan::pageDown);
    scanKey(scan::pageUp);
    keys("Z");
    run(filerModeText);
    EXPECT_EQ(session.shell.textFileName, "C:\\P25.TTX");
}

TEST_F(FilerTest, ALetterChoosesTheFullDosName) {
    file("WORK/prog.ttx");
    file("WORK/PROG.TCD");
    ASSERT_TRUE(changeDirectory(session.files, "C:\\WORK"));
    keys("a");
    run(filerModeText, "Welches Textfile assemblieren ?");
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(session.shell.textFileName, "C:\\WORK\\PROG.TTX");
    EXPECT_FALSE(session.shell.codeFileChosen);
    keys("A");
    run(filerModeCode);
    EXPECT_TRUE(session.shell.codeFileChosen);
    EXPECT_EQ(session.shell.codeFileName, "C:\\WORK\\PROG.TCD");
    EXPECT_EQ(session.shell.textFileName, "C:\\WORK\\PROG.TTX");
}

TEST_F(FilerTest, IntoASubdirectoryAndBackWithDotDot) {
    directory("alpha");
    file("sub/inner.ttx");
    keys("1");  // alpha is 0, sub is 1 in the root
    run(filerModeText);
    EXPECT_EQ(current(), "C:\\SUB");  // stays changed after the dialog
    EXPECT_EQ(text(3, 4, 10), "C:\\SUB    ");
    EXPECT_EQ(text(3, 10, 20), "<A>    inner.ttx    ");
    EXPECT_EQ(text(50, 10, 16), "<0>   ..        ");
    EXPECT_EQ(text(50, 11, 16), blanks(16));

    keys("0");
    run(filerModeText);
    EXPECT_EQ(current(), "C:\\");
    EXPECT_EQ(text(3, 4, 10), "C:        ");
    EXPECT_EQ(text(50, 10, 16), "<0>   alpha     ");
    EXPECT_EQ(text(50, 11, 16), "<1>   sub       ");
    EXPECT_EQ(session.console.screen.bellCount, 0);

    // Going in and choosing: the name carries the directory.
    keys("1a");
    run(filerModeText);
    EXPECT_EQ(session.shell.textFileName, "C:\\SUB\\INNER.TTX");
}

TEST_F(FilerTest, DirectoryPagesAndADigitAboveTheLastReadsTheListsAgain) {
    for (int i = 0; i < 12; ++i) directory("d" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    run(filerModeAll);
    EXPECT_EQ(text(50, 20, 16), "<:>   d10       ");
    EXPECT_EQ(text(51, 22, 8), "v   End ");
    scanKey(scan::end);
    run(filerModeAll);
    EXPECT_EQ(text(50, 10, 16), "<0>   d11       ");
    EXPECT_EQ(text(50, 11, 16), blanks(16));
    EXPECT_EQ(text(51, 8, 8), "^   Home");
    // On page 2 a digit above 0 does nothing but read the lists again (page 1).
    scanKey(scan::end);
    keys("5");
    run(filerModeAll);
    EXPECT_EQ(current(), "C:\\");
    EXPECT_EQ(text(50, 10, 16), "<0>   d00       ");
    // Home goes back a page; ":" on page 1 is the eleventh.
    scanKey(scan::end);
    scanKey(scan::home);
    keys(":");
    run(filerModeAll);
    EXPECT_EQ(current(), "C:\\D10");
}

TEST_F(FilerTest, TypedNamesAreSortedByTheirExtension) {
    struct Case {
        const char* typed;
        bool textChosen, codeChosen;
        const char* textName;
    };
    const Case cases[] = {
        {"prog.ttx", true, true, "PROG.TTX"},       // relative, upper case
        {"readme.doc", false, false, "OLD.TTX"},    // another kind: both flags cleared
        {"readme", true, true, "OLD.TTX"},          // no ".": nothing changes
        {"", true, true, "OLD.TTX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        session.shell = ShellState{"OLD.TTX", "OLD.TCD", true, true, 1};
        keys("\r");
        keys(c.typed);
        keys("\r");
        run(filerModeCode);
        EXPECT_EQ(session.shell.textFileChosen, c.textChosen);
        EXPECT_EQ(session.shell.codeFileChosen, c.codeChosen);
        EXPECT_EQ(session.shell.textFileName, c.textName);
        EXPECT_EQ(session.shell.codeFileName, "OLD.TCD");
        EXPECT_EQ(text(3, 4, 12 + std::string(c.typed).size()), "Dateiname : " + std::string(c.typed));
        EXPECT_EQ(text(78, 4, 1), "║");
    }
}

// A name typed after "Dateiname :" that is longer than the room up to the
// frame scrolls there: the frame and the row below stay, the name is whole.
TEST_F(FilerTest, ALongTypedNameScrollsInsideTheFrame) {
    const std::string name = std::string(70, 'q') + "ABCDE.TTX";  // 79 characters
    run(filerModeText);
    const std::string rowBelow = row(5);
    keys("\r");
    keys(name);
    keys("\r");
    run(filerModeText);
    EXPECT_EQ(session.shell.textFileName, "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQABCDE.TTX");
    EXPECT_EQ(text(3, 4, 12), "Dateiname : ");
    EXPECT_EQ(text(15, 4, 63), name.substr(name.size() - 62) + " ");  // its end, the cursor on column 77
    EXPECT_EQ(text(78, 4, 1), "║");
    EXPECT_EQ(row(5), rowBelow);
}

// The kind of a file is what follows the last dot of its last part, however
// long: a dot in a directory (an installed tavo's C:\.CONFIG\TAVO) or a second
// dot in the name is no matter.
TEST_F(FilerTest, ApplyChosenNameLooksAtTheExtensionAfterTheLastDotOfTheLastPart) {
    struct Case {
        const char* name;
        ChosenName chosen;
        bool textChosen, codeChosen;
        const char* textName;
        const char* codeName;
    };
    const Case cases[] = {
        {"c:\\work\\prog.ttx", ChosenName::TextFile, true, true, "C:\\WORK\\PROG.TTX", "OLD.TCD"},
        {"UNIT.PAS", ChosenName::TextFile, true, true, "UNIT.PAS", "OLD.TCD"},
        {"x.tcd", ChosenName::CodeFile, true, true, "OLD.TTX", "X.TCD"},
        {"PROG.TTXX", ChosenName::OtherExtension, false, false, "OLD.TTX", "OLD.TCD"},
        {"C:\\V1.0\\PROG.TCD", ChosenName::CodeFile, true, true, "OLD.TTX", "C:\\V1.0\\PROG.TCD"},
        {"C:\\.CONFIG\\TAVO\\RIREDARO.TTX", ChosenName::TextFile, true, true, "C:\\.CONFIG\\TAVO\\RIREDARO.TTX",
         "OLD.TCD"},
        {"A.B.TTX", ChosenName::TextFile, true, true, "A.B.TTX", "OLD.TCD"},
        {"prog.oc.s19", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.OC.S19"},
        {"C:\\V1.0\\README", ChosenName::NoExtension, true, true, "OLD.TTX", "OLD.TCD"},
        {"C:\\WORK\\README", ChosenName::NoExtension, true, true, "OLD.TTX", "OLD.TCD"},
        {"C:PROG", ChosenName::NoExtension, true, true, "OLD.TTX", "OLD.TCD"},
        {"PROG.", ChosenName::OtherExtension, false, false, "OLD.TTX", "OLD.TCD"},
        {"", ChosenName::Nothing, true, true, "OLD.TTX", "OLD.TCD"},
        // The code files of the other formats.
        {"prog.s19", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S19"},
        {"PROG.S1", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S1"},
        {"prog.s28", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S28"},
        {"prog.s2", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S2"},
        {"prog.S37", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S37"},
        {"prog.s3", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.S3"},
        {"prog.srec", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.SREC"},
        {"prog.hex", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.HEX"},
        {"prog.elf", ChosenName::CodeFile, true, true, "OLD.TTX", "PROG.ELF"},
        {"prog.bin", ChosenName::OtherExtension, false, false, "OLD.TTX", "OLD.TCD"},
        {"prog.sre", ChosenName::OtherExtension, false, false, "OLD.TTX", "OLD.TCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellState shell{"OLD.TTX", "OLD.TCD", true, true, 1};
        EXPECT_EQ(applyChosenName(shell, c.name), c.chosen);
        EXPECT_EQ(shell.textFileChosen, c.textChosen);
        EXPECT_EQ(shell.codeFileChosen, c.codeChosen);
        EXPECT_EQ(shell.textFileName, c.textName);
        EXPECT_EQ(shell.codeFileName, c.codeName);
    }
}

TEST_F(FilerTest, ADotInTheDirectoryNameIsNoMatter) {
    file("V1.0/PROG.TCD");
    session.shell = ShellState{"OLD.TTX", "OLD.TCD", true, true, 1};
    keys("0A");
    run(filerModeCode);
    EXPECT_EQ(current(), "C:\\V1.0");
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_TRUE(session.shell.codeFileChosen);
    EXPECT_EQ(session.shell.codeFileName, "C:\\V1.0\\PROG.TCD");
}

// A name that chooses nothing says why in the panel of the next menu screen;
// a chosen name, Esc and an empty line say nothing.
TEST_F(FilerTest, ANameThatIsNotChosenSaysWhy) {
    struct Case { const char* typed; const char* panelLine2; } cases[] = {
        {"readme\r", "Nichts ge\x84ndert, der Name hat keine Endung: README"},
        {"c:\\v1.0\\readme\r", "Nichts ge\x84ndert, der Name hat keine Endung: C:\\V1.0\\README"},
        {"notes.doc\r", "Keine Datei gew\x84hlt, .DOC ist weder Text- noch Codedatei: NOTES.DOC"},
        {"prog.\r", "Keine Datei gew\x84hlt, der Name hat keine Endung: PROG."},
        {"prog.oc.s19\r", ""},
        {"\r", ""},
        {"\x1B", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        session.panel = MessagePanel{};
        if (c.typed[0] != '\x1B') keys("\r");
        keys(c.typed);
        run(filerModeAll);
        EXPECT_EQ(session.panel.lines[1], c.panelLine2);
    }
    // A file of the other kind than the command asked for is chosen as what it is, and said so.
    struct KindCase { int mode; const char* typed; const char* panelLine2; } kinds[] = {
        {filerModeText, "prog.tcd\r", "Keine Textdatei, sondern die Codedatei gew\x84hlt: PROG.TCD"},
        {filerModeCode, "prog.ttx\r", "Keine Codedatei, sondern die Textdatei gew\x84hlt: PROG.TTX"},
        {filerModeText, "prog.ttx\r", ""},
        {filerModeAll, "prog.tcd\r", ""},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.typed);
        session.panel = MessagePanel{};
        keys("\r");
        keys(c.typed);
        run(c.mode);
        EXPECT_EQ(session.panel.lines[1], c.panelLine2);
    }
}

TEST_F(FilerTest, FunctionKeysChangeTheDriveAndAnUnmappedOneShowsZero) {
    file("SUB/x.ttx");
    ASSERT_TRUE(changeDirectory(session.files, "C:\\SUB"));
    long long total = 0, free = 0;
    driveSize(session.files, 2, total, free);

    // F1: drive A: (the machine's root) at its own current directory.
    scanKey(scan::f1);
    run(filerModeText);
    EXPECT_EQ(session.files.currentDrive, 0);
    EXPECT_EQ(text(3, 4, 4), "A:  ");
    EXPECT_EQ(text(50, 10, 3), "<0>");  // some directory of the root, never ".."
    EXPECT_NE(text(50, 10, 16), "<0>   ..        ");

    // F3: back to C:, which kept C:\SUB; its size, the lists from page 0.
    scanKey(scan::f3);
    run(filerModeText);
    EXPECT_EQ(session.files.currentDrive, 2);
    EXPECT_EQ(text(3, 4, 8), "C:\\SUB  ");
    EXPECT_EQ(text(68, 19, 9), driveSizeText(total / 1024));
    EXPECT_EQ(text(3, 10, 20), "<A>    x.ttx        ");

    // F4: D: is mapped nowhere: 0 and 0, the drive and lists stay, the dialog goes on.
    scanKey(scan::f4);
    keys("a");
    run(filerModeText);
    EXPECT_EQ(text(68, 19, 10), "     0 kB ");
    EXPECT_EQ(text(68, 22, 10), "     0 kB ");
    EXPECT_EQ(session.files.currentDrive, 2);
    EXPECT_EQ(text(3, 4, 8), "C:\\SUB  ");
    EXPECT_EQ(session.shell.textFileName, "C:\\SUB\\X.TTX");
}

TEST_F(FilerTest, AFailedDirectoryChangeKeepsTheDirectoryAndRings) {
    // "C:\" + 40 characters is 43; joining a 20-character name would pass 55.
    std::string outer(40, 'o'), inner(20, 'i');
    file(fs::path(outer) / inner / "deep.ttx");
    file(fs::path(outer) / "top.ttx");
    ASSERT_TRUE(changeDirectory(session.files, "C:\\" + outer));
    keys("1");  // 0 is "..", 1 the long name
    run(filerModeText);
    EXPECT_EQ(session.console.screen.bellCount, 1);
    EXPECT_EQ(current(), "C:\\" + std::string(40, 'O'));
    EXPECT_EQ(text(3, 4, 43), "C:\\" + std::string(40, 'O'));
    EXPECT_EQ(text(3, 10, 20), "<A>    top.ttx      ");

    // A directory that vanished after the lists were read.
    FilerState filer(std::pmr::new_delete_resource());
    filer.path = filerPathOf(session.files);
    EXPECT_FALSE(goToDirectory(session.files, filer, "gone"));
    EXPECT_EQ(std::string_view(filer.path), "C:\\" + std::string(40, 'O'));
    EXPECT_EQ(current(), "C:\\" + std::string(40, 'O'));
    EXPECT_TRUE(goToDirectory(session.files, filer, ".."));
    EXPECT_EQ(std::string_view(filer.path), "C:");
    EXPECT_EQ(current(), "C:\\");
    EXPECT_FALSE(goToDirectory(session.files, filer, ".."));
}

TEST_F(FilerTest, LongNamesTakeMoreRoomButNeverWrap) {
    std::string longName = std::string(70, 'n') + ".ttx";
    file(longName);
    directory(std::string(50, 'd'));
    run(filerModeText);
    EXPECT_EQ(text(3, 10, 11), "<A>    nnnn");
    EXPECT_EQ(text(78, 10, 1), "║");  // cut at column 77
    EXPECT_EQ(text(1, 11, 1), "║");
    EXPECT_EQ(text(78, 11, 1), "║");
    // A name that with the path passes 79 characters cannot be held: refused.
    std::string tooLong = std::string(78, 'x') + ".ttx";
    file(tooLong);
    keys("b");  // n... is A, x... is B
    run(filerModeText);
    EXPECT_FALSE(session.shell.textFileChosen);
    EXPECT_EQ(session.console.screen.bellCount, 1);
}

TEST_F(FilerTest, ListsKeepTheFirstEntriesUpToTheirCapacitySorted) {
    for (int i = 0; i < 160; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.TCD", 159 - i);
        file(name);
    }
    for (int i = 0; i < 45; ++i) directory("D" + std::to_string(100 + i));
    file("_x.tcd");
    file("a.TCD");
    FilerState filer(std::pmr::new_delete_resource());
    filer.mode = filerModeCode;
    buildFileLists(session.files, filer);
    ASSERT_EQ(filer.filesLast, 150);
    EXPECT_EQ(filer.files[0], "F000.TCD");
    EXPECT_EQ(filer.files[150], "F150.TCD");
    ASSERT_EQ(filer.dirsLast, 40);
    EXPECT_EQ(filer.dirs[0], "D100");
    EXPECT_EQ(filer.dirs[40], "D140");

    // By character codes: upper case before "_" before lower case; a beginning first.
    TestDirectory other;
    initTestSession(session, other.path);
    for (const char* name : {"b.tcd", "_.TCD", "AB.TCD", "A.TCD", "Z.TCD"}) writeFileBytes(other.path / name, "x");
    buildFileLists(session.files, filer);
    ASSERT_EQ(filer.filesLast, 4);
    const char* sorted[] = {"A.TCD", "AB.TCD", "Z.TCD", "_.TCD", "b.tcd"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(filer.files[i], sorted[i]);
    EXPECT_EQ(filer.dirsLast, -1);
}

TEST_F(FilerTest, ListsComeFromTheArenaAndItsEndIsReported) {
    run(filerModeText);
    EXPECT_GT(session.arena.usedBytes, 0u);
    releaseArena(session.arena);
    session.arena.limitBytes = 1024;
    clearScreen(session.console);
    keys("x");
    selectFile(session, "Welche Datei auswählen ?"_cp, filerModeText);
    EXPECT_EQ(session.panel.lines[1], "          Zu wenig Speicher für die Dateiauswahl"_cp);
    EXPECT_EQ(row(1), blanks(80));
    EXPECT_EQ(session.console.pendingKeys.size(), 1u);  // no key read
}

TEST_F(FilerTest, EveryListedFileOpensUnderItsChosenName) {
    // Umlauts come through in code page 437; a character it lacks shows as "?",
    // and the chosen name still finds the file.
    struct Case { const char* onDisk; std::string chosen; };
    const Case cases[] = {
        {"prüf.ttx", "C:\\PR\x81" "F.TTX"},
        {"日本.ttx", "C:\\??.TTX"},
        {"Mixed.Ttx", "C:\\MIXED.TTX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        TestDirectory other;
        initTestSession(session, other.path);
        writeFileBytes(other.path / c.onDisk, "data");
        keys("A");
        run(filerModeText);
        ASSERT_TRUE(session.shell.textFileChosen);
        EXPECT_EQ(session.shell.textFileName, c.chosen);
        DosFile opened;
        ASSERT_TRUE(openDosFileRead(session.files, session.shell.textFileName, opened));
        EXPECT_EQ(dosFileSize(opened), 4);
        EXPECT_TRUE(closeDosFile(opened));
    }
}

TEST_F(FilerTest, ADirectoryThatIsNotWritableIsStillListedAndEntered) {
    file("locked/inside.ttx");
    fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    keys("0A");
    run(filerModeText);
    fs::permissions(dir.path / "locked", fs::perms::owner_all);
    EXPECT_EQ(session.shell.textFileName, "C:\\LOCKED\\INSIDE.TTX");
}

TEST_F(FilerTest, ADirectoryThatCannotBeListedIsNotEntered) {
    // Inside it neither its files nor its ".." could be shown: the drive would be
    // stranded there.
    file("locked/inside.ttx");
    auto enterLocked = [&] {
        fs::permissions(dir.path / "locked", fs::perms::owner_exec);
        keys("0");
        run(filerModeText);
        fs::permissions(dir.path / "locked", fs::perms::owner_all);
        return current() == "C:\\" && session.console.screen.bellCount == 1;
    };
    EXPECT_TRUE(asOrdinaryUser(dir.path, enterLocked));  // root lists every directory
}

TEST_F(FilerTest, AVanishedCurrentDirectoryGivesWayToItsNearestAncestor) {
    file("keep/gone/deep/x.ttx");
    file("keep/y.ttx");
    ASSERT_TRUE(changeDirectory(session.files, "C:\\KEEP\\GONE\\DEEP"));
    fs::remove_all(dir.path / "keep" / "gone");
    run(filerModeText);
    EXPECT_EQ(current(), "C:\\KEEP");
    EXPECT_EQ(text(3, 4, 9), "C:\\KEEP  ");
    EXPECT_EQ(text(3, 10, 20), "<A>    y.ttx        ");
    EXPECT_EQ(session.console.screen.bellCount, 1);
}

TEST_F(FilerTest, TheMenuShowsTheFileChosenInTheFiler) {
    file("prog.ttx");
    file("prog.tcd");
    keys("fb");  // F lists *.*: prog.tcd is A, prog.ttx is B
    keys("fa");
    keys("q");
    runMenuLoop(session);
    EXPECT_EQ(text(2, 4, 20), "[Text : C:\\PROG.TTX]");
    EXPECT_EQ(text(2, 5, 20), "[Code : C:\\PROG.TCD]");
}

TEST_F(FilerTest, OfTwoNamesThatDifferInCaseTheOneChosenIsUsed) {
    // Listed in order: DUP.TTX is A, dup.ttx is B; prog.ttx has no twin.
    file("DUP.TTX", "UPPER\r\n");
    file("dup.ttx", "lower\r\n");
    file("prog.ttx");
    struct Case { const char* keys; const char* name; } cases[] = {
        {"b", "C:\\dup.ttx"},
        {"a", "C:\\DUP.TTX"},
        {"c", "C:\\PROG.TTX"},
        {"\rdup.ttx\r", "dup.ttx"},
        {"\rDup.ttx\r", "DUP.TTX"},  // no exact match: the case-insensitive one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        keys(c.keys);
        run(filerModeText);
        EXPECT_EQ(session.shell.textFileName, c.name);
    }
    keys("fbq");  // the status line shows the file really used
    runMenuLoop(session);
    EXPECT_EQ(text(2, 4, 20), "[Text : C:\\dup.ttx] ");
    DosFile opened;
    ASSERT_TRUE(openDosFileRead(session.files, session.shell.textFileName, opened));
    EXPECT_EQ(readDosByte(opened), 'l');
    EXPECT_TRUE(closeDosFile(opened));
}

// Linux names can be far longer than the columns of the filer's lists; a long
// name must stay inside its column and leave the frame lines standing.
TEST_F(FilerTest, LongNamesStayInsideTheirColumns) {
    const std::string longName(30, 'L');
    for (char letter = 'A'; letter <= 'N'; ++letter)  // 14 files: the 14th stands in the right column
        writeFileBytes(dir.path / (std::string(1, letter) + longName + ".TTX"), "x");
    fs::create_directories(dir.path / ("VERZEICHNIS" + longName));
    selectFile(session, "Welche Datei auswählen ?"_cp, 1);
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

// Blanks typed before or after a name are no part of it: " prog.ttx " names
// PROG.TTX, which exists, and not a file " PROG.TTX " that the editor would
// open empty and create beside it.
TEST_F(FilerTest, BlanksAroundATypedNameAreDropped) {
    writeFileBytes(dir.path / "PROG.TTX", "x\r\n");
    pushKeys(session.console, "\r  prog.ttx \r");
    selectFile(session, "Welche Datei auswählen ?"_cp, 0);
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(session.shell.textFileName, "PROG.TTX");
}
