// The source text file format as loaded and saved, byte for byte, and saves
// that fail without harming the file on disk.
#include "editor_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "editor/editor.h"
#include "platform/arena.h"
#include "tests/support/ordinary_user.h"

namespace {

struct TextFiles : EditorTest {
    // Loads the bytes, saves at once with ^K S, and returns the saved file.
    std::string loadAndSave(const std::string& bytes) {
        open(bytes);
        keys(ctrlKey('K') + "S");
        EXPECT_TRUE(run->done);
        return fileBytes();
    }
    // The whole Edit command on C:\PROG.TTX with these keys; false: the
    // editor refused to open the text.
    bool editCommand(std::string_view keys) {
        session->shell.textFileName = "C:\\PROG.TTX";
        session->shell.textFileChosen = true;
        pushKeys(console(), keys);
        run = std::make_unique<EditorRun>(*session);
        bool started = startEditorRun(*run);
        while (started && !run->done && !console().pendingKeys.empty()) editorStep(*run);
        finishEditorRun(*run);
        return started;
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
        {"300 characters, none dropped",
         digits300 + "\r\nNEXT\r\n",
         {digits300.substr(0, 79), digits300.substr(79, 79), digits300.substr(158, 79), digits300.substr(237, 63),
          "NEXT"}},
        {"158 characters", std::string(158, 'y') + "\r\n", {std::string(79, 'y'), std::string(79, 'y')}},
        {"tabs and control codes stay", "\tA\x01\r\n", {"\tA\x01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.bytes);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(bufferConsistent(*run));
    }
}

// The file is read in chunks of 16 KB: line ends, a CR LF split between two
// chunks, a Ctrl-Z and lines of any length must come out as from one piece.
TEST_F(TextFiles, LinesOfAnyLengthAcrossReadChunks) {
    constexpr std::size_t chunk = 16 * 1024;
    // A line as the editor holds it: pieces of 79 and the rest.
    auto pieces = [](const std::string& line) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (; line.size() - at >= 80; at += 79) out.push_back(line.substr(at, 79));
        out.push_back(line.substr(at));
        return out;
    };
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::string longLine;
    for (int i = 0; i < 100000; ++i) longLine += static_cast<char>('A' + i % 26);
    std::string shortLines;
    std::vector<std::string> shortLineList;
    for (int i = 0; shortLines.size() < 2 * chunk; ++i) {
        shortLineList.push_back("LINE " + std::to_string(i));
        shortLines += shortLineList.back() + "\n";
    }
    const std::string a(chunk - 1, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a line of 100000 characters", longLine + "\r\nEND\r\n", concat(pieces(longLine), {"END"})},
        {"CR last in a chunk, LF first in the next", a + "\r\nB\r\n", concat(pieces(a), {"B"})},
        {"CR last in a chunk, CR first in the next", a + "\r\rB", concat(pieces(a), {"", "B"})},
        {"a line across the chunk border", std::string(chunk - 3, 'c') + "\r\n" + "0123456789\r\n",
         concat(pieces(std::string(chunk - 3, 'c')), {"0123456789"})},
        {"Ctrl-Z in the second chunk", std::string(chunk + 100, 'z') + "\x1A" "REST\r\n",
         pieces(std::string(chunk + 100, 'z'))},
        {"LF-only lines over several chunks", shortLines, shortLineList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.bytes);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(bufferConsistent(*run, false));
    }
}

// A split long line is said once on row 1, for one second, over the text;
// saving keeps every character.
TEST_F(TextFiles, SplitLongLinesAreSaidOnceAndSavedWhole) {
    std::string digits300;
    for (int i = 0; i < 300; ++i) digits300 += static_cast<char>('0' + i % 10);
    open("SHORT\r\n" + digits300 + "\r\n" + std::string(90, 'x') + "\r\n");
    EXPECT_TRUE(run->longLinesSplit);
    EXPECT_EQ(session->clock.simulatedMicroseconds, 1000000u);
    EXPECT_EQ(row(1), "TAVO-Editor:  <F2> save+exit   <F10> exit Insert");
    EXPECT_EQ(row(2), "SHORT");
    keys(ctrlKey('K') + "S");
    ASSERT_TRUE(run->done);
    std::string expected = "SHORT\r\n";
    for (std::size_t at = 0; at < 300; at += 79) expected += digits300.substr(at, 79) + "\r\n";
    expected += std::string(79, 'x') + "\r\n" + std::string(11, 'x') + "\r\n";
    EXPECT_EQ(fileBytes(), expected);

    session->clock.simulatedMicroseconds = 0;
    open(joinLines({std::string(79, 'a'), "B"}));  // 79 characters fit: nothing to say
    EXPECT_FALSE(run->longLinesSplit);
    EXPECT_EQ(session->clock.simulatedMicroseconds, 0u);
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

TEST_F(TextFiles, ATextThatExistsButCannotBeReadIsNotOpenedAsNew) {
    // Writable but not readable: opened as an empty text, F2 would replace it.
    writeFileBytes(dir.path / "PROG.TTX", "SOMEONE ELSE'S TEXT\r\n");
    chmod((dir.path / "PROG.TTX").c_str(), 0222);
    EXPECT_TRUE(asOrdinaryUser(dir.path, [&] {
        return !editCommand("NEW\x1B") && session->panel.lines[2].empty() &&
               session->panel.lines[1] == "          Textdatei konnte nicht gelesen werden";
    }));
    chmod((dir.path / "PROG.TTX").c_str(), 0644);
    EXPECT_EQ(fileBytes(), "SOMEONE ELSE'S TEXT\r\n");
}

TEST_F(TextFiles, NoRegularFileIsOpenedAsAText) {
    NoHang guard;
    ASSERT_EQ(mkfifo((dir.path / "PROG.TTX").c_str(), 0644), 0);
    EXPECT_FALSE(editCommand(""));
    EXPECT_EQ(session->panel.lines[1], "          Textdatei konnte nicht gelesen werden");
    std::filesystem::remove(dir.path / "PROG.TTX");
    std::filesystem::create_directory(dir.path / "PROG.TTX");
    EXPECT_FALSE(editCommand(""));
}

TEST_F(TextFiles, AFileThatMayNotBeWrittenIsNotSavedOver) {
    writeFileBytes(dir.path / "PROG.TTX", "READ ONLY\r\n");
    chmod((dir.path / "PROG.TTX").c_str(), 0444);
    EXPECT_TRUE(asOrdinaryUser(dir.path, [&] {
        // The save is refused with its message (a second's wait); the text stays.
        bool started = editCommand("CHANGED " + ctrlKey('K') + "S");
        return started && !run->done && readFileBytes(dir.path / "PROG.TTX") == "READ ONLY\r\n" &&
               session->clock.simulatedMicroseconds == 1000000u;
    }));
}

TEST_F(TextFiles, SavingKeepsModeOwnerAndLinkAndClearsLeftTemporaries) {
    std::filesystem::create_directory(dir.path / "real");
    writeFileBytes(dir.path / "real" / "prog.ttx", "OLD\r\n");
    chmod((dir.path / "real" / "prog.ttx").c_str(), 0640);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir.path / "real" / "prog.ttx").c_str(), 65534, 65534), 0);
    }
    std::filesystem::create_symlink("real/prog.ttx", dir.path / "PROG.TTX");
    writeFileBytes(dir.path / "real" / ".prog.ttx.saving-Q1w2E3", "left by a killed save");
    EXPECT_TRUE(editCommand("NEW " + ctrlKey('K') + "S"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "PROG.TTX"));
    EXPECT_EQ(readFileBytes(dir.path / "real" / "prog.ttx"), "NEW OLD\r\n");
    struct stat info {};
    ASSERT_EQ(stat((dir.path / "real" / "prog.ttx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "real" / ".prog.ttx.saving-Q1w2E3"));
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
