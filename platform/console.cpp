#include "platform/console.h"

#include <time.h>

Cell& cellAt(Screen& screen, int column, int row) {
    return screen.cells[(row - 1) * screenColumns + (column - 1)];
}

const Cell& cellAt(const Screen& screen, int column, int row) {
    return screen.cells[(row - 1) * screenColumns + (column - 1)];
}

void clearScreen(Console& console) {
    Screen& s = console.screen;
    for (Cell& c : s.cells) c = Cell{' ', s.attribute};
    s.cursorColumn = 1;
    s.cursorRow = 1;
}

void clearToEndOfRow(Console& console) {
    Screen& s = console.screen;
    for (int column = s.cursorColumn; column <= screenColumns; ++column)
        cellAt(s, column, s.cursorRow) = Cell{' ', s.attribute};
}

void gotoColumnRow(Console& console, int column, int row) {
    // The console ignores positions outside the screen, as the PC's did.
    if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return;
    console.screen.cursorColumn = column;
    console.screen.cursorRow = row;
}

void setIntensity(Console& console, Intensity intensity) { console.screen.attribute = intensity; }

namespace {

void scrollUp(Screen& s) {
    for (int row = 1; row < screenRows; ++row)
        for (int column = 1; column <= screenColumns; ++column)
            cellAt(s, column, row) = cellAt(s, column, row + 1);
    for (int column = 1; column <= screenColumns; ++column)
        cellAt(s, column, screenRows) = Cell{' ', s.attribute};
}

void lineFeed(Screen& s) {
    if (s.cursorRow == screenRows) scrollUp(s);
    else ++s.cursorRow;
}

}  // namespace

void writeChar(Console& console, uint8_t character) {
    Screen& s = console.screen;
    switch (character) {
    case 7: ++s.bellCount; return;
    case 8: if (s.cursorColumn > 1) --s.cursorColumn; return;
    case 10: lineFeed(s); return;
    case 13: s.cursorColumn = 1; return;
    default: break;
    }
    cellAt(s, s.cursorColumn, s.cursorRow) = Cell{character, s.attribute};
    if (++s.cursorColumn > screenColumns) {
        s.cursorColumn = 1;
        lineFeed(s);
    }
}

void writeText(Console& console, std::string_view text) {
    for (char ch : text) writeChar(console, static_cast<uint8_t>(ch));
}

void writeLineEnd(Console& console) {
    writeChar(console, 13);
    writeChar(console, 10);
}

void writeLine(Console& console, std::string_view text) {
    writeText(console, text);
    writeLineEnd(console);
}

std::string screenRowText(const Screen& screen, int row) {
    std::string text(screenColumns, ' ');
    for (int column = 1; column <= screenColumns; ++column)
        text[column - 1] = static_cast<char>(cellAt(screen, column, row).character);
    return text;
}

std::string screenToText(const Screen& screen) {
    std::string out;
    for (int row = 1; row <= screenRows; ++row) {
        std::string line = screenRowText(screen, row);
        while (!line.empty() && (line.back() == ' ' || line.back() == 0)) line.pop_back();
        out += cp437GlyphsToUtf8(line);
        out += '\n';
    }
    return out;
}

namespace {

uint64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Waits for a key; the idle work runs in slices between short looks at the
// keyboard, so a key is taken as soon as it comes.
void waitForLiveKey(Console& console) {
    if (!console.idle.run) {
        while (console.pendingKeys.empty() && !console.inputClosed) pollLiveKeys(console, true);
        return;
    }
    uint64_t last = nowMs();
    uint64_t elapsed = 0;
    while (console.pendingKeys.empty() && !console.inputClosed) {
        int lookMs = console.idle.run(console.idle.context, elapsed);
        if (!console.pendingKeys.empty()) break;
        pollLiveKeysFor(console, lookMs);
        uint64_t now = nowMs();
        elapsed = now - last;
        last = now;
    }
}

}  // namespace

bool keyPressed(Console& console) {
    if (!console.pendingKeys.empty()) return true;
    if (!console.live) return false;
    flushConsole(console);
    return pollLiveKeys(console, false);
}

uint8_t readKey(Console& console) {
    if (console.pendingKeys.empty() && console.live && !console.inputClosed) {
        flushConsole(console);
        waitForLiveKey(console);
    }
    if (console.pendingKeys.empty()) {
        // The end of input: Esc leaves every dialog, and the readers that would
        // go on waiting look at inputEnded.
        if (console.live) flushConsole(console);
        console.inputEnded = true;
        return keyEscape;
    }
    uint8_t key = console.pendingKeys.front();
    console.pendingKeys.pop_front();
    console.inputEnded = false;
    return key;
}

bool noKeyCanCome(const Console& console) {
    return console.pendingKeys.empty() && (!console.live || console.inputClosed);
}

void pushKeys(Console& console, std::string_view cp437Bytes) {
    for (char ch : cp437Bytes) console.pendingKeys.push_back(static_cast<uint8_t>(ch));
}

void pushScanKey(Console& console, uint8_t scanCode) {
    console.pendingKeys.push_back(0);
    console.pendingKeys.push_back(scanCode);
}

namespace {

// The line's end in the field from startColumn to lastColumn of the row: as
// many characters as leave the last column for the cursor, the rest blank.
void showInField(Console& console, const std::string& line, int startColumn, int lastColumn, int row) {
    Screen& s = console.screen;
    const std::size_t room = static_cast<std::size_t>(lastColumn - startColumn);
    const std::size_t from = line.size() > room ? line.size() - room : 0;
    int column = startColumn;
    for (std::size_t i = from; i < line.size(); ++i, ++column)
        cellAt(s, column, row) = Cell{static_cast<uint8_t>(line[i]), s.attribute};
    for (int blank = column; blank <= lastColumn; ++blank) cellAt(s, blank, row) = Cell{' ', s.attribute};
    s.cursorColumn = column;
    s.cursorRow = row;
}

// lastColumn 0: no field, the echo goes on at the cursor as the console writes it.
std::string readLineAt(Console& console, int maxLength, int lastColumn) {
    const int startColumn = console.screen.cursorColumn;
    const int row = console.screen.cursorRow;
    const bool inField = lastColumn >= startColumn && lastColumn <= screenColumns;
    std::string line;
    if (inField) showInField(console, line, startColumn, lastColumn, row);  // the field starts blank
    for (;;) {
        uint8_t key = readKey(console);
        if (console.inputEnded) break;  // no Enter will come: the line ends as it stands
        if (key == 0) {  // function and cursor keys are consumed whole and ignored
            readKey(console);
            continue;
        }
        if (key == keyEnter) break;
        if (key == keyBackspace) {
            if (!line.empty()) {
                line.pop_back();
                if (inField) showInField(console, line, startColumn, lastColumn, row);
                else writeText(console, "\b \b");
            }
            continue;
        }
        if (key < 32) continue;
        if (static_cast<int>(line.size()) >= maxLength) continue;
        line += static_cast<char>(key);
        if (inField) showInField(console, line, startColumn, lastColumn, row);
        else writeChar(console, key);
    }
    return line;
}

}  // namespace

std::string readLine(Console& console, int maxLength) { return readLineAt(console, maxLength, 0); }

std::string readLineInField(Console& console, int maxLength, int lastColumn) {
    return readLineAt(console, maxLength, lastColumn);
}
