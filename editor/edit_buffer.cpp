#include "editor/edit_buffer.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "platform/arena.h"

void releaseHook(void*) {}

bool initEditBuffer(EditBuffer& buffer, Arena& arena) {
    buffer.arena = &arena;
    EditLine* line = newEditLine(buffer);
    if (!line) return false;
    buffer.first = buffer.last = buffer.current = buffer.top = line;
    buffer.column = 1;
    buffer.lineNo = 1;
    buffer.screenRow = firstTextRow;
    buffer.blockBegin = 0;
    buffer.blockEnd = 0;
    buffer.blockShown = false;
    buffer.lineCount = 1;
    return true;
}

std::string_view lineText(const EditLine& line) {
    if (line.capacityClass == 0) return {};
    return std::string_view(reinterpret_cast<const char*>(line.text + 1), line.text[0]);
}

bool storeLineText(EditBuffer& buffer, EditLine& line, std::string_view text) {
    if (text.size() > maxLineLength) text = text.substr(0, maxLineLength);
    uint8_t wanted = capacityClassFor(text.size());
    if (wanted > line.capacityClass) {
        // The old buffer stays intact until the copy, so text may point into it.
        auto* fresh = static_cast<uint8_t*>(arenaAllocate(*buffer.arena, capacityBytes(wanted), 1));
        if (!fresh) return false;
        if (line.capacityClass != 0) releaseHook(line.text);
        std::memcpy(fresh + 1, text.data(), text.size());
        fresh[0] = static_cast<uint8_t>(text.size());
        line.text = fresh;
        line.capacityClass = wanted;
        return true;
    }
    if (line.capacityClass == 0) return true;  // an empty text in a line without buffer
    if (!text.empty()) std::memmove(line.text + 1, text.data(), text.size());
    line.text[0] = static_cast<uint8_t>(text.size());
    return true;
}

EditLine* newEditLine(EditBuffer& buffer) { return arenaNew<EditLine>(*buffer.arena); }

EditLine* newEditLineWith(EditBuffer& buffer, std::string_view text) {
    EditLine* line = newEditLine(buffer);
    if (!line) return nullptr;
    if (!storeLineText(buffer, *line, text)) {
        releaseHook(line);
        return nullptr;
    }
    return line;
}

void linkChainBefore(EditBuffer& buffer, EditLine* at, EditLine* chainFirst, EditLine* chainLast, int count) {
    chainFirst->prev = at->prev;
    chainLast->next = at;
    if (at->prev) at->prev->next = chainFirst;
    else buffer.first = chainFirst;
    at->prev = chainLast;
    buffer.lineCount += count;
}

void linkChainAfter(EditBuffer& buffer, EditLine* at, EditLine* chainFirst, EditLine* chainLast, int count) {
    chainLast->next = at->next;
    chainFirst->prev = at;
    if (at->next) at->next->prev = chainLast;
    else buffer.last = chainLast;
    at->next = chainFirst;
    buffer.lineCount += count;
}

void unlinkChain(EditBuffer& buffer, EditLine* chainFirst, EditLine* chainLast, int count) {
    EditLine* before = chainFirst->prev;
    EditLine* after = chainLast->next;
    if (before) before->next = after;
    else buffer.first = after;
    if (after) after->prev = before;
    else buffer.last = before;
    chainFirst->prev = nullptr;
    chainLast->next = nullptr;
    buffer.lineCount -= count;
}

bool appendLine(EditBuffer& buffer) {
    EditLine* line = newEditLine(buffer);
    if (!line) return false;
    linkChainAfter(buffer, buffer.last, line, line, 1);
    return true;
}

void removeLine(EditBuffer& buffer, EditLine* line) {
    unlinkChain(buffer, line, line, 1);
    if (line->capacityClass != 0) releaseHook(line->text);
    releaseHook(line);
}

void releaseChain(EditLine* chainFirst, EditLine* chainLast) {
    EditLine* line = chainFirst;
    while (line) {
        EditLine* following = line == chainLast ? nullptr : line->next;
        if (line->capacityClass != 0) releaseHook(line->text);
        releaseHook(line);
        line = following;
    }
}

void adjustBlockAt(EditBuffer& buffer, int lineNumber, bool inserted) {
    int& begin = buffer.blockBegin;
    int& end = buffer.blockEnd;
    // A mark that is not set (0) stays unset: shifting it would make a number
    // the user never marked.
    auto shift = [](int& mark, int d) {
        if (mark != 0) mark += d;
    };
    if (inserted) {
        // A line inserted after a block line other than the last one belongs to the block.
        if (begin <= lineNumber && lineNumber < end) {
            shift(end, 1);
        } else if (lineNumber < begin) {
            shift(begin, 1);
            shift(end, 1);
        }
        return;
    }
    if (begin <= lineNumber && lineNumber <= end) {
        // The removed line was one of the block's: the block loses that line and
        // no more. Its last line removed, the end moves up to the line before
        // instead of taking in the unmarked line that follows.
        shift(end, -1);
        if (end < begin) {
            begin = end = 0;  // the block's only line is gone: no block is left
            buffer.blockShown = false;
        }
    } else if (lineNumber < begin) {
        shift(begin, -1);
        shift(end, -1);
    }
}

bool cursorInBlock(const EditBuffer& buffer) {
    return buffer.blockBegin <= buffer.lineNo && buffer.lineNo <= buffer.blockEnd;
}

EditLine* lineAt(const EditBuffer& buffer, int number) {
    if (number < 1 || number > buffer.lineCount) return nullptr;
    // Walk from whichever known line lies nearest: the first, the cursor's or the last.
    EditLine* line = buffer.first;
    int at = 1;
    if (std::abs(number - buffer.lineNo) < number - at) {
        line = buffer.current;
        at = buffer.lineNo;
    }
    if (buffer.lineCount - number < std::abs(number - at)) {
        line = buffer.last;
        at = buffer.lineCount;
    }
    for (; at < number; ++at) line = line->next;
    for (; at > number; --at) line = line->prev;
    return line;
}

int wordRightColumn(std::string_view text, int column) {
    int length = static_cast<int>(text.size());
    int i = column;
    auto delimiterAt = [&](int k) { return isWordDelimiter(static_cast<uint8_t>(text[k - 1])); };
    if (i < 1) i = 1;
    while (i <= length && !delimiterAt(i)) ++i;
    while (i <= length && delimiterAt(i)) ++i;
    return std::max(i, column);
}

int wordLeftColumn(std::string_view text, int column) {
    int length = static_cast<int>(text.size());
    auto delimiterAt = [&](int k) { return isWordDelimiter(static_cast<uint8_t>(text[k - 1])); };
    int i = std::min(column, length);
    if (i > 1) --i;
    while (i > 1 && delimiterAt(i)) --i;
    while (i > 1 && !delimiterAt(i)) --i;
    if (i > 1) ++i;
    if (i < 1) i = 1;
    return i;
}
