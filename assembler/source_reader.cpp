// Source input and line scanner: the characters of the main file and of at
// most one include file, the line counters, the history ring for the error
// report, and the structure of a source line (label, mnemonic, operand, comment).
#include <cstring>

#include "assembler/assembler_run.h"
#include "shell/session.h"

namespace {

// Next byte of one input: -1 at its end (no more data, or a Ctrl-Z).
int fetchInputByte(AssemblerRun& run, SourceInput& input) {
    if (input.ended) return -1;
    int c;
    if (input.fromMemory) {
        c = input.memoryPosition < input.memory.size() ? static_cast<uint8_t>(input.memory[input.memoryPosition++]) : -1;
    } else if (input.file.bufferPosition < input.file.buffer.size()) {
        c = input.file.buffer[input.file.bufferPosition++];
    } else {
        c = readDosByte(input.file);
        if (c < 0 && input.file.failed) {
            // A broken medium in the middle of the source must not give a
            // code file made of half the program.
            input.ended = true;
            reportError(run, "Lesefehler in der Quelldatei");
            return -1;
        }
    }
    if (c < 0 || c == endOfFileMark) {
        input.ended = true;
        return -1;
    }
    return c;
}

void closeInput(SourceInput& input) {
    if (input.open && !input.fromMemory) (void)closeDosFile(input.file);
    input.open = false;
    input.ended = true;
}

}  // namespace

void resetHistory(SourceReader& reader) {
    std::memset(reader.history, ' ', sizeof reader.history);
    reader.history[0] = static_cast<char>(carriageReturn);
    reader.historyIndex = 1;
}

void initAssemblerRun(AssemblerRun& run) {
    run.locationCounter = 0;
    run.variableCounter = 0;
    initCodeImage(run.codeImage);
    run.codeImage.startAddress = 0;
    run.fixups = nullptr;
    run.symbols = nullptr;
    run.symbolCount = 0;
    run.listingOn = false;
    run.endReached = false;
    run.inIf = false;
    run.skipping = false;
    SourceReader& reader = run.reader;
    reader.currentChar = 0;
    reader.includeActive = false;
    reader.includePending = false;
    reader.mainLine = 1;
    reader.includeLine = 1;
    reader.noError = true;
    for (std::string& line : reader.errorPanel) line.clear();
    resetHistory(reader);
    run.line = LineState{};
}

uint8_t readSourceChar(AssemblerRun& run) {
    SourceReader& reader = run.reader;
    if (!reader.noError) {
        reader.currentChar = 0;
        return 0;
    }
    int c = -1;
    if (reader.includeActive) {
        c = fetchInputByte(run, reader.includeFile);
        if (c < 0) {
            reader.includeActive = false;
            closeInput(reader.includeFile);
            resetHistory(reader);
        }
    }
    if (c < 0) c = fetchInputByte(run, reader.mainFile);
    if (c < 0 || !reader.noError) {
        reader.currentChar = 0;
        return 0;
    }
    if (c == carriageReturn) {
        if (reader.includeActive) ++reader.includeLine;
        else ++reader.mainLine;
        if (reader.mainLine % 5 == 0) spinnerStep(run.session.console, run.session.spinner);
    }
    if (c != lineFeed) {
        reader.history[reader.historyIndex] = static_cast<char>(c);
        reader.historyIndex = reader.historyIndex == historySize - 1 ? 0 : reader.historyIndex + 1;
    }
    reader.currentChar = static_cast<uint8_t>(c);
    return reader.currentChar;
}

void closeSourceFiles(AssemblerRun& run) {
    closeInput(run.reader.mainFile);
    closeInput(run.reader.includeFile);
    run.reader.includeActive = false;
    run.reader.includePending = false;
}

void readComment(AssemblerRun& run) {
    while (run.line.cur != carriageReturn) {
        run.line.commentText.push(static_cast<char>(run.line.cur));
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
    LineState& line = run.line;
    line.lineStart = run.locationCounter;
    line.labelValue = run.locationCounter;
    line.listingLine.clear();
    line.mnemonicField.clear();
    line.labelField.clear();
    line.operandText.clear();
    line.commentText.clear();
    line.forwardRef = false;
    line.wide = true;
    line.yPrefix = 0x18;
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
            reader.includeActive = true;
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
