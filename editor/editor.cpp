#include "editor/editor.h"

#include <algorithm>
#include <cstdio>

#include "editor/edit_run.h"
#include "platform/cp437.h"
#include "shell/session.h"

EditorRun::EditorRun(Session& s) : session(s), console(s.console) {}

namespace {

constexpr std::string_view statusText = "TAVO-Editor:  <F2> save+exit   <F10> exit ";
constexpr int positionColumn = 60;
constexpr int prefixColumn = 78;

// The function and cursor keys as the editor reads them: each stands for a
// control letter, and some for a two-key command (the second key pending).
struct ScanMapping {
    uint8_t scanCode;
    EditorKey key;
    EditorKey pendingKey;  // 0: none
};
constexpr ScanMapping scanMappings[] = {
    {scan::f2, ctrl('K'), ctrl('S')},
    {scan::f7, ctrl('K'), ctrl('B')},
    {scan::f8, ctrl('K'), ctrl('K')},
    {scan::f10, ctrl('K'), ctrl('D')},
    {scan::home, ctrl('Q'), ctrl('S')},
    {scan::up, ctrl('E'), 0},
    {scan::pageUp, ctrl('R'), 0},
    {scan::left, ctrl('S'), 0},
    {scan::right, ctrl('D'), 0},
    {scan::end, ctrl('Q'), ctrl('D')},
    {scan::down, ctrl('X'), 0},
    {scan::pageDown, ctrl('C'), 0},
    {scan::insert, ctrl('V'), 0},
    {scan::del, ctrl('G'), 0},
    {scan::ctrlLeft, ctrl('A'), 0},
    {scan::ctrlRight, ctrl('F'), 0},
    {scan::ctrlPageDown, ctrl('Q'), ctrl('C')},
    {scan::ctrlPageUp, ctrl('Q'), ctrl('R')},
};

// A key as a letter of the second key table: a..z count as A..Z, and the
// control letters as their letters.
char commandLetter(EditorKey key) {
    if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
    if (key >= 'A' && key <= 'Z') return static_cast<char>(key);
    if (key >= 1 && key <= 26) return static_cast<char>(key - 1 + 'A');
    return 0;
}

// Shows the prefix at the top right and takes the second key of a ^K or ^Q command.
EditorKey readSecondKey(EditorRun& run, std::string_view prefix) {
    gotoColumnRow(run.console, prefixColumn, 1);
    writeText(run.console, prefix);
    placeCursor(run);
    if (run.pending) {
        run.pending = false;
        return run.pendingKey;
    }
    return readEditorKey(run);
}

void abandonText(EditorRun& run) {
    gotoColumnRow(run.console, 1, 1);
    clearToEndOfRow(run.console);
    writeText(run.console, "TAVO-Editor : Textfile wird nicht gespeichert ? (j/ )");
    EditorKey answer = readEditorKey(run);
    if (answer == 'j' || answer == 'J') {
        clearScreen(run.console);
        writeText(run.console, run.fileName);
        writeLine(run.console, " nicht gespeichert");
        run.done = true;
    } else {
        drawStatusLine(run);
    }
}

void blockAndFileCommand(EditorRun& run) {
    switch (commandLetter(readSecondKey(run, "^K"))) {
    case 'B': markBlockBegin(run); break;
    case 'C': copyBlock(run); break;
    case 'D': abandonText(run); break;
    case 'H': toggleBlock(run); break;
    case 'K': markBlockEnd(run); break;
    case 'P': printBlock(run); break;
    case 'R': readBlock(run); break;
    case 'S':
        if (saveText(run)) run.done = true;
        else redrawText(run);
        break;
    case 'V': moveBlock(run); break;
    case 'W': writeBlock(run); break;
    case 'Y': deleteBlock(run); break;
    default: break;
    }
}

void quickCommand(EditorRun& run) {
    EditBuffer& b = run.buffer;
    switch (commandLetter(readSecondKey(run, "^Q"))) {
    case 'A': replaceCommand(run); break;
    case 'B': gotoLine(run, b.blockBegin); break;
    case 'C': endOfText(run); break;
    case 'D': endOfLine(run); break;
    case 'E': topOfScreen(run); break;
    case 'F': findCommand(run); break;
    case 'K': gotoLine(run, b.blockEnd); break;
    case 'R': startOfText(run); break;
    case 'S': startOfLine(run); break;
    case 'X': bottomOfScreen(run); break;
    case 'Y': deleteToEndOfLine(run); break;
    default: break;
    }
}

}  // namespace

void soundBell(EditorRun& run) { writeChar(run.console, 7); }

void writeRowOne(EditorRun& run, std::string_view text) {
    // Cleared first: a text of 80 columns leaves the cursor on row 2, where
    // clearing would wipe a text row.
    gotoColumnRow(run.console, 1, 1);
    clearToEndOfRow(run.console);
    writeText(run.console, text.substr(0, std::min<std::size_t>(text.size(), screenColumns)));
}

void showRowOneMessage(EditorRun& run, std::string_view message) {
    writeRowOne(run, message);
    flushConsole(run.console);  // the message must stand on the terminal during the wait
    waitMs(run.session.clock, 1000);
}

std::string readRowOneLine(EditorRun& run, std::string_view prompt) {
    gotoColumnRow(run.console, 1, 1);
    writeText(run.console, prompt);
    clearToEndOfRow(run.console);
    // A text longer than the rest of the row scrolls there instead of
    // wrapping into text row 2.
    return readLineInField(run.console, maxLineLength, screenColumns);
}

void writeLineGlyphs(Console& console, std::string_view text) {
    // Bell, backspace, line feed and carriage return inside a line are shown as
    // the ROM font's glyphs instead of acting on the screen.
    Screen& s = console.screen;
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        if (c == 7 || c == 8 || c == 10 || c == 13) {
            if (s.cursorColumn > screenColumns) break;
            cellAt(s, s.cursorColumn, s.cursorRow) = Cell{c, s.attribute};
            if (s.cursorColumn < screenColumns) ++s.cursorColumn;
            continue;
        }
        writeChar(console, c);
    }
}

void placeCursor(EditorRun& run) {
    gotoColumnRow(run.console, std::clamp(run.buffer.column, 1, screenColumns), run.buffer.screenRow);
}

void setLineIntensity(EditorRun& run, int lineNumber) {
    const EditBuffer& b = run.buffer;
    bool inShownBlock = b.blockShown && b.blockBegin <= lineNumber && lineNumber <= b.blockEnd;
    setIntensity(run.console, inShownBlock ? Intensity::Normal : Intensity::High);
}

void drawStatusLine(EditorRun& run) {
    setIntensity(run.console, Intensity::Normal);
    gotoColumnRow(run.console, 1, 1);
    clearToEndOfRow(run.console);
    writeText(run.console, statusText);
    writeText(run.console, run.insertMode ? "Insert" : "Overwrite");
    setIntensity(run.console, Intensity::High);
}

void drawPosition(EditorRun& run) {
    setIntensity(run.console, Intensity::Normal);
    gotoColumnRow(run.console, positionColumn, 1);
    clearToEndOfRow(run.console);
    // The column right-aligned in 4 characters (60-63), the line number in 5
    // (64-68). A number of 5 digits or more would fill its field and touch the
    // column: it then starts one further right, so the two never run together.
    char column[16];
    char line[16];
    std::snprintf(column, sizeof column, "%4d", run.buffer.column);
    std::snprintf(line, sizeof line, "%5d", run.buffer.lineNo);
    writeText(run.console, column);
    if (line[0] != ' ') writeChar(run.console, ' ');
    writeText(run.console, line);
    setIntensity(run.console, Intensity::High);
}

void redrawText(EditorRun& run) {
    const EditBuffer& b = run.buffer;
    int number = b.lineNo - b.screenRow + firstTextRow;
    EditLine* line = b.top;
    for (int row = firstTextRow; row <= lastTextRow; ++row) {
        if (line) {
            setLineIntensity(run, number);
            gotoColumnRow(run.console, 1, row);
            writeLineGlyphs(run.console, lineText(*line));
            clearToEndOfRow(run.console);
            line = line->next;
            ++number;
        } else {
            setIntensity(run.console, Intensity::High);
            gotoColumnRow(run.console, 1, row);
            clearToEndOfRow(run.console);
        }
    }
    drawStatusLine(run);
}

EditorKey readEditorKey(EditorRun& run) {
    run.pending = false;
    uint8_t code = readKey(run.console);
    if (code == 127) return ctrl('H');  // Ctrl-Backspace
    if (code != 0) return code;
    if (!keyPressed(run.console)) return 0;
    uint8_t scanCode = readKey(run.console);
    for (const ScanMapping& m : scanMappings) {
        if (m.scanCode != scanCode) continue;
        if (m.pendingKey != 0) {
            run.pendingKey = m.pendingKey;
            run.pending = true;
        }
        return m.key;
    }
    // Other function, Alt and cursor keys mean nothing here: taking their scan
    // codes as characters would type or run commands the user never asked for.
    return 0;
}

void runEditorCommand(EditorRun& run, EditorKey key) {
    if (key >= 32) {
        setLineIntensity(run, run.buffer.lineNo);
        typeCharacter(run, key);
        return;
    }
    switch (key) {
    case ctrl('A'): wordLeft(run); break;
    case ctrl('C'): pageDown(run); break;
    case ctrl('D'): cursorRight(run); break;
    case ctrl('E'): lineUp(run); break;
    case ctrl('F'): wordRight(run); break;
    case ctrl('G'): deleteUnderCursor(run); break;
    case ctrl('H'): deleteLeft(run); break;
    case ctrl('I'): tabForward(run); break;
    case ctrl('K'): blockAndFileCommand(run); break;
    case ctrl('L'): repeatSearch(run); break;
    case ctrl('M'): newLine(run); break;
    case ctrl('N'): breakLine(run); break;
    case ctrl('O'): tabBack(run); break;
    case ctrl('Q'): quickCommand(run); break;
    case ctrl('R'): pageUp(run); break;
    case ctrl('S'): cursorLeft(run); break;
    case ctrl('T'): deleteWordRight(run); break;
    case ctrl('V'):
        run.insertMode = !run.insertMode;
        drawStatusLine(run);
        break;
    case ctrl('W'): viewUp(run); break;
    case ctrl('X'): lineDown(run); break;
    case ctrl('Y'): deleteCursorLine(run); break;
    case ctrl('Z'): viewDown(run); break;
    default: break;
    }
}

bool startEditorRun(EditorRun& run) {
    Session& session = run.session;
    clearScreen(run.console);
    setIntensity(run.console, Intensity::High);
    run.fileName = session.shell.textFileName.substr(0, std::min<std::size_t>(session.shell.textFileName.size(), maxDosNameLength));
    if (!initEditBuffer(run.buffer, session.arena)) {
        setPanelLine(session.panel, 2, "          Zu wenig Speicher für den Editor"_cp);
        return false;
    }
    switch (loadText(run)) {
    case LoadResult::Loaded:
    case LoadResult::NotFound: break;
    case LoadResult::OutOfMemory:
        setPanelLine(session.panel, 2, "          Zu wenig Speicher: Textdatei nicht geladen"_cp);
        return false;
    case LoadResult::ReadError:
        setPanelLine(session.panel, 2, "          Textdatei konnte nicht gelesen werden"_cp);
        return false;
    }
    run.insertMode = true;
    run.done = false;
    run.searchText.clear();
    run.replaceText.clear();
    if (session.shell.editorStartLine != 1) {
        run.buffer.blockShown = true;
        gotoLine(run, session.shell.editorStartLine);
        run.buffer.blockShown = false;
        session.shell.editorStartLine = 1;
    }
    redrawText(run);
    if (run.longLinesSplit) {
        // Said once, over the text just shown: a save writes the pieces as lines of their own.
        showRowOneMessage(run, "Lange Zeilen wurden umgebrochen");
        drawStatusLine(run);
    }
    return true;
}

void editorStep(EditorRun& run) {
    drawPosition(run);
    placeCursor(run);
    run.key = readEditorKey(run);
    runEditorCommand(run, run.key);
}

void finishEditorRun(EditorRun& run) {
    if (run.buffer.first) releaseChain(run.buffer.first, run.buffer.last);
}

void runEditor(Session& session) {
    EditorRun run(session);
    if (startEditorRun(run)) {
        // At the end of input nobody is left to save or leave the text.
        while (!run.done && !run.console.inputEnded) editorStep(run);
    }
    finishEditorRun(run);
}
