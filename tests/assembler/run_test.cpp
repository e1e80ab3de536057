// Whole runs as the Assem command makes them: the panel, the error report,
// the values handed back in the shell state, include files, the printed listing.
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "assembler/assembler.h"
#include "platform/safe_replace.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

struct RunTest : AssemblerTest {
    // Writes PROG.TTX and runs the Assem command on it.
    AssemblerOutcome assemble(std::string_view text) {
        writeFile("PROG.TTX", text);
        session->shell.textFileName = "C:\\PROG.TTX";
        session->shell.textFileChosen = true;
        return runAssembler(*session);
    }
    const std::array<std::string, 6>& panel() { return session->panel.lines; }
    std::string printed() { return fileText("LPT1.TXT"); }
};

TEST_F(RunTest, EmptySourceGivesAnEmptyCodeFile) {
    AssemblerOutcome outcome = assemble("");
    EXPECT_TRUE(outcome.codeWritten);
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 0 Bytes erzeugt");
    EXPECT_EQ(fileText("PROG.TCD").size(), 128u);
    EXPECT_TRUE(session->shell.codeFileChosen);
    EXPECT_EQ(session->shell.codeFileName, "C:\\PROG.TCD");
    // During the run the panel showed the file's name in line 3.
    EXPECT_EQ(screenRowText(session->console.screen, 13).substr(2, 32), "          Assembler: C:\\PROG.TTX");
}

TEST_F(RunTest, SuccessWritesTheCodeFileNextToTheSource) {
    AssemblerOutcome outcome = assemble(source({" ORG $E000", "START LDAA #1", " BRA START"}));
    EXPECT_TRUE(outcome.codeWritten);
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 4 Bytes erzeugt");
    std::string file = fileText("PROG.TCD");
    ASSERT_EQ(file.size(), 256u);
    EXPECT_EQ(hexBytes(file.substr(0, 4)), "00 E0 04 00");
    EXPECT_EQ(hexBytes(file.substr(128, 4)), "86 01 20 FC");
}

struct PanelCase {
    std::string_view name;
    std::string text;
    std::array<std::string, 6> panel;
    int editorStartLine;
};

TEST_F(RunTest, ErrorPanels) {
    const PanelCase cases[] = {
        {"operand missing at the line end", source({" LDAA"}),
         {"Fehler in Zeile : 1", "", "", " LDAA", "", "Operand fehlt"}, 1},
        {"comment taken as operand on line 7",
         source({"L1 NOP", "L2 NOP", "L3 NOP", "L4 NOP", "L5 NOP", "L6 NOP", " LDAA ; comment", " NOP"}),
         {"Fehler in Zeile : 7", "L4 NOP", "L5 NOP", "L6 NOP", " LDAA ;", "Operand nicht erlaubt"}, 7},
        {"only the first of two errors",
         source({" NOP", " LDAA 7,Z", " STAA #1"}),
         {"Fehler in Zeile : 2", "", "", " NOP", " LDAA 7,Z", "Indizierung falsch"}, 2},
        {"an unknown second word", source({"LABEL WHAT"}),
         {"Fehler in Zeile : 1", "", "", "LABEL WHAT", "", "unbekannte Anweisung"}, 1},
        {"a last line without a line end", " NOP\r\n JMP",
         {"Fehler in Zeile : 2", "", "", " NOP", " JMP", "Operand fehlt"}, 2},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        writeFile("PROG.TCD", "old");
        session->shell.codeFileChosen = true;
        AssemblerOutcome outcome = assemble(c.text);
        EXPECT_FALSE(outcome.codeWritten);
        EXPECT_EQ(panel(), c.panel);
        EXPECT_EQ(session->shell.editorStartLine, c.editorStartLine);
        EXPECT_FALSE(session->shell.codeFileChosen);
        EXPECT_EQ(fileText("PROG.TCD"), "old");
        EXPECT_EQ(outcome.place.line, c.editorStartLine);
    }
}

TEST_F(RunTest, ErrorInsideAnIncludeFile) {
    std::vector<std::string_view> lines(9, " NOP");
    std::string text;
    for (auto line : lines) text += std::string(line) + "\r\n";
    text += " INCL PART.TTX ; the part\r\n NOP\r\n";
    writeFile("PART.TTX", source({"P1 NOP", "P2 NOP", " LDAA #", " NOP"}));
    AssemblerOutcome outcome = assemble(text);
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(panel()[0], "Fehler in Zeile (Include): 3");
    EXPECT_EQ(panel()[5], "Operand fehlt");
    EXPECT_EQ(panel()[4], "");
    EXPECT_EQ(panel()[3], " LDAA #");
    EXPECT_EQ(panel()[2], "P2 NOP");
    EXPECT_EQ(session->shell.editorStartLine, 10);
    EXPECT_TRUE(outcome.includeError);
    EXPECT_EQ(outcome.place.file, "C:\\PART.TTX");
    EXPECT_EQ(outcome.place.line, 3);
}

TEST_F(RunTest, IncludeFilesAreReadInPlace) {
    writeFile("PART.TTX", source({"INNER LDAA #2", " DW AFTER"}));
    AssemblerOutcome outcome = assemble(source({" NOP", " INCL part.ttx ; comment", "AFTER BRA INNER"}));
    ASSERT_TRUE(outcome.codeWritten) << outcome.message;
    EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 8)), "01 86 02 00 05 20 FA 00");
    // A Ctrl-Z ends the include file; the main file goes on.
    writeFile("PART.TTX", " DB 1\r\n\x1A DB 2\r\n");
    outcome = assemble(source({" INCL PART.TTX", " DB 3"}));
    EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 2)), "01 03");
    // An INCL on the last line without a line end still brings in the file.
    outcome = assemble(" DB 3\r\n INCL PART.TTX");
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 2 Bytes erzeugt");
    // An include file whose last line has no line end: that line ends there,
    // the main file's next line is assembled as usual.
    writeFile("PART.TTX", " DB 1");
    outcome = assemble(source({" INCL PART.TTX", " DB 3"}));
    EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 2)), "01 03");
    writeFile("PART.TTX", " LDAA");
    outcome = assemble(source({" INCL PART.TTX", " DB 3"}));
    EXPECT_EQ(panel()[0], "Fehler in Zeile (Include): 1");
    EXPECT_EQ(panel()[5], "Operand fehlt");
    // END inside the include file ends the whole source.
    writeFile("PART.TTX", source({" DB 1", " END", " DB 2"}));
    outcome = assemble(source({" INCL PART.TTX", " DB 3"}));
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 1 Bytes erzeugt");
    // No INCL inside the include file.
    writeFile("PART.TTX", source({" INCL OTHER.TTX"}));
    outcome = assemble(source({" INCL PART.TTX"}));
    EXPECT_EQ(panel()[5], "geschachteltes INCL verboten");
    EXPECT_EQ(panel()[0], "Fehler in Zeile (Include): 1");
}

TEST_F(RunTest, FixupFailuresAndMissingFiles) {
    AssemblerOutcome outcome = assemble(source({" JMP FIRST", " JMP SECOND"}));
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(panel(), (std::array<std::string, 6>{"", "", "", "", "FIRST nicht deklariert", ""}));
    EXPECT_FALSE(session->shell.codeFileChosen);
    EXPECT_EQ(outcome.place.line, 1);
    EXPECT_EQ(fileText("PROG.TCD"), "");

    session->shell.textFileName = "C:\\NONE.TTX";
    session->shell.editorStartLine = 5;
    outcome = runAssembler(*session);
    EXPECT_FALSE(outcome.sourceOpened);
    EXPECT_EQ(panel()[4], "Datei C:\\NONE.TTX existiert nicht");
    EXPECT_EQ(session->shell.editorStartLine, 1);
    EXPECT_FALSE(session->shell.codeFileChosen);
}

TEST_F(RunTest, AFifoAsSourceOrIncludeIsRefusedWithoutWaiting) {
    NoHang guard;
    ASSERT_EQ(mkfifo((directory.path / "PIPE.TTX").c_str(), 0644), 0);
    session->shell.textFileName = "C:\\PIPE.TTX";
    AssemblerOutcome outcome = runAssembler(*session);
    EXPECT_FALSE(outcome.sourceOpened);
    EXPECT_EQ(panel()[4], "Datei C:\\PIPE.TTX existiert nicht");
    outcome = assemble(source({" NOP", " INCL PIPE.TTX"}));
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(outcome.message, "Includefile nicht gefunden");
}

TEST_F(RunTest, IncludeOfTwoNamesThatDifferInCaseTakesTheOneNamed) {
    writeFile("INC.TTX", source({" FCB 1"}));
    writeFile("inc.ttx", source({" FCB 2"}));
    AssemblerOutcome outcome = assemble(source({" ORG $E000", " INCL inc.ttx"}));
    ASSERT_TRUE(outcome.codeWritten) << panel()[4];
    EXPECT_EQ(static_cast<uint8_t>(fileText("PROG.TCD").at(128)), 2);
    outcome = assemble(source({" ORG $E000", " INCL INC.TTX"}));
    ASSERT_TRUE(outcome.codeWritten) << panel()[4];
    EXPECT_EQ(static_cast<uint8_t>(fileText("PROG.TCD").at(128)), 1);
}

TEST_F(RunTest, WrapWarning) {
    assemble(source({" ORG $FFFE", " NOP", " NOP", " NOP"}));
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 3 Bytes erzeugt");
    EXPECT_EQ(panel()[3], "Warnung: Überlauf $FFFF..$0000\a"_cp);
    assemble(source({" ORG $FFFE", " NOP", " NOP"}));
    EXPECT_EQ(panel()[3], "");
}

TEST_F(RunTest, WriteFailureIsReportedAndKeepsTheOldFile) {
    writeFile("PROG.TCD", "old");
    session->files.failWritesAfterBytes = 10;
    AssemblerOutcome outcome = assemble(source({" NOP"}));
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei nicht erzeugt");
    EXPECT_EQ(panel()[4], "Schreibfehler: C:\\PROG.TCD");
    EXPECT_FALSE(session->shell.codeFileChosen);
    EXPECT_EQ(fileText("PROG.TCD"), "old");
}

TEST_F(RunTest, LineNumbersOfLongSources) {
    std::string text;
    for (int i = 1; i < 40000; ++i) text += ";\r\n";
    text += " LDAA 7,Z\r\n";
    assemble(text);
    EXPECT_EQ(panel()[0], "Fehler in Zeile : 40000");
    EXPECT_EQ(session->shell.editorStartLine, 32767);  // as far as the editor counts
}

TEST_F(RunTest, LineLongerThanTheHistory) {
    std::string longLine = " DB " + std::string(700, '1');
    longLine += "+";
    AssemblerOutcome outcome = assemble(source({" NOP", longLine}));
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(panel()[0], "Fehler in Zeile : 2");
    EXPECT_EQ(panel()[5], "Operand nicht erlaubt");
    // Found at the line end: line 5 is empty. The ring holds no other line end:
    // one turn of it, cut to 75 characters, and no lines before.
    EXPECT_EQ(panel()[4], "");
    EXPECT_EQ(panel()[3], std::string(75, '1'));
    EXPECT_EQ(panel()[2], "");
}

TEST_F(RunTest, ListingColumns) {
    AssemblerOutcome outcome = assemble(source({
        " LISTP",
        "LBL BRSET 0,Y $01 * ; c",
        "TABLE DB 1,2,3,4,5,6,7 ; seven",
        "VAL EQU $1234",
        " LDAA LATER",
        " PAGE",
        " NOLIST",
        " NOP",
        " LISTP",
        "LATER NOP",
    }));
    ASSERT_TRUE(outcome.codeWritten) << outcome.message;
    std::string expected;
    auto line = [&](std::string text) { expected += text + "\r\n"; };
    line(std::string(32, ' ') + "LISTP" + std::string(11, ' '));
    line("0000: 18 1E 00 01 FB LBL        BRSET 0,Y $01 * ; c");
    line("0005: 01 02 03 04 05 ");
    line("000A: 06 07          TABLE      DB    1,2,3,4,5,6,7 ; seven");
    line("000C:          1234  VAL        EQU   $1234     ");
    line("000C: B6 xx xx                  LDAA  LATER     ");
    expected += "\f";
    line("000F:                           PAGE            ");
    line(std::string(32, ' ') + "LISTP" + std::string(11, ' '));
    line("0010: 01             LATER      NOP             ");
    line("0011: " + std::string(42, ' '));  // the end of the source
    line("");
    line("");
    line("Sprunglabel:");
    line("LATER     $0010   LBL       $0000   TABLE     $0005   VAL       $1234   ");
    line("");
    line("Variable:");
    EXPECT_EQ(printed(), expected);
}

TEST_F(RunTest, CommentsListedOrPassedOver) {
    // Listed: tabs and bytes from 128 up are comment text, the column holds 80
    // characters. Not listed: the same lines give the same code.
    const std::string longComment = "; tab\there, \x81\x94\xE1 and more " + std::string(70, 'x');
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        std::filesystem::remove(directory.path / "LPT1.TXT");
        AssemblerOutcome outcome = assemble(source({listed ? " LISTP" : " NOLIST", " NOP " + longComment,
                                                    "* \x81 whole line\tcomment", " NOP"}));
        ASSERT_TRUE(outcome.codeWritten) << outcome.message;
        EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 2)), "01 01");
        if (listed)
            EXPECT_NE(printed().find("0000: 01" + std::string(24, ' ') + "NOP" + std::string(13, ' ') +
                                     longComment.substr(0, 80) + "\r\n"),
                      std::string::npos)
                << printed();
        else
            EXPECT_EQ(printed(), "");
    }
    // A zero byte in a comment is refused, listed or not; a Ctrl-Z ends the source.
    for (std::string_view list : {" LISTP", " NOLIST"}) {
        AssemblerOutcome outcome = assemble(source({list, " NOP ; zero " + std::string(1, '\0') + " here", " NOP"}));
        EXPECT_EQ(outcome.message, "Zeichen 0 in der Quelldatei");
        outcome = assemble(source({list, " NOP ; end \x1A NOP", " NOP"}));
        EXPECT_EQ(outcome.byteCount, 1u);
    }
}

TEST_F(RunTest, ListedWordsKeepEveryByte) {
    // Words go two to a line, so that no byte falls beyond the code columns.
    AssemblerOutcome outcome = assemble(source({" LISTP", "W DW 1,2,3", " DW 1,2,3,4,5"}));
    ASSERT_TRUE(outcome.codeWritten) << outcome.message;
    std::string text = printed();
    std::size_t first = text.find("0000:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first, text.find("0010:") - first),
              "0000: 00 01 00 02 \r\n"
              "0004: 00 03          W          DW    1,2,3     \r\n"
              "0006: 00 01 00 02 \r\n"
              "000A: 00 03 00 04 \r\n"
              "000E: 00 05                     DW    1,2,3,4,5 \r\n");
}

TEST_F(RunTest, SymbolListOrder) {
    assemble(source({" LISTP", "X_ NOP", "B NOP", "XA NOP", "A2 NOP", "X@ NOP", "A10 NOP", "X1 NOP", "A1 NOP"}));
    std::string text = printed();
    std::size_t list = text.find("Sprunglabel:\r\n");
    ASSERT_NE(list, std::string::npos);
    EXPECT_EQ(text.substr(list),
              "Sprunglabel:\r\n"
              "A1        $0007   A10       $0005   A2        $0003   B         $0001   \r\n"
              "X1        $0006   X@        $0004   XA        $0002   X_        $0000   \r\n"
              "\r\nVariable:\r\n");

    closePrinter(session->printer);
    std::filesystem::remove(directory.path / "LPT1.TXT");
    assemble(source({" LISTP"}));
    text = printed();
    // With no labels: two empty lines, the heading, an empty line, "Variable:".
    EXPECT_EQ(text, std::string(32, ' ') + "LISTP" + std::string(11, ' ') + "\r\n" + "0000: " + std::string(42, ' ') +
                        "\r\n\r\n\r\nSprunglabel:\r\n\r\nVariable:\r\n");
}

TEST_F(RunTest, SpaceInTheCodeIsNotListed) {
    assemble(source({" LISTP", "GAP DS 3", " NOP"}));
    std::string expected = std::string(32, ' ') + "LISTP" + std::string(11, ' ') + "\r\n" + "0000: " +
                           std::string(15, ' ') + "GAP        DS    3         \r\n" + "0003: 01" +
                           std::string(24, ' ') + "NOP" + std::string(13, ' ') + "\r\n" + "0004: " +
                           std::string(42, ' ') + "\r\n";
    EXPECT_EQ(printed().substr(0, expected.size()), expected);
    EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 4)), "FF FF FF 01");
}

TEST_F(RunTest, MarkerStepsEveryFifthMainLineAlsoInsideTheIncludeFile) {
    writeFile("PART.TTX", source({" NOP", " NOP", " NOP"}));
    auto steps = [&](int inclLine) {
        std::string text;
        for (int i = 1; i < inclLine; ++i) text += " NOP\r\n";
        text += " INCL PART.TTX\r\n";
        uint8_t before = session->spinner.position;
        assemble(text);
        return (session->spinner.position - before + 128) % 128;
    };
    // INCL on line 9: the include file is read while the main counter is at 10.
    EXPECT_EQ(steps(9), 2 + 3);
    EXPECT_EQ(steps(10), 2);
}

TEST_F(RunTest, PrinterFailureIsReportedWithoutStoppingTheRun) {
    session->printer.defaultTarget = (directory.path / "no" / "such" / "LPT1.TXT").string();
    AssemblerOutcome outcome = assemble(source({" LISTP", " NOP"}));
    EXPECT_TRUE(outcome.codeWritten);
    EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 1 Bytes erzeugt");
    EXPECT_EQ(panel()[5], "Warnung: Drucker nicht bereit, Listing unvollständig"_cp);
}

TEST_F(RunTest, NothingIsPrintedWithTheListingOff) {
    assemble(source({" PAGE", "A NOP"}));
    EXPECT_EQ(printed(), "");
}

TEST_F(RunTest, EscStopsAListedRun) {
    pushKeys(session->console, "\x1b");
    AssemblerOutcome outcome = assemble(source({" LISTP", " NOP", " NOP"}));
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(panel()[5], "Abbruch mit Esc");
    EXPECT_EQ(panel()[0], "Fehler in Zeile : 1");
    EXPECT_EQ(fileText("PROG.TCD"), "");

    // Other keys are read and dropped; an error already reported stays.
    pushKeys(session->console, "x");
    pushScanKey(session->console, scan::f1);
    pushKeys(session->console, "\x1b");
    outcome = assemble(source({" LISTP", " NOP", " LDAA", " NOP"}));
    EXPECT_EQ(panel()[5], "Operand fehlt");
    EXPECT_TRUE(session->console.pendingKeys.empty());
}

}  // namespace

namespace {

// The column of every error is where the assembler stopped reading its line:
// the character read last, or one past the line's last character when the
// line end (or the end of the source) was read.
TEST_F(RunTest, ErrorsPointWhereTheAssemblerStoppedReading) {
    struct Case {
        std::string_view line;
        std::string_view message;
        int column;
    };
    const Case cases[] = {
        {" LDAA", "Operand fehlt", 6},
        {" LDAA   ", "Operand fehlt", 9},
        {" FCC 'abc", "Hochkomma fehlt", 10},
        {" LDAA #1+", "Operand nicht erlaubt", 10},
        {" LDAA 7,Z", "Indizierung falsch", 9},
        {" LDAA 7,Z ; comment", "Indizierung falsch", 9},
        {"\tNOP", "", 0},  // a tab makes the word a label: no error
        {"LABEL WHAT", "unbekannte Anweisung", 11},
        {" STAA #1", "Kein Imm-Modus erlaubt", 7},
        {" BRA *+200", "", 0},  // *+200: the +200 is comment
        {" LDAA 256,X", "Adresse zu gross", 11},
        {" DB 1/0", "Division durch 0 verboten", 8},
        {" INCL NOPE.TTX ; none", "Includefile nicht gefunden", 15},
        {" JMP FIRST", "FIRST nicht deklariert", 6},
        {" LDAA #LATER", "Adresse von LATER nicht DIR", 8},
        {"LATER NOP", "", 0},
    };
    std::string text = " NOP\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        // On line 2 of a source, after a line the direct path takes; through
        // the scanner alone too.
        for (bool direct : {true, false}) {
            std::string program = " NOP\r\n" + std::string(c.line) + "\r\n";
            if (c.message.starts_with("Adresse von")) program += "LATER EQU $1234\r\n";
            MemoryResult result = assembleMemory(program, direct);
            releaseArena(session->arena);
            if (c.message.empty()) {
                EXPECT_TRUE(result.noError) << result.errorMessage;
                continue;
            }
            EXPECT_EQ(result.errorMessage, c.message);
            EXPECT_EQ(result.errorLine, 2);
            EXPECT_EQ(result.errorColumn, c.column);
        }
    }
    // The last line without a line end: the end of the source is read there.
    MemoryResult result = assembleMemory(" NOP\r\n JMP");
    EXPECT_EQ(result.errorColumn, 5);
    // A line of Unix line ends and one longer than the history ring.
    result = assembleMemory(" NOP\n NOP\n LDAA #'\n");
    EXPECT_EQ(result.errorLine, 3);
    EXPECT_EQ(result.errorColumn, 9);
    result = assembleMemory(" NOP\r\n DB " + std::string(700, '1') + ",7,-\r\n");
    EXPECT_EQ(result.errorMessage, "Operand nicht erlaubt");
    EXPECT_EQ(result.errorColumn, 4 + 700 + 4);
}

TEST_F(RunTest, WarningsNameTheLineWhoseByteCrossedTheTop) {
    writeFile("PART.TTX", source({" NOP", " NOP", " DB 1,2"}));
    AssemblerOutcome outcome = assemble(source({" ORG $FFFD", " NOP", " INCL PART.TTX", " NOP"}));
    ASSERT_TRUE(outcome.codeWritten);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].place.file, "C:\\PART.TTX");
    EXPECT_EQ(outcome.warnings[0].place.line, 3);
    EXPECT_EQ(outcome.warnings[0].message, "Überlauf $FFFF..$0000"_cp);
    outcome = assemble(source({" ORG $FFFF", " NOP", " LDAA #1"}));
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].place.file, "C:\\PROG.TTX");
    EXPECT_EQ(outcome.warnings[0].place.line, 3);
}

// An INCL name is looked for in the current directory, then beside the
// source that holds the INCL, then in each include folder in turn.
TEST_F(RunTest, IncludeFilesBesideTheSourceAndInTheIncludeFolders) {
    std::filesystem::create_directories(directory.path / "SRC");
    std::filesystem::create_directories(directory.path / "LIB1");
    std::filesystem::create_directories(directory.path / "LIB2");
    writeFile("SRC/PROG.TTX", source({" INCL PART.TTX", " INCL LIB.TTX"}));
    writeFile("SRC/PART.TTX", source({" DB 1"}));
    writeFile("LIB2/LIB.TTX", source({" DB 3"}));
    writeFile("LIB2/PART.TTX", source({" DB 4"}));
    session->shell.textFileName = "C:\\SRC\\PROG.TTX";
    AssemblerOptions options;
    options.includeFolders = {"C:\\LIB1", "C:\\LIB2\\"};
    AssemblerOutcome outcome = runAssembler(*session, options);
    ASSERT_TRUE(outcome.codeWritten) << outcome.message;
    EXPECT_EQ(hexBytes(fileText("SRC/PROG.TCD").substr(128, 2)), "01 03");
    // The first folder that has it wins, the current directory first of all.
    writeFile("LIB1/LIB.TTX", source({" DB 2"}));
    writeFile("PART.TTX", source({" DB 5"}));
    outcome = runAssembler(*session, options);
    EXPECT_EQ(hexBytes(fileText("SRC/PROG.TCD").substr(128, 2)), "05 02");
    // Without the folders: the panel says what it always says, the outcome
    // names the file.
    outcome = runAssembler(*session);
    EXPECT_EQ(outcome.message, "Includefile nicht gefunden");
    EXPECT_EQ(outcome.missingFile, "LIB.TTX");
    EXPECT_EQ(panel()[5], "Includefile nicht gefunden");
    EXPECT_EQ(outcome.place.line, 2);
    // A name with a drive or from the root names one file only.
    writeFile("SRC/PROG.TTX", source({" INCL \\LIB.TTX"}));
    outcome = runAssembler(*session, options);
    EXPECT_EQ(outcome.message, "Includefile nicht gefunden");
}

TEST_F(RunTest, ListingFileOnAFullDiskSaysSo) {
    writeFile("LIST.TXT", "old listing");
    std::string text = " LISTP\r\n";
    for (int i = 0; i < 200; ++i) text += " NOP ; a comment for a long listing line\r\n";
    writeFile("PROG.TTX", text);
    session->shell.textFileName = "C:\\PROG.TTX";
    session->files.failWritesAfterBytes = 1000;
    AssemblerOptions options;
    options.listingPath = (directory.path / "LIST.TXT").string();
    AssemblerOutcome outcome = runAssembler(*session, options);
    EXPECT_EQ(outcome.listingError, ENOSPC);
    EXPECT_EQ(fileErrorText(outcome.listingError), "Datenträger voll"_cp);
    EXPECT_EQ(fileText("LIST.TXT"), "old listing");
    session->files.failWritesAfterBytes = -1;
    outcome = runAssembler(*session, options);
    EXPECT_EQ(outcome.listingError, 0);
    EXPECT_NE(fileText("LIST.TXT").find("Sprunglabel:"), std::string::npos);
}

}  // namespace
