// Search and replace, forwards from the cursor. Only a..z are folded to
// A..Z: umlauts and every other code must match exactly.
#include <algorithm>
#include <string>

#include "editor/edit_run.h"
#include "shell/session.h"

namespace {

constexpr char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperCase(c);
    return out;
}

// Where the upper-cased pattern first occurs in the text, each character of
// the text upper-cased as it is compared: no copy of the line is made.
std::size_t findUpperCased(std::string_view text, std::string_view pattern) {
    if (pattern.size() > text.size()) return std::string_view::npos;
    const char first = pattern[0];
    const std::size_t lastStart = text.size() - pattern.size();
    for (std::size_t i = 0; i <= lastStart; ++i) {
        if (upperCase(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < pattern.size() && upperCase(text[i + k]) == pattern[k]) ++k;
        if (k == pattern.size()) return i;
    }
    return std::string_view::npos;
}

std::string readPrompted(EditorRun& run, std::string_view prompt) { return readRowOneLine(run, prompt); }

void showNotFound(EditorRun& run, std::string_view dots) {
    showRowOneMessage(run, run.searchText + " nicht gefunden " + std::string(dots));
}

// Scrolls the found line onto the cursor's screen row.
void bringCursorTo(EditorRun& run, const FoundPlace& place) {
    EditBuffer& b = run.buffer;
    while (b.current != place.line) {
        b.current = b.current->next;
        b.top = b.top->next;
        ++b.lineNo;
    }
    redrawText(run);
}

}  // namespace

FoundPlace findText(const EditBuffer& b, std::string_view searchText) {
    std::string pattern = upperCased(searchText);
    if (pattern.empty()) return {};
    const EditLine* line = b.current;
    if (b.column != 1) {
        std::string_view text = lineText(*line);
        if (static_cast<int>(text.size()) >= b.column) {
            std::size_t k = findUpperCased(text.substr(b.column - 1), pattern);
            if (k != std::string::npos)
                return {true, const_cast<EditLine*>(line), b.column + static_cast<int>(k)};
        }
        line = line->next;
    }
    for (; line; line = line->next) {
        std::size_t k = findUpperCased(lineText(*line), pattern);
        if (k != std::string::npos) return {true, const_cast<EditLine*>(line), static_cast<int>(k) + 1};
    }
    return {};
}

void askReplace(EditorRun& run, int foundColumn) {
    EditBuffer& b = run.buffer;
    Console& console = run.console;
    gotoColumnRow(console, 1, 1);
    writeText(console, "Ersetzen j/n :");
    clearToEndOfRow(console);
    // The cursor blinks between the found place and the question until a key
    // comes, or until none can come.
    int shownColumn = std::clamp(foundColumn, 1, screenColumns);
    while (!keyPressed(console) && !noKeyCanCome(console)) {
        gotoColumnRow(console, shownColumn, b.screenRow);
        if (keyPressed(console)) break;
        waitMs(run.session.clock, 100);
        gotoColumnRow(console, 16, 1);
        if (keyPressed(console)) break;
        waitMs(run.session.clock, 100);
    }
    uint8_t answer = readKey(console);
    if (answer == 0) {
        // A function or cursor key is a no; its scan code is taken with it.
        if (keyPressed(console)) readKey(console);
    }
    if (answer == 'y' || answer == 'Y' || answer == 'j' || answer == 'J') {
        std::string s(lineText(*b.current));
        std::size_t at = std::min<std::size_t>(foundColumn - 1, s.size());
        s.erase(at, std::min(run.searchText.size(), s.size() - at));
        s.insert(at, run.replaceText);
        if (s.size() > maxLineLength) s.resize(maxLineLength);
        if (storeLineText(b, *b.current, s)) {
            gotoColumnRow(console, 1, b.screenRow);
            setLineIntensity(run, b.lineNo);
            writeLineGlyphs(console, s);
            clearToEndOfRow(console);
            b.column += static_cast<int>(run.replaceText.size());
        } else {
            soundBell(run);
        }
    } else {
        // Declined: the cursor goes behind the found text, so that ^L goes on
        // to the next place instead of offering this one again.
        b.column = foundColumn + static_cast<int>(run.searchText.size());
    }
    drawStatusLine(run);
}

void findCommand(EditorRun& run) {
    run.searchText = readPrompted(run, "Suche : ");
    run.replaceText.clear();
    FoundPlace place = findText(run.buffer, run.searchText);
    if (place.found) {
        bringCursorTo(run, place);
        run.buffer.column = place.column + static_cast<int>(run.searchText.size());
    } else {
        showNotFound(run, "....");
    }
    drawStatusLine(run);
}

void replaceCommand(EditorRun& run) {
    run.searchText = readPrompted(run, "Suche : ");
    run.replaceText = readPrompted(run, "Ersetzen durch : ");
    FoundPlace place = findText(run.buffer, run.searchText);
    if (place.found) {
        bringCursorTo(run, place);
        run.buffer.column = place.column;
        askReplace(run, place.column);
    } else {
        showNotFound(run, ".....");
    }
    drawStatusLine(run);
}

void repeatSearch(EditorRun& run) {
    writeRowOne(run, "Suche : " + run.searchText);
    FoundPlace place = run.searchText.empty() ? FoundPlace{} : findText(run.buffer, run.searchText);
    if (!place.found) {
        showNotFound(run, "....");
        drawStatusLine(run);
        return;
    }
    bringCursorTo(run, place);
    run.buffer.column = place.column;
    if (!run.replaceText.empty()) askReplace(run, place.column);
    else run.buffer.column = place.column + static_cast<int>(run.searchText.size());
}
