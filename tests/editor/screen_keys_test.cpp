// The editor screen, the key reader with its scan-code table, and the loop.
#include "editor_fixture.h"

#include "editor/editor.h"
#include "platform/cp437.h"

namespace {

using EditorScreen = EditorTest;

TEST_F(EditorScreen, StatusRowPositionAndMode) {
    openLines({"LINE ONE", "LINE TWO"});
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    EXPECT_EQ(cellAt(console().screen, 1, 1).intensity, Intensity::Normal);
    EXPECT_EQ(row(2), "LINE ONE");
    EXPECT_EQ(cellAt(console().screen, 1, 2).intensity, Intensity::High);
    keys(ctrlKey('X') + ctrlKey('D') + ctrlKey('D'));
    drawPosition(*run);
    EXPECT_EQ(screenRowText(console().screen, 1).substr(59, 9), "   3    2");
    scanKey(scan::insert);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Overwrite");
    keys(ctrlKey('V'));
    EXPECT_TRUE(run->insertMode);
    EXPECT_TRUE(bufferConsistent(*run));
}

// Column and line number stay apart however large either grows; up to 9999
// lines the layout of columns 60 to 68 is unchanged.
TEST_F(EditorScreen, PositionDisplayKeepsColumnAndLineApart) {
    struct Case {
        int column, line;
        const char* shown;  // from column 60 to the end of the row
    };
    const Case cases[] = {
        {3, 2, "   3    2"},          {79, 9999, "  79 9999"},
        {1, 10000, "   1 10000"},     {1, 200000, "   1 200000"},
        {158, 12345, " 158 12345"},   {158, 2, " 158    2"},
        {1, 2147483647, "   1 2147483647"},
    };
    openLines({"LINE"});
    for (const Case& c : cases) {
        buffer().column = c.column;
        buffer().lineNo = c.line;
        drawPosition(*run);
        std::string shown = row(1).substr(59);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(EditorScreen, AbandonAsksAndOnlyJEnds) {
    openLines({"KEEP"});
    keys("X");
    queueScan(scan::f10);
    keys("n");
    EXPECT_FALSE(run->done);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    queueScan(scan::f10);
    scanKey(scan::f2);  // an extended key is no answer either
    EXPECT_FALSE(run->done);
    queueScan(scan::f10);
    keys("j");
    EXPECT_TRUE(run->done);
    EXPECT_EQ(row(1), "C:\\PROG.TTX nicht gespeichert");
    EXPECT_EQ(fileBytes(), "KEEP\r\n");
    open("KEEP\r\n");
    keys(ctrlKey('K') + "d" + "J");
    EXPECT_TRUE(run->done);
}

TEST_F(EditorScreen, SecondKeysOfTheCommandTables) {
    openLines({"A", "B", "C"});
    // ^K then F2: F2 reads as ^K, which marks the block end.
    queue(ctrlKey('X') + ctrlKey('K'));
    scanKey(scan::f2);
    EXPECT_EQ(buffer().blockEnd, 2);
    EXPECT_FALSE(run->done);
    // ^Q then Home: Home reads as ^Q, which is no ^Q command.
    queue(ctrlKey('D') + ctrlKey('Q'));
    scanKey(scan::home);
    EXPECT_EQ(buffer().column, 2);
    // ^K then Left: the arrow reads as ^S, and the text is saved.
    queue("Z" + ctrlKey('K'));
    scanKey(scan::left);
    EXPECT_TRUE(run->done);
    EXPECT_EQ(fileBytes(), "A\r\nBZ\r\nC\r\n");
    // Lower-case s saves like S and ^S.
    open("A\r\n");
    keys("Q" + ctrlKey('K') + "s");
    EXPECT_TRUE(run->done);
    EXPECT_EQ(fileBytes(), "QA\r\n");
}

TEST_F(EditorScreen, FunctionAndCursorKeysMapToCommands) {
    openLines({"ONE TWO", "THREE"});
    scanKey(scan::end);
    EXPECT_EQ(buffer().column, 8);
    scanKey(scan::home);
    EXPECT_EQ(buffer().column, 1);
    scanKey(scan::ctrlRight);
    EXPECT_EQ(buffer().column, 5);
    scanKey(scan::ctrlLeft);
    EXPECT_EQ(buffer().column, 1);
    scanKey(scan::right);
    scanKey(scan::del);
    EXPECT_EQ(lines()[0], "OE TWO");
    scanKey(scan::down);
    EXPECT_EQ(buffer().lineNo, 2);
    scanKey(scan::up);
    EXPECT_EQ(buffer().lineNo, 1);
    scanKey(scan::ctrlPageDown);
    EXPECT_EQ(buffer().lineNo, 2);
    scanKey(scan::ctrlPageUp);
    EXPECT_EQ(buffer().lineNo, 1);
    scanKey(scan::f7);
    keys(ctrlKey('X'));
    scanKey(scan::f8);
    EXPECT_TRUE(buffer().blockShown);
    // Keys outside the table do nothing: F1 types no semicolon, Alt-P deletes no line.
    scanKey(scan::f1);
    scanKey(25);
    EXPECT_EQ(lines(), (std::vector<std::string>{"OE TWO", "THREE"}));
    // Ctrl-Backspace acts as Backspace.
    keys(ctrlKey('Q') + "D" + "\x7F");
    EXPECT_EQ(lines()[1], "THRE");
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(EditorScreen, PrefixShownWhileTheSecondKeyIsAwaited) {
    openLines({"A"});
    keys(ctrlKey('K'));  // the queue runs dry: the second key reads as Esc, no command
    EXPECT_EQ(screenRowText(console().screen, 1).substr(77, 2), "^K");
    keys(ctrlKey('Q'));
    EXPECT_EQ(screenRowText(console().screen, 1).substr(77, 2), "^Q");
    EXPECT_EQ(lines(), std::vector<std::string>{"A"});
}

TEST_F(EditorScreen, StartsOnTheLineOfAnAssemblyError) {
    openLines(numberedLines(25), 40);
    EXPECT_EQ(buffer().lineNo, 25);
    EXPECT_EQ(buffer().column, 1);
    EXPECT_FALSE(buffer().blockShown);
    EXPECT_EQ(session->shell.editorStartLine, 1);
    EXPECT_TRUE(bufferConsistent(*run));
    openLines(numberedLines(5), 0);  // a line number below 1 stops on the first line
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_TRUE(bufferConsistent(*run));
    openLines(numberedLines(100), 60);
    EXPECT_EQ(buffer().lineNo, 60);
    EXPECT_EQ(lineText(*buffer().current), "L60");
    EXPECT_EQ(row(buffer().screenRow), "L60");
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(EditorScreen, ShownBlockInNormalIntensityAndControlCodesAsGlyphs) {
    open("A\tB\r\nX\fY\r\nPLAIN\r\n");
    EXPECT_EQ(lines()[1], "X\fY");
    EXPECT_EQ(row(3), "X\fY");  // the form feed stands as its glyph, the row is intact
    EXPECT_EQ(row(2), "A\tB");
    keys(ctrlKey('K') + "B" + ctrlKey('X') + ctrlKey('K') + "K");
    EXPECT_EQ(cellAt(console().screen, 1, 2).intensity, Intensity::Normal);
    EXPECT_EQ(cellAt(console().screen, 1, 3).intensity, Intensity::Normal);
    EXPECT_EQ(cellAt(console().screen, 1, 4).intensity, Intensity::High);
    EXPECT_TRUE(bufferConsistent(*run));
    keys("Z");  // typed into a line of the block: still normal
    EXPECT_EQ(cellAt(console().screen, 1, 3).intensity, Intensity::Normal);
    EXPECT_TRUE(bufferConsistent(*run));
}

// At the end of input nobody is left to save or leave the text: the editor
// returns with the file as it was.
TEST_F(EditorScreen, RunEditorReturnsAtTheEndOfInput) {
    writeFileBytes(dir.path / "PROG.TTX", "OLD\r\n");
    session->shell.textFileName = "C:\\PROG.TTX";
    session->shell.textFileChosen = true;
    pushKeys(console(), "NEW ");
    runEditor(*session);
    EXPECT_EQ(fileBytes(), "OLD\r\n");
    EXPECT_TRUE(console().inputEnded);
}

TEST_F(EditorScreen, RunEditorFromTheMenuSavesAndEnds) {
    writeFileBytes(dir.path / "PROG.TTX", "OLD\r\n");
    session->shell.textFileName = "C:\\PROG.TTX";
    session->shell.textFileChosen = true;
    pushKeys(console(), "NEW ");
    pushScanKey(console(), scan::f2);
    runEditor(*session);
    EXPECT_EQ(fileBytes(), "NEW OLD\r\n");
    EXPECT_EQ(row(1), "Speichere C:\\PROG.TTX");
    EXPECT_TRUE(console().pendingKeys.empty());
}

}  // namespace
