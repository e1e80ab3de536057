// Block commands: marking, copy, move, delete, print, write and read, and
// blocks whose numbers reach beyond the last line.
#include "editor_fixture.h"

#include <sys/stat.h>

#include "platform/arena.h"

namespace {

struct Blocks : EditorTest {
    void markBlock(int begin, int end) {
        moveTo(begin, 1);
        keys(ctrlKey('K') + "B");
        moveTo(end, 1);
        keys(ctrlKey('K') + "K");
    }
    void expectBlock(int begin, int end, bool shown) {
        EXPECT_EQ(buffer().blockBegin, begin);
        EXPECT_EQ(buffer().blockEnd, end);
        EXPECT_EQ(buffer().blockShown, shown);
    }
};

std::vector<std::string> withLines(std::vector<std::string> lines, int at, std::vector<std::string> inserted) {
    lines.insert(lines.begin() + (at - 1), inserted.begin(), inserted.end());
    return lines;
}

TEST_F(Blocks, MarkingAndShowing) {
    openLines(numberedLines(10));
    moveTo(5, 1);
    keys(ctrlKey('K') + "B");
    expectBlock(5, 0, false);
    moveTo(8, 1);
    keys(ctrlKey('K') + "K");
    expectBlock(5, 8, true);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('K') + "H");
    expectBlock(5, 8, false);
    keys(ctrlKey('K') + "H");
    expectBlock(5, 8, true);
    moveTo(3, 1);
    keys(ctrlKey('K') + "K");  // the end before the begin: hidden
    expectBlock(5, 3, false);
    keys(ctrlKey('K') + "H");
    EXPECT_FALSE(buffer().blockShown);
    openLines(numberedLines(3));
    keys(ctrlKey('K') + "H");  // nothing marked
    EXPECT_FALSE(buffer().blockShown);
}

TEST_F(Blocks, CopyBeforeTheCursorLine) {
    const auto text = numberedLines(20);
    openLines(text);
    markBlock(2, 4);
    moveTo(10, 3);
    keys(ctrlKey('K') + "C");
    EXPECT_EQ(lines(), withLines(text, 10, {"L2", "L3", "L4"}));
    EXPECT_EQ(buffer().lineNo, 10);
    EXPECT_EQ(lineText(*buffer().current), "L2");
    EXPECT_EQ(buffer().column, 3);
    expectBlock(2, 4, true);
    EXPECT_TRUE(bufferConsistent(*run));

    openLines(text);
    markBlock(10, 12);
    moveTo(2, 1);
    keys(ctrlKey('K') + "C");
    EXPECT_EQ(lines(), withLines(text, 2, {"L10", "L11", "L12"}));
    EXPECT_EQ(buffer().lineNo, 2);
    expectBlock(13, 15, true);
    EXPECT_TRUE(bufferConsistent(*run));

    // Inside the block: nothing.
    moveTo(14, 1);
    keys(ctrlKey('K') + "C" + ctrlKey('K') + "V");
    EXPECT_EQ(lines(), withLines(text, 2, {"L10", "L11", "L12"}));
}

TEST_F(Blocks, MoveBeforeTheCursorLine) {
    const auto text = numberedLines(20);
    openLines(text);
    markBlock(2, 4);
    moveTo(10, 1);
    keys(ctrlKey('K') + "V");
    std::vector<std::string> expected = {"L1", "L5", "L6", "L7", "L8", "L9", "L2", "L3", "L4", "L10"};
    for (int i = 11; i <= 20; ++i) expected.push_back("L" + std::to_string(i));
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(buffer().lineNo, 7);
    EXPECT_EQ(lineText(*buffer().current), "L2");
    expectBlock(7, 9, true);
    EXPECT_TRUE(bufferConsistent(*run));

    openLines(text);
    markBlock(10, 12);
    moveTo(2, 1);
    keys(ctrlKey('K') + "V");
    expected = {"L1", "L10", "L11", "L12"};
    for (int i = 2; i <= 20; ++i)
        if (i < 10 || i > 12) expected.push_back("L" + std::to_string(i));
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(buffer().lineNo, 2);
    expectBlock(2, 4, true);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Blocks, MoveKeepsTheViewInStep) {
    // The block holds the top screen line; the cursor is below it.
    const auto text = numberedLines(80);
    openLines(text);
    markBlock(30, 40);
    moveTo(50, 1);
    keys(ctrlKey('Q') + "E");  // row 3: the top line is 48
    keys(ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E') +
         ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E') + ctrlKey('E'));  // top 36, cursor 37
    moveTo(1, 1);
    for (int i = 0; i < 40; ++i) keys(ctrlKey('X'));  // line 41 on row 24: top 18
    keys(ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') +
         ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z') +
         ctrlKey('Z') + ctrlKey('Z') + ctrlKey('Z'));  // top 35, cursor further down
    ASSERT_GE(buffer().lineNo, 41);
    keys(ctrlKey('K') + "V");
    EXPECT_TRUE(bufferConsistent(*run));
    EXPECT_EQ(lineText(*buffer().current), "L30");
    // The block lay between the top and the cursor.
    openLines(text);
    markBlock(5, 7);
    moveTo(12, 1);
    keys(ctrlKey('K') + "V");
    EXPECT_EQ(buffer().screenRow, 10);
    EXPECT_TRUE(bufferConsistent(*run));
    // The cursor line was the top line.
    openLines(text);
    markBlock(50, 52);
    moveTo(1, 1);
    keys(ctrlKey('C') + ctrlKey('C'));
    for (int i = 0; i < 22; ++i) keys(ctrlKey('E'));  // back to row 2 with a top below the first line
    keys(ctrlKey('K') + "V");
    EXPECT_EQ(buffer().screenRow, 2);
    EXPECT_EQ(lineText(*buffer().top), "L50");
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Blocks, JoiningLinesShiftsTheBlock) {
    openLines(numberedLines(12));
    markBlock(5, 9);
    moveTo(3, 1);
    keys(ctrlKey('Q') + "D" + ctrlKey('T'));  // ^T joins line 4 into line 3
    EXPECT_EQ(lines()[2], "L3L4");
    expectBlock(4, 8, true);  // still lines L5..L9
    moveTo(5, 1);
    keys("\b");  // Backspace joins line 5 (L6) into line 4 (L5)
    expectBlock(4, 7, true);
    moveTo(4, 1);
    keys(ctrlKey('Y'));
    expectBlock(4, 6, true);
    EXPECT_EQ(lineText(*lineAt(buffer(), 4)), "L7");
    EXPECT_TRUE(bufferConsistent(*run));
}

// Removing or joining away the block's last line shortens the block; the line
// after it, never marked, must not become part of it (and go with ^K Y).
TEST_F(Blocks, RemovingTheLastBlockLineLeavesTheNextLineUnmarked) {
    struct Case {
        const char* what;
        int begin, end;      // marked before
        int line, column;    // where the keys are typed
        std::string keys;
        std::vector<std::string> afterDelete;  // the text after ^K Y
    };
    const Case cases[] = {
        {"^Y on the last block line", 2, 3, 3, 1, ctrlKey('Y'), {"L1", "L4", "L5", "L6"}},
        {"^T joins the last block line up", 2, 3, 2, 3, ctrlKey('T'), {"L1", "L4", "L5", "L6"}},
        {"Backspace joins the last block line up", 2, 3, 3, 1, "\b", {"L1", "L4", "L5", "L6"}},
        {"^Y on a block of one line", 3, 3, 3, 1, ctrlKey('Y'), {"L1", "L2", "L4", "L5", "L6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openLines(numberedLines(6));
        markBlock(c.begin, c.end);
        moveTo(c.line, c.column);
        keys(c.keys);
        EXPECT_TRUE(bufferConsistent(*run));
        keys(ctrlKey('K') + "Y");
        EXPECT_EQ(lines(), c.afterDelete);
        EXPECT_TRUE(bufferConsistent(*run));
    }
    // A block emptied by removing its only line is no block: nothing shows,
    // and nothing is deleted.
    openLines(numberedLines(6));
    markBlock(3, 3);
    keys(ctrlKey('Y'));
    expectBlock(0, 0, false);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Blocks, Delete) {
    openLines(numberedLines(3));
    markBlock(1, 3);
    keys(ctrlKey('K') + "Y");
    EXPECT_EQ(lines(), std::vector<std::string>{""});
    expectBlock(0, 0, false);
    EXPECT_TRUE(bufferConsistent(*run));

    const auto text = numberedLines(10);
    openLines(text);
    markBlock(1, 3);
    moveTo(6, 4);
    keys(ctrlKey('K') + "Y");
    EXPECT_EQ(lines().size(), 7u);
    EXPECT_EQ(lines()[0], "L4");
    EXPECT_EQ(buffer().lineNo, 1);
    EXPECT_EQ(buffer().column, 4);
    EXPECT_TRUE(bufferConsistent(*run));

    openLines(text);
    markBlock(5, 7);
    moveTo(6, 3);  // the cursor line goes with the block
    keys(ctrlKey('K') + "Y");
    EXPECT_EQ(lines(), (std::vector<std::string>{"L1", "L2", "L3", "L4", "L8", "L9", "L10"}));
    EXPECT_EQ(buffer().lineNo, 4);
    EXPECT_EQ(buffer().column, 1);
    EXPECT_TRUE(bufferConsistent(*run));

    openLines(text);
    markBlock(8, 10);
    keys(ctrlKey('K') + "Y");  // the block ended the text
    EXPECT_EQ(lines().back(), "L7");
    EXPECT_EQ(buffer().lineNo, 7);
    EXPECT_TRUE(bufferConsistent(*run));
    keys(ctrlKey('K') + "Y");  // no block any more
    EXPECT_EQ(lines().size(), 7u);
}

TEST_F(Blocks, BlockReachingBeyondTheLastLine) {
    const auto text = numberedLines(10);
    auto shorten = [&] {
        openLines(text);
        markBlock(8, 10);
        moveTo(10, 1);
        keys("\b");  // joins line 10 into line 9: the block shrinks to 8..9, within the text
        ASSERT_EQ(buffer().lineCount, 9);
        ASSERT_EQ(buffer().blockEnd, 9);
    };
    shorten();
    moveTo(2, 1);
    keys(ctrlKey('K') + "C");
    EXPECT_EQ(lines(), withLines({"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9L10"}, 2, {"L8", "L9L10"}));
    expectBlock(10, 11, true);
    EXPECT_TRUE(bufferConsistent(*run));

    shorten();
    moveTo(1, 1);
    keys(ctrlKey('K') + "V");
    EXPECT_EQ(lines()[0], "L8");
    EXPECT_EQ(lines()[1], "L9L10");
    EXPECT_EQ(lines().size(), 9u);
    EXPECT_TRUE(bufferConsistent(*run));

    shorten();
    keys(ctrlKey('K') + "P");
    EXPECT_EQ(readFileBytes(dir.path / "LPT1.TXT"), "L8\r\nL9L10\r\n");
    queue(ctrlKey('K') + "W");
    keys("PART\r");
    EXPECT_EQ(fileBytes("PART.TTX"), "L8\r\nL9L10\r\n");
    keys(ctrlKey('K') + "Y");
    EXPECT_EQ(lines().size(), 7u);
    EXPECT_TRUE(bufferConsistent(*run));

    // The block's only line joined away at the end of the text: no block is left.
    openLines(text);
    markBlock(10, 10);
    moveTo(10, 1);
    keys("\b");
    expectBlock(0, 0, false);
    keys(ctrlKey('K') + "C" + ctrlKey('K') + "V" + ctrlKey('K') + "P" + ctrlKey('K') + "Y");
    EXPECT_EQ(lines().size(), 9u);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(Blocks, PrintWriteAndRead) {
    openLines({"FIRST", "  TAB\tAND SPACES   ", "\x07" "BELL BYTE", "LAST"});
    markBlock(2, 3);
    keys(ctrlKey('K') + "P");
    EXPECT_EQ(readFileBytes(dir.path / "LPT1.TXT"), "  TAB\tAND SPACES   \r\n\x07" "BELL BYTE\r\n");
    queue(ctrlKey('K') + "W");
    keys("block\r");  // no dot: .TTX is added; kept exactly, trailing spaces too
    EXPECT_EQ(fileBytes("BLOCK.TTX"), "  TAB\tAND SPACES   \r\n\x07" "BELL BYTE\r\n");
    queue(ctrlKey('K') + "W");
    keys("OUT.ASM\r");
    EXPECT_EQ(fileBytes("OUT.ASM"), fileBytes("BLOCK.TTX"));
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");

    writeFileBytes(dir.path / "EMPTY.TTX", "");
    writeFileBytes(dir.path / "PART.TTX", "R1\r\n" + std::string(90, 'R') + "\r\n");
    moveTo(4, 1);
    queue(ctrlKey('K') + "R");
    keys("EMPTY\r");
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_FALSE(buffer().blockShown);
    queue(ctrlKey('K') + "R");
    keys("part\r");
    EXPECT_EQ(lines().size(), 6u);
    EXPECT_EQ(lines()[3], "R1");
    EXPECT_EQ(lines()[4], std::string(79, 'R'));  // cut, not split
    EXPECT_EQ(lines()[5], "LAST");
    EXPECT_EQ(buffer().lineNo, 4);
    expectBlock(4, 5, true);
    EXPECT_TRUE(bufferConsistent(*run));

    queue(ctrlKey('K') + "W");
    keys("\r");  // no name: nothing is written
    queue(ctrlKey('K') + "R");
    keys("\r");
    EXPECT_EQ(lines().size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / ".TTX"));
    queue(ctrlKey('K') + "R");
    keys("MISSING\r");
    EXPECT_EQ(lines().size(), 6u);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
}

TEST_F(Blocks, ReadingAFifoIsRefusedWithoutWaiting) {
    NoHang guard;
    openLines(numberedLines(3));
    ASSERT_EQ(mkfifo((dir.path / "PIPE.TTX").c_str(), 0644), 0);
    queue(ctrlKey('K') + "R");
    keys("PIPE\r");
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(session->clock.simulatedMicroseconds, 1000000u);  // "Kann Datei nicht lesen ..." for a second
}

TEST_F(Blocks, FailedBlockWritesKeepTheOldFileAndOutOfMemoryCopies) {
    openLines(numberedLines(30));
    writeFileBytes(dir.path / "OLD.TTX", "PRECIOUS\r\n");
    markBlock(1, 30);
    session->files.failWritesAfterBytes = 20;
    queue(ctrlKey('K') + "W");
    keys("OLD\r");
    EXPECT_EQ(fileBytes("OLD.TTX"), "PRECIOUS\r\n");
    session->files.failWritesAfterBytes = -1;

    markBlock(2, 20);
    moveTo(25, 1);
    session->arena.limitBytes = session->arena.usedBytes + 200;  // room for a few lines only
    int bellsBefore = bells();
    keys(ctrlKey('K') + "C");
    EXPECT_EQ(bells() - bellsBefore, 1);
    EXPECT_EQ(lines(), numberedLines(30));
    EXPECT_TRUE(bufferConsistent(*run));
}

}  // namespace

// Blanks typed around the file name of ^K W are no part of it.
TEST_F(Blocks, WriteDropsTheBlanksAroundItsFileName) {
    open("EINS\r\nZWEI\r\n");
    keys(ctrlKey('K') + "B" + ctrlKey('K') + "K" + ctrlKey('K') + "W" + " blk \r");
    EXPECT_EQ(readFileBytes(dir.path / "BLK.TTX"), "EINS\r\n");
    EXPECT_TRUE(bufferConsistent(*run));
}
