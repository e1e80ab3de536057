// Block commands: a block is a range of line numbers. The editing commands
// keep it within the text (a removed block line shortens it); as a guard,
// numbers beyond the last line are cut to the lines that exist before any
// command walks the list.
#include <algorithm>
#include <string>

#include "editor/edit_run.h"
#include "editor/text_file.h"
#include "platform/cp437.h"
#include "shell/session.h"

namespace {

// Cuts the shown block to the existing lines; false when none of it exists.
bool clampBlock(EditBuffer& b) {
    if (!b.blockShown || b.blockBegin < 1 || b.blockBegin > b.lineCount) return false;
    b.blockEnd = std::min(b.blockEnd, b.lineCount);
    return b.blockBegin <= b.blockEnd;
}

// Reads a file name on row 1; ".TTX" is added when it has no dot. Empty: the
// user typed nothing, and the command is left.
std::string readFileName(EditorRun& run) {
    std::string name = readRowOneLine(run, "Filename : ");
    // Blanks typed before or after the name are no part of it.
    std::size_t begin = name.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    name = name.substr(begin, name.find_last_not_of(' ') - begin + 1);
    if (name.find('.') == std::string::npos) name += ".TTX";
    return name;
}

}  // namespace

void markBlockBegin(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.blockBegin = b.lineNo;
    b.blockShown = b.blockBegin <= b.blockEnd && b.blockEnd != 0;
    redrawText(run);
}

void markBlockEnd(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.blockEnd = b.lineNo;
    b.blockShown = b.blockBegin <= b.blockEnd && b.blockBegin != 0;
    redrawText(run);
}

void toggleBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    b.blockShown = !b.blockShown && b.blockBegin != 0 && b.blockEnd != 0 && b.blockBegin <= b.blockEnd;
    redrawText(run);
}

void copyBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown || cursorInBlock(b) || !clampBlock(b)) return;
    int n = b.blockEnd - b.blockBegin + 1;
    // The copies are made first, as a chain of their own: if memory runs out
    // on the way the text is left untouched.
    EditLine* source = lineAt(b, b.blockBegin);
    EditLine* chainFirst = nullptr;
    EditLine* chainLast = nullptr;
    for (int i = 0; i < n; ++i, source = source->next) {
        EditLine* copy = newEditLineWith(b, lineText(*source));
        if (!copy) {
            if (chainFirst) releaseChain(chainFirst, chainLast);
            soundBell(run);
            return;
        }
        if (chainLast) {
            chainLast->next = copy;
            copy->prev = chainLast;
        } else {
            chainFirst = copy;
        }
        chainLast = copy;
    }
    if (b.top == b.current) b.top = chainFirst;
    linkChainBefore(b, b.current, chainFirst, chainLast, n);
    b.current = chainFirst;
    if (b.blockBegin > b.lineNo) {
        b.blockBegin += n;
        b.blockEnd += n;
    }
    redrawText(run);
}

void moveBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown || cursorInBlock(b) || !clampBlock(b)) return;
    int n = b.blockEnd - b.blockBegin + 1;
    int topNumber = b.lineNo - b.screenRow + 2;
    bool aboveTopBeforeEnd = topNumber - 1 < b.blockEnd;
    bool topInBlock = b.blockBegin <= topNumber && topNumber <= b.blockEnd;
    bool cursorWasTop = b.top == b.current;
    bool blockBeforeCursor = b.blockBegin < b.lineNo;

    EditLine* chainFirst = lineAt(b, b.blockBegin);
    EditLine* chainLast = chainFirst;
    for (int i = 1; i < n; ++i) chainLast = chainLast->next;
    unlinkChain(b, chainFirst, chainLast, n);
    linkChainBefore(b, b.current, chainFirst, chainLast, n);
    b.current = chainFirst;
    if (blockBeforeCursor) b.lineNo -= n;

    if (cursorWasTop) {
        b.top = chainFirst;
    } else if (blockBeforeCursor && topInBlock) {
        if (chainFirst->prev) {
            b.top = chainFirst->prev;
            b.screenRow = 3;
        } else {
            b.top = chainFirst;
            b.screenRow = firstTextRow;
        }
    } else if (blockBeforeCursor && aboveTopBeforeEnd) {
        b.screenRow -= n;
    }
    b.blockBegin = b.lineNo;
    b.blockEnd = b.lineNo + n - 1;
    redrawText(run);
}

void deleteBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown) return;
    if (!clampBlock(b)) {
        // Nothing of the block is left in the text: only its marks go.
        b.blockBegin = b.blockEnd = 0;
        b.blockShown = false;
        redrawText(run);
        return;
    }
    int n = b.blockEnd - b.blockBegin + 1;
    EditLine* chainFirst = lineAt(b, b.blockBegin);
    EditLine* chainLast = chainFirst;
    for (int i = 1; i < n; ++i) chainLast = chainLast->next;

    if (chainFirst == b.first && chainLast == b.last) {
        // The whole text: one empty line is left. The first record is kept
        // (emptied) so that this never needs memory.
        if (chainFirst != chainLast) releaseChain(chainFirst->next, chainLast);
        (void)storeLineText(b, *chainFirst, {});
        chainFirst->next = chainFirst->prev = nullptr;
        b.first = b.last = b.current = b.top = chainFirst;
        b.column = 1;
        b.lineNo = 1;
        b.screenRow = firstTextRow;
        b.lineCount = 1;
        b.blockBegin = b.blockEnd = 0;
        b.blockShown = false;
        redrawText(run);
        return;
    }
    if (chainFirst == b.first) {
        unlinkChain(b, chainFirst, chainLast, n);
        b.top = b.current = b.first;
        b.lineNo = 1;
        b.screenRow = firstTextRow;
    } else {
        gotoLine(run, b.blockBegin - 1);
        unlinkChain(b, chainFirst, chainLast, n);
    }
    b.blockBegin = b.blockEnd = 0;
    b.blockShown = false;
    redrawText(run);
    releaseChain(chainFirst, chainLast);
}

void printBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown || !clampBlock(b)) return;
    EditLine* line = lineAt(b, b.blockBegin);
    for (int number = b.blockBegin; number <= b.blockEnd; ++number, line = line->next)
        printLine(run.session.printer, lineText(*line));
    flushPrinter(run.session.printer);
}

void writeBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (!b.blockShown) return;
    std::string name = readFileName(run);
    if (!name.empty()) {
        EditLine* from = nullptr;
        EditLine* to = nullptr;
        if (clampBlock(b)) {
            from = lineAt(b, b.blockBegin);
            to = lineAt(b, b.blockEnd);
        }
        gotoColumnRow(run.console, 1, 1);
        writeText(run.console, "Schreibe ...");
        clearToEndOfRow(run.console);
        if (!writeTextFile(run.session, name, from, to, false, false))
            showRowOneMessage(run, "Datei konnte nicht geschrieben werden");
    }
    drawStatusLine(run);
}

void readBlock(EditorRun& run) {
    EditBuffer& b = run.buffer;
    std::string name = readFileName(run);
    if (name.empty()) {
        drawStatusLine(run);
        return;
    }
    DosFile file;
    if (!openDosFileRead(run.session.files, dosNameOfFile(run.session.files, name), file)) {
        showRowOneMessage(run, "Kann Datei nicht lesen ...");
        drawStatusLine(run);
        return;
    }
    gotoColumnRow(run.console, 1, 1);
    writeText(run.console, "Lese ...");
    clearToEndOfRow(run.console);
    TextLines lines;
    ReadOutcome outcome = readTextLines(run.session, b, file, lines, false);
    (void)closeDosFile(file);
    if (outcome != ReadOutcome::Complete) {
        // Nothing half read goes into the text.
        if (lines.first) releaseChain(lines.first, lines.last);
        soundBell(run);
        showRowOneMessage(run, outcome == ReadOutcome::OutOfMemory ? "Zu wenig Speicher ..."_cp
                                                                    : "Kann Datei nicht lesen ..."_cp);
        drawStatusLine(run);
        return;
    }
    int k = lines.count;
    if (k > 0) {
        if (b.top == b.current) b.top = lines.first;
        linkChainBefore(b, b.current, lines.first, lines.last, k);
        b.current = lines.first;
    }
    b.blockBegin = b.lineNo;
    b.blockEnd = b.lineNo + k - 1;
    b.blockShown = k > 0;
    redrawText(run);
    drawStatusLine(run);
}
