// Source input and line scanner: the characters of the main file and of at
// most one include file, the line counters, the history ring for the error
// report, and the structure of a source line (label, mnemonic, operand, comment).
#include <algorithm>
#include <cstring>

#include "assembler/assembler_run.h"
#include "platform/arena.h"
#include "shell/session.h"

namespace {

// The text fetched so far ends with a line end (or is empty: the look-behind
// of a new input is 0).
bool endsWithLineEnd(const SourceInput& input) {
    uint8_t last = input.next[-1];
    return last == carriageReturn || last == lineFeed || last == 0;
}

void closeInput(SourceInput& input) {
    if (input.open && !input.fromMemory) (void)closeDosFile(input.file);
    input.open = false;
    input.ended = true;
    input.next = input.end;
}

// The next piece of a file into its buffer; at the end of the data (or after a
// read error, reported) the input has ended.
void refill(AssemblerRun& run, SourceInput& input) {
    SourceReader& reader = run.reader;
    // The ring must take the characters of the old piece before they go.
    flushHistory(reader);
    if (!input.open) {
        input.ended = true;
        return;
    }
    // The last two bytes fetched become the look-behind of the new piece (the
    // look-behind itself when the old piece was shorter).
    std::memmove(input.buffer - sourceLookBehind, input.end - sourceLookBehind, sourceLookBehind);
    long count;
    if (input.fromMemory) {
        // A text in memory is copied piece by piece: the line feeds are
        // changed in the copy, never in the caller's text.
        count = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(input.textEnd - input.textNext),
                                                        input.capacity));
        if (count > 0) std::memcpy(input.buffer, input.textNext, static_cast<std::size_t>(count));
        input.textNext += count;
    } else {
        count = readDosFile(input.file, input.buffer, input.capacity);
    }
    input.start = input.next = input.end = input.buffer;
    reader.historyFrom = input.next;
    if (count < 0) {
        // A broken medium in the middle of the source must not give a code
        // file made of half the program.
        input.ended = true;
        reportError(run, "Lesefehler in der Quelldatei");
        return;
    }
    if (count == 0) input.ended = true;
    input.end = input.buffer + count;
    // A control character after the piece ends every scan of the direct path
    // for plain lines there (assembleSimpleLine).
    input.buffer[count] = 0;
}

// The buffer of an input: the one it had, if large enough (an include file
// opened again), else a new one from the arena; false: no memory (reported).
bool takeBuffer(AssemblerRun& run, SourceInput& input, uint8_t* buffer, std::size_t capacity, std::size_t bytes) {
    if (buffer && capacity >= bytes) {
        input.buffer = buffer;
        input.capacity = capacity;
    } else {
        auto* memory = static_cast<uint8_t*>(arenaAllocate(run.session.arena, sourceLookBehind + bytes + sourceSlack));
        input.buffer = memory ? memory + sourceLookBehind : nullptr;
        input.capacity = bytes;
    }
    if (input.buffer) {
        std::memset(input.buffer - sourceLookBehind, 0, sourceLookBehind);
        std::memset(input.buffer + input.capacity, 0, sourceSlack);
        return true;
    }
    input.capacity = 0;
    reportError(run, "Speicher voll");
    return false;
}

}  // namespace

bool openSourceFile(AssemblerRun& run, SourceInput& input, std::string_view dosName) {
    uint8_t* buffer = input.buffer;  // an include file opened again reuses its buffer
    std::size_t capacity = input.capacity;
    input = SourceInput{};
    if (!openDosFileRead(run.session.files, dosName, input.file)) return false;
    if (!takeBuffer(run, input, buffer, capacity, sourceBufferBytes)) {
        (void)closeDosFile(input.file);
        return false;
    }
    input.open = true;
    input.start = input.next = input.end = input.buffer;
    if (&input == &activeInput(run.reader)) run.reader.historyFrom = input.next;
    return true;
}

void openSourceText(AssemblerRun& run, SourceInput& input, std::string_view text) {
    uint8_t* buffer = input.buffer;
    std::size_t capacity = input.capacity;
    input = SourceInput{};
    input.fromMemory = true;
    input.textNext = reinterpret_cast<const uint8_t*>(text.data());
    input.textEnd = input.textNext + text.size();
    if (takeBuffer(run, input, buffer, capacity, std::clamp<std::size_t>(text.size(), 1, sourceBufferBytes))) {
        input.open = true;
    } else {
        input.ended = true;
    }
    input.start = input.next = input.end = input.buffer;
    if (&input == &activeInput(run.reader)) run.reader.historyFrom = input.next;
}

void resetHistory(SourceReader& reader) {
    std::memset(reader.history, ' ', sizeof reader.history);
    reader.history[0] = static_cast<char>(carriageReturn);
    reader.historyIndex = 1;
    reader.historyFrom = activeInput(reader).next;
    reader.lineChars = reader.previousLineChars = 0;
}

namespace {

// The line lengths after the characters [from, next) were fetched: only the
// last two lines of them are looked at.
void countColumns(SourceReader& reader, const uint8_t* from, const uint8_t* next) {
    auto endsLine = [](const uint8_t* p) { return fetchedAs(p) == carriageReturn; };
    const uint8_t* p = next;
    int32_t tail = 0;
    for (; p != from && !endsLine(p - 1); --p) tail += p[-1] != lineFeed;  // the line feed of a CR LF
    if (p == from) {
        reader.lineChars += tail;
        return;
    }
    --p;  // the line end
    int32_t before = 0;
    for (; p != from && !endsLine(p - 1); --p) before += p[-1] != lineFeed;
    reader.previousLineChars = p == from ? reader.lineChars + before : before;
    reader.lineChars = tail;
}

}  // namespace

ReadingPlace readingPlace(SourceReader& reader) {
    flushHistory(reader);
    ReadingPlace place;
    place.inInclude = reader.includeActive;
    place.line = reader.includeActive ? reader.includeLine : reader.mainLine;
    uint8_t last = lastFetchedChar(reader);
    if (last == carriageReturn) {
        --place.line;
        place.column = reader.previousLineChars + 1;
    } else {
        place.column = reader.lineChars + (last == 0 ? 1 : 0);
    }
    return place;
}

void flushHistory(SourceReader& reader) {
    const SourceInput& input = activeInput(reader);
    const uint8_t* from = reader.historyFrom;
    reader.historyFrom = input.next;
    if (!from || from >= input.next) return;
    countColumns(reader, from, input.next);
    // Every fetched character but the line feeds goes into the ring; only the
    // last turn of it can matter.
    char last[historySize];
    int count = 0;
    for (const uint8_t* p = input.next; p != from && count < historySize;) {
        uint8_t c = fetchedAs(--p);
        if (c != lineFeed) last[historySize - 1 - count++] = static_cast<char>(c);
    }
    const char* piece = last + historySize - count;
    while (count > 0) {
        int room = historySize - reader.historyIndex;
        int length = std::min(count, room);
        std::memcpy(reader.history + reader.historyIndex, piece, static_cast<std::size_t>(length));
        piece += length;
        count -= length;
        reader.historyIndex = static_cast<int16_t>((reader.historyIndex + length) % historySize);
    }
}

void initAssemblerRun(AssemblerRun& run) {
    run.locationCounter = 0;
    run.variableCounter = 0;
    initCodeImage(run.codeImage);
    run.codeImage.startAddress = 0;
    run.freeFixups = nullptr;
    run.fixupCount = 0;
    run.fixupFailure = FixupFailure{};
    run.symbols = nullptr;
    run.symbolCount = 0;
    run.symbolCapacity = 0;
    run.symbolSlots = nullptr;
    run.slotTags = nullptr;
    run.slotCount = 0;
    std::fill(std::begin(run.recentSymbols), std::end(run.recentSymbols), RecentSymbol{});
    run.symbolsOrdered = false;
    run.listingOn = false;
    run.endReached = false;
    run.inIf = false;
    run.skipping = false;
    SourceReader& reader = run.reader;
    reader.currentChar = 0;
    reader.slowNext = nullptr;
    setIncludeActive(reader, false);
    reader.includePending = false;
    reader.mainLine = 1;
    reader.includeLine = 1;
    reader.noError = true;
    for (std::string& line : reader.errorPanel) line.clear();
    resetHistory(reader);
    run.line = LineState{};
}

void countLineEnd(AssemblerRun& run) {
    SourceReader& reader = run.reader;
    if (reader.includeActive) ++reader.includeLine;
    else ++reader.mainLine;
    if (run.session.spinner.drawn && reader.mainLine % 5 == 0) spinnerStep(run.session.console, run.session.spinner);
}

uint8_t readSourceCharSlowly(AssemblerRun& run) {
    SourceReader& reader = run.reader;
    for (;;) {
        SourceInput& input = activeInput(reader);
        if (reader.noError && input.next == input.end && !input.ended) refill(run, input);
        if (!reader.noError) break;
        if (input.next != input.end) {
            uint8_t c = *input.next;
            if (c == endOfFileMark) {
                // Ctrl-Z ends a DOS text file; it is not fetched.
                input.ended = true;
                input.end = input.next;
            } else if (c == 0) {
                // The reader's 0 means "nothing more": a zero byte in the text
                // would end the source unnoticed and give a code file of its
                // first part only.
                reportError(run, "Zeichen 0 in der Quelldatei");
                break;
            } else {
                c = fetchedAs(input.next);
                ++input.next;
                if (c == carriageReturn) countLineEnd(run);
                reader.currentChar = c;
                reader.slowNext = input.next;
                return c;
            }
        }
        if (!input.ended) continue;
        if (!reader.includeActive) break;
        if (!input.lineClosed && !endsWithLineEnd(input)) {
            // The include file's last line has no line end: it ends here, so
            // that it does not run on into the rest of the INCL line's successor.
            input.lineClosed = true;
            flushHistory(reader);
            reader.previousLineChars = reader.lineChars;
            reader.lineChars = 0;
            countLineEnd(run);
            reader.currentChar = carriageReturn;
            reader.slowNext = input.next;
            return carriageReturn;
        }
        // The include file is at its end: on in the main file.
        setIncludeActive(reader, false);
        closeInput(reader.includeFile);
        resetHistory(reader);
    }
    reader.currentChar = 0;
    reader.slowNext = activeInput(reader).next;
    return 0;
}

void closeSourceFiles(AssemblerRun& run) {
    closeInput(run.reader.mainFile);
    closeInput(run.reader.includeFile);
    setIncludeActive(run.reader, false);
    run.reader.includePending = false;
}

void readComment(AssemblerRun& run) {
    // Only the listing shows the comment: without it the text is passed over,
    // eight bytes at a time up to the next line end or control character.
    bool keep = run.listingOn;
    FixedString<fieldLength>& comment = run.line.commentText;
    while (run.line.cur != carriageReturn) {
        SourceInput& input = activeInput(run.reader);
        const uint8_t* first = input.next;
        input.next = findControlCharacter(first, input.end);
        if (keep) {
            comment.push(static_cast<char>(run.line.cur));
            comment.append(std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(input.next - first)));
        }
        nextChar(run);
    }
}

namespace {

// The dispatch of a word in mnemonicField; a recognised statement leaves the
// rest of its line as comment.
void dispatchWord(AssemblerRun& run) {
    LineState& line = run.line;
    line.recognised = true;
    dispatch(run);
    if (line.recognised && line.cur != carriageReturn) {
        nextNonSpace(run);
        readComment(run);
    }
}

}  // namespace

void assembleLine(AssemblerRun& run) {
    if (assembleSimpleLine(run)) return;
    LineState& line = run.line;
    startLineState(line, run.locationCounter);
    line.listingLine.clear();
    if (run.listingOn) beginListingLine(run);

    nextNonSpace(run);
    if (line.cur == lineFeed) nextNonSpace(run);
    if (line.cur == carriageReturn) {
        // an empty line
    } else if (line.cur == ';' || line.cur == '*') {
        readComment(run);
    } else {
        readWord(run, line.mnemonicField);
        dispatchWord(run);
        if (!line.recognised) {
            // Not an instruction or directive: the word is the line's label.
            line.labelField.assign(line.mnemonicField.view());
            line.mnemonicField.clear();
            skipSpaces(run);
            if (line.cur == ';' || line.cur == '*') {
                readComment(run);
            } else if (line.cur != carriageReturn) {
                readWord(run, line.mnemonicField);
                dispatchWord(run);
                if (!line.recognised) reportError(run, "unbekannte Anweisung");
            }
        }
    }
    if (!line.labelField.empty() && !run.skipping) defineLabel(run);
    if (run.listingOn) {
        printListingLine(run);
        pollListingKey(run);
    }
    // The include file takes over after the INCL line, whose comment was still
    // read from the main file.
    SourceReader& reader = run.reader;
    if (reader.includePending) {
        reader.includePending = false;
        if (reader.noError) {
            setIncludeActive(reader, true);
            reader.includeLine = 1;
            resetHistory(reader);
            // An INCL on the last line without a line end: the main file's end
            // is not the end of the source while the include file has text.
            run.endReached = false;
        } else {
            closeInput(reader.includeFile);
        }
    }
}

void assembleSource(AssemblerRun& run) {
    while (run.reader.noError && !run.endReached) assembleLine(run);
}
