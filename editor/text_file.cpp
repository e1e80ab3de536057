#include "editor/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "editor/edit_run.h"
#include "shell/session.h"

namespace {

constexpr char carriageReturn = 13;
constexpr char lineFeed = 10;
constexpr char ctrlZ = 26;  // ends the text
constexpr std::size_t readChunkBytes = 16 * 1024;
constexpr std::size_t writeChunkBytes = 64 * 1024;

bool appendToChain(EditBuffer& buffer, TextLines& lines, std::string_view text) {
    EditLine* line = newEditLine(buffer);
    if (!line) return false;
    if (!storeLineText(buffer, *line, text)) {
        releaseHook(line);
        return false;
    }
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

// Turns the characters of one file line, handed over in pieces as they come
// from the read chunks, into editor lines. A line of 80 characters or more is
// split into lines of 79 and a rest (nothing is dropped); without splitting, a
// line keeps its first 79. Only the characters of a line that spans two chunks
// are copied, and never more than 80 of them.
struct LineBuilder {
    EditBuffer& buffer;
    TextLines& lines;
    bool split;
    char held[maxLineLength + 1] = {};
    std::size_t heldLength = 0;
    std::size_t lineLength = 0;  // characters of the current file line so far
    bool outOfMemory = false;

    bool emit(std::string_view text) {
        if (!outOfMemory && !appendToChain(buffer, lines, text)) outOfMemory = true;
        return !outOfMemory;
    }

    void add(std::string_view piece) {
        lineLength += piece.size();
        if (!split) {
            std::size_t take = std::min(piece.size(), maxLineLength - std::min<std::size_t>(heldLength, maxLineLength));
            std::memcpy(held + heldLength, piece.data(), take);
            heldLength += take;
            return;
        }
        while (!piece.empty() && !outOfMemory) {
            if (heldLength == 0 && piece.size() > maxLineLength) {
                // 80 or more characters at hand: a full line of 79, straight from the chunk.
                emit(piece.substr(0, maxLineLength));
                piece.remove_prefix(maxLineLength);
                lines.longLinesSplit = true;
                continue;
            }
            std::size_t take = std::min(piece.size(), sizeof held - heldLength);
            std::memcpy(held + heldLength, piece.data(), take);
            heldLength += take;
            piece.remove_prefix(take);
            if (heldLength == sizeof held) {
                emit(std::string_view(held, maxLineLength));
                held[0] = held[maxLineLength];
                heldLength = 1;
                lines.longLinesSplit = true;
            }
        }
    }

    // The line end: what is left of the line (0 to 79 characters) is a line.
    // A whole line found in one chunk goes straight from there.
    void end(std::string_view rest = {}) {
        if (heldLength == 0 && rest.size() <= maxLineLength) {
            emit(rest);
        } else {
            add(rest);
            emit(std::string_view(held, heldLength));
        }
        heldLength = 0;
        lineLength = 0;
    }
};

}  // namespace

ReadOutcome readTextLines(Session& session, EditBuffer& buffer, DosFile& file, TextLines& lines,
                          bool splitLongLines, bool showProgress) {
    LineBuilder builder{buffer, lines, splitLongLines};
    char chunk[readChunkBytes];
    long fileLines = 0;
    bool skipLineFeed = false;  // a CR ended the last chunk: a LF first in this one belongs to it
    bool textEnded = false;
    while (!textEnded && !builder.outOfMemory) {
        long count = readDosFile(file, chunk, sizeof chunk);
        if (count <= 0) break;
        const char* at = chunk;
        const char* limit = chunk + count;
        // A Ctrl-Z ends the text: it and everything after it are no part of it.
        if (const void* z = std::memchr(at, ctrlZ, static_cast<std::size_t>(count))) {
            limit = static_cast<const char*>(z);
            textEnded = true;
        }
        if (skipLineFeed && at < limit && *at == lineFeed) ++at;
        skipLineFeed = false;
        // The next CR and the next LF are each searched once and kept until
        // passed, so a file with only one of them is not searched over again
        // for the other at every line.
        const char* nextCr = nullptr;
        const char* nextLf = nullptr;
        while (at < limit && !builder.outOfMemory) {
            if (nextCr < at) {
                auto* found = static_cast<const char*>(std::memchr(at, carriageReturn, static_cast<std::size_t>(limit - at)));
                nextCr = found ? found : limit;
            }
            if (nextLf < at) {
                auto* found = static_cast<const char*>(std::memchr(at, lineFeed, static_cast<std::size_t>(limit - at)));
                nextLf = found ? found : limit;
            }
            const char* lineEnd = std::min(nextCr, nextLf);
            if (lineEnd == limit) {
                builder.add(std::string_view(at, static_cast<std::size_t>(limit - at)));
                break;
            }
            // CR LF, a CR alone, or a LF alone as in files written on Linux (the
            // assembler counts the same lines, so its error line is the editor's line).
            builder.end(std::string_view(at, static_cast<std::size_t>(lineEnd - at)));
            if (showProgress && ++fileLines % 10 == 0) spinnerStep(session.console, session.spinner);
            at = lineEnd + 1;
            if (*lineEnd == carriageReturn) {
                if (at < limit) {
                    if (*at == lineFeed) ++at;
                } else {
                    skipLineFeed = true;
                }
            }
        }
    }
    if (builder.outOfMemory) return ReadOutcome::OutOfMemory;
    // A last line without a line end is still a line; a line end right before
    // the end of the text gives no extra empty one.
    if (builder.lineLength > 0) builder.end();
    if (builder.outOfMemory) return ReadOutcome::OutOfMemory;
    if (file.failed) return ReadOutcome::ReadError;
    return ReadOutcome::Complete;
}

bool writeTextFile(Session& session, std::string_view dosName, const EditLine* from, const EditLine* to,
                   bool dropTrailingSpaces, bool showProgress) {
    DosFile file;
    if (!createDosFileReplacing(session.files, dosNameOfFile(session.files, dosName), file)) return false;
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
    if (!openDosFileRead(session.files, dosNameOfFile(session.files, run.fileName), file)) {
        // Only a file that is not there starts as a new text; one that is there
        // but cannot be read (no permission, no regular file) would be replaced
        // by the empty text at the next save.
        return file.openError == ENOENT || file.openError == ENOTDIR ? LoadResult::NotFound : LoadResult::ReadError;
    }
    TextLines lines;
    ReadOutcome outcome = readTextLines(session, run.buffer, file, lines, true, true);
    (void)closeDosFile(file);
    run.longLinesSplit = lines.longLinesSplit;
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
