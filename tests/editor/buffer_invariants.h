// The invariants of the editor's text buffer, for the editor tests and the
// editor's fuzz target alike: the line list, the counts, the current and the
// top line, the screen row and the shown block.
#pragma once
#include <string>

#include "editor/edit_buffer.h"

// Empty while every invariant holds; else what is broken.
inline std::string editBufferFault(const EditBuffer& b) {
    if (!b.first || !b.last || b.first->prev || b.last->next) return "list ends";
    int count = 0;
    int currentNumber = 0;
    int topNumber = 0;
    const EditLine* previous = nullptr;
    for (const EditLine* line = b.first; line; line = line->next) {
        ++count;
        if (line->prev != previous) return "prev of line " + std::to_string(count);
        if (line == b.current) currentNumber = count;
        if (line == b.top) topNumber = count;
        std::string_view text = lineText(*line);
        if (text.size() > maxLineLength) return "line " + std::to_string(count) + " too long";
        if (line->capacityClass > 3 || (line->capacityClass != 0 && text.size() >= capacityBytes(line->capacityClass)))
            return "line " + std::to_string(count) + " overflows its buffer";
        if (line->capacityClass < capacityClassFor(text.size()))
            return "line " + std::to_string(count) + " class too small";
        previous = line;
        if (count > b.lineCount + 1) return "list longer than lineCount";
    }
    if (previous != b.last) return "last is not the end of the list";
    if (count != b.lineCount) return "lineCount " + std::to_string(b.lineCount) + " != " + std::to_string(count);
    if (!currentNumber || !topNumber) return "current or top not in the list";
    if (currentNumber != b.lineNo) return "lineNo " + std::to_string(b.lineNo) + " != " + std::to_string(currentNumber);
    if (topNumber > currentNumber) return "top after current";
    if (b.screenRow < 2 || b.screenRow > 24) return "screenRow " + std::to_string(b.screenRow);
    if (currentNumber - topNumber != b.screenRow - 2) return "screenRow vs top";
    if (b.column < 1) return "column " + std::to_string(b.column);
    if (b.blockShown && !(1 <= b.blockBegin && b.blockBegin <= b.blockEnd))
        return "shown block " + std::to_string(b.blockBegin) + ".." + std::to_string(b.blockEnd);
    return "";
}
