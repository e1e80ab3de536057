#include "editor/text_file.h"

#include <string>

#include "editor/edit_run.h"
#include "shell/session.h"

namespace {

constexpr int carriageReturn = 13;
constexpr int lineFeed = 10;
constexpr int endOfText = 26;  // Ctrl-Z
constexpr std::size_t maxReadLength = 255;
constexpr std::size_t writeChunkBytes = 64 * 1024;

// One byte of look-ahead over the file, so that a line end right before the
// end of the text is known as the last one.
struct ByteReader {
    DosFile& file;
    int ahead = -2;  // -2: nothing read ahead
    int peek() {
        if (ahead == -2) ahead = readDosByte(file);
        return ahead;
    }
    int take() {
        int b = peek();
        ahead = -2;
        return b;
    }
    bool atEnd() {
        int b = peek();
        return b < 0 || b == endOfText;
    }
};

// Reads one line (at most 255 characters kept) and its line end: CR LF, a CR
// alone, or a LF alone as in files written on Linux (the assembler counts the
// same lines, so its error line is the editor's line).
void readOneLine(ByteReader& reader, std::string& line) {
    line.clear();
    while (!reader.atEnd()) {
        int b = reader.take();
        if (b == lineFeed) return;
        if (b == carriageReturn) {
            if (reader.peek() == lineFeed) reader.take();
            return;
        }
        if (line.size() < maxReadLength) line.push_back(static_cast<char>(b));
    }
}

bool appendToChain(EditBuffer& buffer, TextLines& lines, std::string_view text) {
    EditLine* line = newEditLineWith(buffer, text);
    if (!line) return false;
    if (lines.last) {
        lines.last->next = line;
        line->prev = lines.last;
    } else {
        lines.first = line;
    }
    lines.last = line;
    ++lines.count;
    return true;
}

}  // namespace

ReadOutcome readTextLines(Session& session, EditBuffer& buffer, DosFile& file, TextLines& lines,
                          bool splitLongLines, bool showProgress) {
    ByteReader reader{file};
    std::string line;
    line.reserve(maxReadLength);
    long fileLines = 0;
    while (!reader.atEnd()) {
        readOneLine(reader, line);
        if (showProgress && ++fileLines % 10 == 0) spinnerStep(session.console, session.spinner);
        std::string_view rest = line;
        if (splitLongLines) {
            while (rest.size() >= maxLineLength + 1) {
                if (!appendToChain(buffer, lines, rest.substr(0, maxLineLength))) return ReadOutcome::OutOfMemory;
                rest.remove_prefix(maxLineLength);
            }
        }
        if (!appendToChain(buffer, lines, rest.substr(0, std::min<std::size_t>(rest.size(), maxLineLength))))
            return ReadOutcome::OutOfMemory;
    }
    if (file.failed) return ReadOutcome::ReadError;
    return ReadOutcome::Complete;
}

bool writeTextFile(Session& session, std::string_view dosName, const EditLine* from, const EditLine* to,
                   bool dropTrailingSpaces, bool showProgress) {
    DosFile file;
    if (!createDosFileReplacing(session.files, expandDosName(session.files, dosName), file)) return false;
    std::string chunk;
    chunk.reserve(writeChunkBytes + 128);
    bool ok = true;
    long count = 0;
    for (const EditLine* line = from; line && ok; line = line == to ? nullptr : line->next) {
        std::string_view text = lineText(*line);
        if (dropTrailingSpaces) {
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        }
        chunk += text;
        chunk += "\r\n";
        if (showProgress && ++count % 10 == 0) spinnerStep(session.console, session.spinner);
        if (chunk.size() >= writeChunkBytes) {
            ok = writeDosFile(file, chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    if (ok && !chunk.empty()) ok = writeDosFile(file, chunk.data(), chunk.size());
    if (ok && commitDosFile(file)) return true;
    abandonDosFile(file);
    return false;
}

LoadResult loadText(EditorRun& run) {
    Session& session = run.session;
    writeText(run.console, "Lade  ");
    writeText(run.console, run.fileName);
    writeLine(run.console, " ...");
    DosFile file;
    if (!openDosFileRead(session.files, expandDosName(session.files, run.fileName), file)) return LoadResult::NotFound;
    TextLines lines;
    ReadOutcome outcome = readTextLines(session, run.buffer, file, lines, true, true);
    (void)closeDosFile(file);
    if (outcome != ReadOutcome::Complete) {
        // A text that is only partly in memory must never be saved over the file.
        if (lines.first) releaseChain(lines.first, lines.last);
        return outcome == ReadOutcome::OutOfMemory ? LoadResult::OutOfMemory : LoadResult::ReadError;
    }
    if (lines.count == 0) return LoadResult::Loaded;  // an empty text is the one empty line
    EditBuffer& b = run.buffer;
    releaseChain(b.first, b.last);
    b.first = b.current = b.top = lines.first;
    b.last = lines.last;
    b.lineCount = lines.count;
    return LoadResult::Loaded;
}

bool saveText(EditorRun& run) {
    clearScreen(run.console);
    writeText(run.console, "Speichere ");
    writeText(run.console, run.fileName);
    writeLineEnd(run.console);
    if (writeTextFile(run.session, run.fileName, run.buffer.first, run.buffer.last, true, true)) return true;
    gotoColumnRow(run.console, 1, 2);
    writeLine(run.console, "Textdatei konnte nicht gespeichert werden");
    flushConsole(run.console);  // the message must stand on the terminal during the wait
    waitMs(run.session.clock, 1000);
    return false;
}
