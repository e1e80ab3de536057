// Shared fixture of the editor tests: a test session with the source file in a
// fresh directory, an editor run started on it, keys pushed and stepped, and
// the checks of the buffer's invariants and of the screen against the buffer.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/edit_run.h"
#include "tests/editor/buffer_invariants.h"
#include "tests/support/test_session.h"

inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

inline std::vector<std::string> bufferLines(const EditBuffer& b) {
    std::vector<std::string> lines;
    for (const EditLine* line = b.first; line; line = line->next) lines.emplace_back(lineText(*line));
    return lines;
}

// The numbered lines "L1".."Ln".
inline std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("L" + std::to_string(i));
    return lines;
}

// Every invariant of the text buffer, and the text rows of the screen against it.
inline testing::AssertionResult bufferConsistent(const EditorRun& run, bool checkScreen = true) {
    const EditBuffer& b = run.buffer;
    if (std::string fault = editBufferFault(b); !fault.empty()) return testing::AssertionFailure() << fault;
    if (!checkScreen) return testing::AssertionSuccess();
    const Screen& screen = run.console.screen;
    const EditLine* line = b.top;
    int number = b.lineNo - (b.screenRow - 2);  // the top line's
    for (int row = 2; row <= 25; ++row, number += line ? 1 : 0, line = line ? line->next : nullptr) {
        std::string expected(line ? lineText(*line) : std::string_view{});
        expected.resize(80, ' ');
        std::string shown = screenRowText(screen, row);
        if (shown != expected)
            return testing::AssertionFailure() << "row " << row << " shows '" << shown << "' for '" << expected << "'";
        if (!line) continue;
        bool inBlock = b.blockShown && b.blockBegin <= number && number <= b.blockEnd;
        // Blanks look the same in either intensity; the gap a character typed
        // behind the end fills with spaces is not rewritten.
        for (int column = 1; column <= static_cast<int>(lineText(*line).size()); ++column)
            if (cellAt(screen, column, row).character != ' ' && cellAt(screen, column, row).intensity != (inBlock ? Intensity::Normal : Intensity::High))
                return testing::AssertionFailure() << "intensity at row " << row << " column " << column;
    }
    return testing::AssertionSuccess();
}

struct EditorTest : testing::Test {
    TestDirectory dir;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::unique_ptr<EditorRun> run;

    EditorTest() { initTestSession(*session, dir.path); }

    Console& console() { return session->console; }
    EditBuffer& buffer() { return run->buffer; }
    std::string fileBytes(const char* name = "PROG.TTX") { return readFileBytes(dir.path / name); }

    // Writes PROG.TTX with these bytes and starts the editor on it.
    void open(const std::string& bytes, int startLine = 1) {
        writeFileBytes(dir.path / "PROG.TTX", bytes);
        openExisting(startLine);
    }
    void openLines(const std::vector<std::string>& lines, int startLine = 1) { open(joinLines(lines), startLine); }
    void openExisting(int startLine = 1) {
        session->shell.textFileName = "C:\\PROG.TTX";
        session->shell.textFileChosen = true;
        session->shell.editorStartLine = static_cast<int16_t>(startLine);
        run = std::make_unique<EditorRun>(*session);
        ASSERT_TRUE(startEditorRun(*run));
    }
    // Runs the loop over the queued keys (until they are used up or the run ends).
    void step() {
        while (!console().pendingKeys.empty() && !run->done) editorStep(*run);
    }
    void keys(std::string_view bytes) {
        pushKeys(console(), bytes);
        step();
    }
    void scanKey(uint8_t code) {
        pushScanKey(console(), code);
        step();
    }
    // Queues keys without running them: a command and the keys it reads go
    // into the queue together.
    void queue(std::string_view bytes) { pushKeys(console(), bytes); }
    void queueScan(uint8_t code) { pushScanKey(console(), code); }
    // Moves the cursor to line n, column c, with the plain cursor keys.
    void moveTo(int lineNumber, int column) {
        keys(std::string(1, ctrl('Q')) + "R");
        for (int i = 1; i < lineNumber; ++i) keys(std::string(1, ctrl('X')));
        for (int i = 1; i < column; ++i) keys(std::string(1, ctrl('D')));
    }
    std::vector<std::string> lines() { return bufferLines(buffer()); }
    std::string row(int r) {
        std::string text = screenRowText(console().screen, r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    int bells() { return console().screen.bellCount; }
};

inline std::string ctrlKey(char letter) { return std::string(1, static_cast<char>(ctrl(letter))); }
