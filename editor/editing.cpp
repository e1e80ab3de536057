// Editing at the cursor. A change inside the cursor line rewrites that line or
// its rest; a change of the line structure redraws the text area. Every store
// that needs memory is made before the screen or the list changes, so that an
// edit refused for lack of memory leaves everything as it was.
#include <algorithm>
#include <string>

#include "editor/edit_run.h"
#include "shell/session.h"

namespace {

std::string currentText(const EditBuffer& b) { return std::string(lineText(*b.current)); }

// Rewrites the cursor line from column 1 after a change inside it.
void rewriteCursorLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    gotoColumnRow(run.console, 1, b.screenRow);
    clearToEndOfRow(run.console);
    setLineIntensity(run, b.lineNo);
    writeLineGlyphs(run.console, lineText(*b.current));
}

// Breaks the cursor line at the cursor: the characters from the cursor on go
// to a new line after it. False (with the bell): no memory, nothing changed.
bool splitCursorLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    std::string s = currentText(b);
    std::size_t cut = std::min<std::size_t>(b.column - 1, s.size());
    EditLine* tail = newEditLineWith(b, std::string_view(s).substr(cut));
    if (!tail) {
        soundBell(run);
        return false;
    }
    linkChainAfter(b, b.current, tail, tail, 1);
    (void)storeLineText(b, *b.current, std::string_view(s).substr(0, cut));  // shorter: never allocates
    adjustBlock(b, true);
    redrawText(run);
    return true;
}

}  // namespace

void typeCharacter(EditorRun& run, uint8_t character) {
    EditBuffer& b = run.buffer;
    std::string s = currentText(b);
    const int k = b.column;
    if (static_cast<int>(s.size()) < k) {
        s.append(k - s.size() + 1, ' ');
        if (s.size() > maxLineLength) s.resize(maxLineLength);
    } else {
        while (!s.empty() && s.back() == ' ' && static_cast<int>(s.size()) > k) s.pop_back();
    }
    bool accepted;
    if (run.insertMode) {
        accepted = !(s.size() >= maxLineLength && k != maxLineLength);
        if (accepted) {
            s.insert(s.begin() + (k - 1), static_cast<char>(character));
            if (s.size() > maxLineLength) s.resize(maxLineLength);
        }
    } else {
        accepted = k <= maxLineLength;
        if (accepted) s[k - 1] = static_cast<char>(character);
    }
    if (!storeLineText(b, *b.current, s)) {
        soundBell(run);  // no memory for the longer line: it stays as it was
        return;
    }
    if (!accepted) {
        soundBell(run);
        return;
    }
    gotoColumnRow(run.console, k, b.screenRow);
    setLineIntensity(run, b.lineNo);
    writeLineGlyphs(run.console, std::string_view(s).substr(k - 1, run.insertMode ? std::string::npos : 1));
    if (k < maxLineLength) ++b.column;
}

void deleteUnderCursor(EditorRun& run) {
    EditBuffer& b = run.buffer;
    std::string s = currentText(b);
    if (static_cast<int>(s.size()) < b.column) return;
    s.erase(b.column - 1, 1);
    (void)storeLineText(b, *b.current, s);  // shorter: never allocates
    gotoColumnRow(run.console, b.column, b.screenRow);
    clearToEndOfRow(run.console);
    setLineIntensity(run, b.lineNo);
    writeLineGlyphs(run.console, std::string_view(s).substr(b.column - 1));
}

void deleteLeft(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.column > 1) {
        --b.column;
        std::string s = currentText(b);
        if (static_cast<int>(s.size()) >= b.column) s.erase(b.column - 1, 1);
        (void)storeLineText(b, *b.current, s);
        rewriteCursorLine(run);
        return;
    }
    if (b.current == b.first) {
        soundBell(run);
        return;
    }
    EditLine* joined = b.current;
    EditLine* above = joined->prev;
    std::string upper(lineText(*above));
    std::string_view lower = lineText(*joined);
    if (upper.size() + lower.size() > maxLineLength) {
        soundBell(run);
        return;
    }
    int upperLength = static_cast<int>(upper.size());
    upper += lower;
    if (!storeLineText(b, *above, upper)) {
        soundBell(run);
        return;
    }
    adjustBlock(b, false);
    lineUp(run);
    b.column = upperLength + 1;
    removeLine(b, joined);
    redrawText(run);
}

void newLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (run.insertMode && !splitCursorLine(run)) return;
    lineDown(run);
    b.column = 1;
}

void breakLine(EditorRun& run) { (void)splitCursorLine(run); }

void deleteCursorLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    if (b.current == b.last) return;
    adjustBlock(b, false);
    EditLine* old = b.current;
    if (b.top == old) b.top = old->next;
    b.current = old->next;
    removeLine(b, old);
    redrawText(run);
    b.column = 1;
}

void deleteWordRight(EditorRun& run) {
    EditBuffer& b = run.buffer;
    std::string s = currentText(b);
    int length = static_cast<int>(s.size());
    if (length > b.column) {
        int w = wordRightColumn(s, b.column);
        s.erase(b.column - 1, w - b.column);
        (void)storeLineText(b, *b.current, s);
        rewriteCursorLine(run);
        return;
    }
    if (b.current == b.last) {
        soundBell(run);
        return;
    }
    EditLine* following = b.current->next;
    std::string_view lower = lineText(*following);
    if (static_cast<int>(lower.size()) + b.column > maxLineLength) {
        soundBell(run);
        return;
    }
    s += lower;
    if (!storeLineText(b, *b.current, s)) {
        soundBell(run);
        return;
    }
    // The joined line goes away like one removed with Backspace: the block
    // keeps covering the same text.
    adjustBlockAt(b, b.lineNo + 1, false);
    removeLine(b, following);
    redrawText(run);
}

void deleteToEndOfLine(EditorRun& run) {
    EditBuffer& b = run.buffer;
    placeCursor(run);
    clearToEndOfRow(run.console);
    std::string s = currentText(b);
    if (static_cast<int>(s.size()) >= b.column) s.resize(b.column - 1);
    (void)storeLineText(b, *b.current, s);
}

void tabForward(EditorRun& run) {
    EditBuffer& b = run.buffer;
    int target;
    int width;
    if (b.current == b.first) {
        width = 8;
        target = b.column + 8;
    } else {
        target = wordRightColumn(lineText(*b.current->prev), b.column);
        width = target - b.column;
    }
    if (run.insertMode) {
        for (int i = 0; i < width; ++i) {
            setLineIntensity(run, b.lineNo);
            typeCharacter(run, ' ');
            placeCursor(run);
        }
    } else {
        b.column = std::min(target, maxLineLength);
    }
}

void tabBack(EditorRun& run) {
    EditBuffer& b = run.buffer;
    int n;
    if (b.current == b.first) {
        n = std::min(8, b.column - 1);
        // A single column back is no tab stop: the cursor stays, and so does the text.
        if (n > 1) b.column -= n;
        else n = 0;
    } else {
        int p = wordLeftColumn(lineText(*b.current->prev), b.column);
        n = b.column - p;
        b.column = p;
    }
    if (!run.insertMode) return;
    for (int i = 0; i < n; ++i) {
        deleteUnderCursor(run);
        placeCursor(run);
    }
}
