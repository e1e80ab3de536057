// The source text file format as loaded and saved, byte for byte, and saves
// that fail without harming the file on disk.
#include "editor_fixture.h"

#include "editor/editor.h"
#include "platform/arena.h"

namespace {

struct TextFiles : EditorTest {
    // Loads the bytes, saves at once with ^K S, and returns the saved file.
    std::string loadAndSave(const std::string& bytes) {
        open(bytes);
        keys(ctrlKey('K') + "S");
        EXPECT_TRUE(run->done);
        return fileBytes();
    }
};

TEST_F(TextFiles, LoadingSplitsAndEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    std::string digits300;
    for (int i = 0; i < 300; ++i) digits300 += static_cast<char>('0' + i % 10);
    const Case cases[] = {
        {"empty file", "", {""}},
        {"only Ctrl-Z", "\x1A" "AB\r\n", {""}},
        {"no line end at the end", "A\r\nB", {"A", "B"}},
        {"line end at the end", "A\r\nB\r\n", {"A", "B"}},
        {"empty last line", "A\r\n\r\n", {"A", ""}},
        {"CR alone", "A\rB\r", {"A", "B"}},
        {"Ctrl-Z ends the text", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}},
        {"80 characters", std::string(80, 'x') + "\r\n", {std::string(79, 'x'), "x"}},
        {"300 characters",
         digits300 + "\r\nNEXT\r\n",
         {digits300.substr(0, 79), digits300.substr(79, 79), digits300.substr(158, 79), digits300.substr(237, 18),
          "NEXT"}},
        {"tabs and control codes stay", "\tA\x01\r\n", {"\tA\x01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.bytes);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(bufferConsistent(*run));
    }
}

// Sources written on Linux end their lines with LF alone, as the assembler
// accepts them; the editor must read the same lines and save them all (as CR LF).
TEST_F(TextFiles, LineFeedOnlyFilesKeepTheirLines) {
    std::string bytes, saved;
    for (int i = 0; i < 100; ++i) {
        bytes += "LINE" + std::to_string(i) + "\n";
        saved += "LINE" + std::to_string(i) + "\r\n";
    }
    open(bytes);
    EXPECT_EQ(static_cast<int>(lines().size()), 100);
    EXPECT_EQ(loadAndSave(bytes), saved);
    EXPECT_EQ(loadAndSave("A\n\rB\r\n\nC"), "A\r\n\r\nB\r\n\r\nC\r\n");  // LF CR: two line ends
}

TEST_F(TextFiles, SavingWritesCrLfAndDropsTrailingSpaces) {
    const std::string clean = "* PROGRAM\r\n\tORG $2000\r\nSTART LDAA #$10\r\n\r\n  END\r\n";
    EXPECT_EQ(loadAndSave(clean), clean);
    EXPECT_EQ(loadAndSave("A\r\nB"), "A\r\nB\r\n");
    EXPECT_EQ(loadAndSave("A\r\nB\x1A" "JUNK"), "A\r\nB\r\n");
    EXPECT_EQ(loadAndSave("A   \r\n      \r\nB \t \r\n"), "A\r\n\r\nB \t\r\n");
    EXPECT_EQ(loadAndSave(""), "\r\n");
    EXPECT_EQ(loadAndSave(std::string(80, 'x') + "\r\n"), std::string(79, 'x') + "\r\nx\r\n");
    EXPECT_EQ(row(1), "Speichere C:\\PROG.TTX");
}

TEST_F(TextFiles, MissingFileStartsEmptyAndSavingCreatesIt) {
    openExisting();
    EXPECT_EQ(lines(), std::vector<std::string>{""});
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    keys("NEU" + ctrlKey('K') + "S");
    EXPECT_EQ(fileBytes(), "NEU\r\n");
}

TEST_F(TextFiles, FailedSaveKeepsTheOldFileAndTheText) {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "ORIGINAL LINE " + std::to_string(i) + "\r\n";
    open(old);
    keys("CHANGED ");
    session->files.failWritesAfterBytes = 100;  // the disk fills up during the save
    keys(ctrlKey('K') + "S");
    EXPECT_FALSE(run->done);
    EXPECT_EQ(fileBytes(), old);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    EXPECT_EQ(lines()[0], "CHANGED ORIGINAL LINE 0");
    EXPECT_TRUE(bufferConsistent(*run));
    int entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path)) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);  // no temporary file is left behind
    session->files.failWritesAfterBytes = -1;
    keys(ctrlKey('K') + "S");
    EXPECT_TRUE(run->done);
    EXPECT_EQ(fileBytes().substr(0, 25), "CHANGED ORIGINAL LINE 0\r\n");
}

TEST_F(TextFiles, SaveFailureMessageWhenTheFileCannotBeCreated) {
    open("A\r\n");
    session->shell.textFileName = "C:\\NODIR\\PROG.TTX";
    run->fileName = session->shell.textFileName;
    queue(ctrlKey('K') + "S");
    editorStep(*run);
    EXPECT_FALSE(run->done);
    EXPECT_EQ(session->clock.simulatedMicroseconds, 1000000u);
    EXPECT_TRUE(bufferConsistent(*run));
}

TEST_F(TextFiles, TextsTooLargeForMemoryAreNotOpened) {
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "A LINE OF SOME LENGTH " + std::to_string(i) + "\r\n";
    writeFileBytes(dir.path / "PROG.TTX", big);
    session->shell.textFileName = "C:\\PROG.TTX";
    session->shell.textFileChosen = true;
    session->arena.limitBytes = 20000;
    pushKeys(console(), ctrlKey('K') + "S");  // would save a truncated text
    runEditor(*session);
    EXPECT_EQ(fileBytes(), big);
    EXPECT_EQ(session->panel.lines[1], "          Zu wenig Speicher: Textdatei nicht geladen");
}

}  // namespace
