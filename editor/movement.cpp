// Cursor movement and scrolling: only the cursor and the view change.
#include <algorithm>

#include "editor/edit_run.h"
#include "shell/session.h"

void cursorLeft(EditorRun& run) {
    if (run.buffer.column > 1) --run.buffer.column;
}

void cursorRight(EditorRun& run) {
    if (run.buffer.column < maxLineLength) ++run.buffer.column;
}

void startOfLine(EditorRun& run) { run.buffer.column = 1; }

void endOfLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.column = std::min(static_cast<int>(lineText(*b.current).size()) + 1, maxLineLength);
}

void wordLeft(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.column = wordLeftColumn(lineText(*b.current), b.column);
}

void wordRight(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.column = wordRightColumn(lineText(*b.current), b.column);
}

void lineUp(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.screenRow <= 3 && b.top != b.first) {
        b.current = b.current->prev;
        b.top = b.top->prev;
        --b.lineNo;
        redrawText(run);
    } else if (b.screenRow >= 3) {
        b.current = b.current->prev;
        --b.lineNo;
        --b.screenRow;
    }
}

void lineDown(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.current == b.last) return;
    if (b.screenRow == lastCursorRow) {
        b.current = b.current->next;
        b.top = b.top->next;
        ++b.lineNo;
        // A line feed on the bottom row moves the whole screen up by one row;
        // only the new bottom row and the status row are written.
        setIntensity(run.console, Intensity::High);
        gotoColumnRow(run.console, 1, lastTextRow);
        writeChar(run.console, 10);
        if (b.current != b.last) {
            setLineIntensity(run, b.lineNo + 1);
            gotoColumnRow(run.console, 1, lastTextRow);
            writeLineGlyphs(run.console, lineText(*b.current->next));
        }
        drawStatusLine(run);
        return;
    }
    b.current = b.current->next;
    ++b.lineNo;
    ++b.screenRow;
}

void viewUp(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.top == b.first) return;
    b.top = b.top->prev;
    if (++b.screenRow > lastCursorRow) {
        b.screenRow = lastCursorRow;
        b.current = b.current->prev;
        --b.lineNo;
    }
    redrawText(run);
}

void viewDown(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.current == b.last) return;
    b.top = b.top->next;
    if (--b.screenRow < 3) {
        ++b.screenRow;
        b.current = b.current->next;
        ++b.lineNo;
    }
    redrawText(run);
}

void pageUp(EditorRun& run) {
    EditBuffer& b = run.buffer;
    for (int i = 0; i < 24 && b.current != b.first; ++i) {
        b.current = b.current->prev;
        if (b.top != b.first) b.top = b.top->prev;
        --b.lineNo;
    }
    if (b.top == b.first && b.lineNo <= 24) b.screenRow = b.lineNo + 1;
    redrawText(run);
}

void pageDown(EditorRun& run) {
    EditBuffer& b = run.buffer;
    for (int i = 0; i < 24 && b.current != b.last; ++i) {
        b.current = b.current->next;
        b.top = b.top->next;
        ++b.lineNo;
    }
    redrawText(run);
}

void startOfText(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.top = b.current = b.first;
    b.column = 1;
    b.lineNo = 1;
    b.screenRow = firstTextRow;
    redrawText(run);
}

void endOfText(EditorRun& run) {
    EditBuffer& b = run.buffer;
    while (b.current != b.last) {
        b.current = b.current->next;
        b.top = b.top->next;
        ++b.lineNo;
    }
    b.column = 1;
    redrawText(run);
}

void topOfScreen(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.screenRow <= 3) return;
    for (; b.screenRow > 3; --b.screenRow) {
        b.current = b.current->prev;
        --b.lineNo;
    }
}

void bottomOfScreen(EditorRun& run) {
    EditBuffer& b = run.buffer;
    while (b.screenRow < lastCursorRow && b.current != b.last) {
        b.current = b.current->next;
        ++b.lineNo;
        ++b.screenRow;
    }
}

void gotoLine(EditorRun& run, int lineNumber) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown) return;
    // A number below 1 stops on the first line, one beyond the last on the last.
    while (b.lineNo > lineNumber && b.current != b.first) {
        b.current = b.current->prev;
        --b.lineNo;
        if (b.screenRow > 3) --b.screenRow;
        else if (b.top != b.first) b.top = b.top->prev;
    }
    while (b.lineNo < lineNumber && b.current != b.last) {
        b.current = b.current->next;
        ++b.lineNo;
        if (b.screenRow < lastCursorRow) ++b.screenRow;
        else b.top = b.top->next;
    }
    if (b.current == b.first) b.screenRow = firstTextRow;
    b.column = 1;
    redrawText(run);
}
