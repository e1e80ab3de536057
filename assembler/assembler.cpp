// The assembler run as the Assem command starts it: the panel, the line loop,
// the fix-ups, the code file, the error report with its line number and the
// text read before the error, and the printed listing.
#include "assembler/assembler.h"

#include <algorithm>
#include <cerrno>

#include "assembler/assembler_run.h"
#include "assembler/symbol_output.h"
#include "formats/code_program.h"
#include "platform/cp437.h"
#include "platform/safe_replace.h"
#include "shell/assembled_code.h"
#include "shell/session.h"

namespace {

// Runs one assembly from the session's text file to its results in the panel, the outcome and the
// code and listing files. runAssembler redirects the printer to a listing file if one is asked for
// and calls assembleSourceFile, which opens the source, assembles it, resolves the fix-ups and
// only then saves code. The steps share the reader's noError flag: reportError clears it at the
// first error and empties both inputs so that reading stops, and each later stage tests it. The
// listing helpers build one line in run.line.listingLine, with the code columns before 21 and the
// source fields after them.
constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr std::size_t errorTextLength = 75;  // text of one source line in the error report

// Takes four bits at a time from the top and keeps leading zeros, so the field is four characters
// wide whatever the value: $0A3F gives the digits 0, A, 3, F.
template <std::size_t N>
void appendHex4(FixedString<N>& text, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) text.push(hexDigits[(value >> shift) & 15]);
}

// Walks the history ring backwards, one source line per call.
struct HistoryCursor {
    const SourceReader& reader;
    int position;
    int visited = 0;  // a line longer than the ring leaves no carriage return: one turn at most
    bool first = true;

    // Collects a line from its end to its start, then reverses it. The cut to errorTextLength
    // comes after the reversal, so a long line keeps its beginning and loses its end.
    std::string previousLine() {
        std::string text;
        // Later calls start on the carriage return where the last one stopped. Without this step
        // they would stop there again and return an empty line.
        if (!first) step();
        first = false;
        while (visited < historySize && static_cast<uint8_t>(reader.history[position]) != carriageReturn) {
            text.push_back(reader.history[position]);
            step();
        }
        std::reverse(text.begin(), text.end());
        if (text.size() > errorTextLength) text.resize(errorTextLength);
        return text;
    }
    void step() {
        position = position == 0 ? historySize - 1 : position - 1;
        // Not reset between calls, so all the lines taken through one cursor together cover at
        // most one turn of the ring.
        ++visited;
    }
};

std::string decimal(long value) { return std::to_string(value); }

}  // namespace

void reportError(AssemblerRun& run, std::string_view message) {
    SourceReader& reader = run.reader;
    // The first error wins: a later call changes neither the panel nor the recorded place, so
    // callers may go on after an error and report again.
    if (!reader.noError) return;
    // Taken before the input positions are moved to the end below.
    ReadingPlace place = readingPlace(reader);
    for (std::string& line : reader.errorPanel) line.clear();
    // historyIndex is one past the newest character, so the walk starts one slot before it; from
    // index 0 that is the last slot of the ring.
    HistoryCursor cursor{reader, reader.historyIndex == 0 ? historySize - 1 : reader.historyIndex - 1};
    // Row 4 gets the line in error as far as it was read, rows 3 to 1 the lines before it, nearest
    // first. With mainLine at 2 only back = 1 passes the test, so row 3 is filled and rows 2 and 1
    // stay empty.
    reader.errorPanel[4] = cursor.previousLine();
    for (int back = 1; back <= 3; ++back)
        if (reader.mainLine > back) reader.errorPanel[4 - back] = cursor.previousLine();
    reader.errorPanel[0] = place.inInclude ? "Fehler in Zeile (Include): " : "Fehler in Zeile : ";
    reader.errorPanel[0] += decimal(place.line);
    reader.errorPanel[5].assign(message.substr(0, std::min(message.size(), panelLineCapacity)));
    reader.errorInInclude = place.inInclude;
    reader.errorLine = place.line;
    reader.errorColumn = place.column;
    // Kept whole for the outcome; only the panel row is cut to panelLineCapacity.
    reader.errorMessage.assign(message);
    reader.noError = false;
    // The reader yields nothing more: the next fetch takes the slow path, which sees the error.
    reader.mainFile.next = reader.mainFile.end;
    reader.includeFile.next = reader.includeFile.end;
    // Moved along with the input, so that the text skipped here does not lie between historyFrom
    // and the read position.
    reader.historyFrom = activeInput(reader).next;
}

void beginListingLine(AssemblerRun& run) {
    FixedString<listingLineLength>& listing = run.line.listingLine;
    listing.clear();
    // The address and ": " take six columns, as in "C000: ", which leaves 15 of the 21 code
    // columns for bytes.
    appendHex4(listing, run.locationCounter);
    listing.append(": ");
}

void printListingLine(AssemblerRun& run) {
    LineState& line = run.line;
    std::string text(line.listingLine.view());
    // Sets the length exactly: short text is filled with spaces, and text already past the column
    // is cut there, so that the next field starts in its place.
    auto padTo = [&](std::size_t width) { text.resize(width, ' '); };
    padTo(21);
    text += line.labelField.view();
    padTo(32);
    text += line.mnemonicField.view();
    padTo(38);
    if (!line.operandText.empty()) {
        text += line.operandText.view();
        text += ' ';
    }
    // Only pads, never cuts: an operand of 12 characters ends with its space at column 51, and the
    // comment follows there instead of at 48.
    if (text.size() < 48) padTo(48);
    text += line.commentText.view();
    printLine(run.session.printer, text);
}

void flushListing(AssemblerRun& run, std::size_t bytesNext) {
    // The code columns end at 21: a word whose second byte would not fit
    // there starts a new line, as the printed line is cut at that column.
    std::size_t size = run.line.listingLine.size();
    // Counts three columns per byte. At size 18 one more byte just fits (18 + 3 = 21), but a word
    // (18 + 6 = 24) prints the line first.
    if (!run.listingOn || (size < 20 && size + 3 * bytesNext <= 21)) return;
    printLine(run.session.printer, run.line.listingLine.view());
    beginListingLine(run);
}

// For lines that show a value instead of code, such as EQU. After the six address columns come
// nine spaces and four digits, 19 in all, which stays clear of the label column at 21.
void replaceAddressField(AssemblerRun& run, uint16_t value) {
    if (!run.listingOn) return;
    FixedString<listingLineLength>& listing = run.line.listingLine;
    listing.length = static_cast<uint8_t>(std::min<std::size_t>(listing.length, 9));
    listing.append("         ");
    appendHex4(listing, value);
}

void pollListingKey(AssemblerRun& run) {
    Console& console = run.session.console;
    // Without a waiting key the run goes on at once; a key other than Esc is taken and dropped.
    if (!keyPressed(console)) return;
    uint8_t key = readKey(console);
    if (key == 0) {
        (void)readKey(console);  // the scan code of a function or cursor key
        return;
    }
    // Esc stops a listed run; an error already reported stays the one shown.
    if (key == keyEscape) reportError(run, "Abbruch mit Esc");
}

namespace {

// The code where tavo-asm -o says, in the format it asks for.
bool writeAssembledCodeTo(const AssemblerOptions& options, const CodeImage& image, Session& session,
                          std::string& failure) {
    CodeProgram program;
    if (!programFromImage(image, program, session.arena)) {
        failure = "Speicher voll";
        return false;
    }
    FormattedProgram formatted;
    // The whole output is built in memory before the path is touched, so a program that cannot be
    // formatted leaves an existing file as it was.
    if (!formatProgram(program, static_cast<CodeFormat>(options.codeFormat), options.codeHeaderName, formatted, failure))
        return false;
    return writeBytesToPath(options.codePath, formatted.bytes, failure);
}

uint32_t definedLabels(const AssemblerRun& run) {
    uint32_t count = 0;
    // Labels that were named in an operand but not defined have entries too; they add 0 here.
    for (uint32_t i = 0; i < run.symbolCount; ++i) count += run.symbols[i].defined;
    return count;
}

// The run itself, with the printer as the session has it.
AssemblerOutcome assembleSourceFile(Session& session, const AssemblerOptions& options) {
    AssemblerOutcome outcome;
    ShellState& shell = session.shell;
    MessagePanel& panel = session.panel;
    std::string heading = "          Assembler: ";
    heading += shell.textFileName;
    setPanelLine(panel, 3, heading);
    showMessagePanel(session.console, panel);
    bool codeToPath = !options.codePath.empty();

    AssemblerRun run(session);
    run.options = &options;
    initAssemblerRun(run);
    // Lives in this frame beside run, which keeps only a pointer to it; writeSymbolOutput needs it
    // until the end of the run.
    InstructionLines instructionLines;
    run.instructionLines = &instructionLines;
    bool opened = openSourceFile(run, run.reader.mainFile, shell.textFileName);
    // False with noError still set means the file could not be opened. If an error was reported
    // instead, such as no memory for the buffer, control goes on past the skipped assembly to the
    // error branch below.
    if (!opened && run.reader.noError) {
        setPanelLine(panel, 5, "Datei " + shell.textFileName + " existiert nicht");
        shell.codeFileChosen = false;
        shell.editorStartLine = 1;
        outcome.place.file = shell.textFileName;
        outcome.message = panel.lines[4];
        return outcome;
    }
    outcome.sourceOpened = opened;
    // Remembered so that only a printer that fails during this run brings a warning, not one that
    // had failed before.
    bool printerFailedBefore = session.printer.failed;
    bool reachedCodeFile = false;

    if (opened) assembleSource(run);
    closeSourceFiles(run);

    SourceReader& reader = run.reader;
    outcome.linesRead = reader.mainLine;
    if (reader.noError) {
        std::string fixupMessage;
        resolveFixups(run, fixupMessage);
        // Tested again because resolving can itself fail. Such an error has its place in
        // fixupFailure, as the reader has long passed the reference.
        if (!reader.noError) {
            setPanelLine(panel, 5, fixupMessage);
            shell.codeFileChosen = false;
            const FixupFailure& failure = run.fixupFailure;
            outcome.place = {failure.inInclude ? reader.includeName : shell.textFileName, failure.line, failure.column};
            outcome.message = fixupMessage;
        } else if (run.codeImage.byteCount > 0xFFFF) {
            // The code file counts its bytes in 16 bits.
            std::string message = "Code zu lang: " + decimal(run.codeImage.byteCount);
            message += " Bytes, höchstens 65535"_cp;
            setPanelLine(panel, 5, message);
            shell.codeFileChosen = false;
            outcome.place.file = shell.textFileName;
            outcome.message = message;
        } else {
            // listingOn is as the last listing directive left it, so a source that switches the
            // listing off before its end gets no symbol list.
            if (run.listingOn) printSymbolList(run);
            std::string failure;
            outcome.byteCount = run.codeImage.byteCount;
            // Set before saving, so the caller has the code even if the file cannot be written;
            // codeWritten tells the two cases apart.
            outcome.code = run.codeImage;
            outcome.labelCount = definedLabels(run);
            bool saved = codeToPath ? writeAssembledCodeTo(options, run.codeImage, session, failure)
                                    : saveAssembledCode(shell, run.codeImage, session.console, session.files, &failure);
            if (saved) {
                outcome.codeWritten = true;
                setPanelLine(panel, 2, "0 Fehler   Codedatei mit " + decimal(run.codeImage.byteCount) + " Bytes erzeugt");
                if (run.codeImage.addressWrapped) {
                    setPanelLine(panel, 4, "Warnung: Überlauf $FFFF..$0000\a"_cp);
                    const WrapPlace& wrap = run.wrap;
                    AssemblerWarning warning;
                    warning.place = {wrap.inInclude ? wrap.includeName : shell.textFileName, wrap.line, wrap.column};
                    warning.message = std::string("Überlauf $FFFF..$0000"_cp);
                    outcome.warnings.push_back(warning);
                }
                // Written only once the code is saved; a failure here is a warning and leaves
                // codeWritten true.
                if (std::string symbolFailure; !writeSymbolOutput(run, options, symbolFailure))
                    setPanelLine(panel, 6, "Warnung: Symboldatei nicht geschrieben: " + symbolFailure);
            } else {
                setPanelLine(panel, 2, "0 Fehler   Codedatei nicht erzeugt");
                std::string codeName = codeToPath ? options.codePath : shell.codeFileName;
                setPanelLine(panel, 5, failure + ": " + codeName);
                outcome.place.file = codeName;
                outcome.message = failure;
            }
            reachedCodeFile = true;
        }
    } else {
        outcome.lineError = true;
        outcome.includeError = reader.errorInInclude;
        outcome.place = {reader.errorInInclude ? reader.includeName : shell.textFileName, reader.errorLine,
                         reader.errorColumn};
        outcome.message = reader.errorMessage;
        outcome.missingFile = reader.missingInclude;
        // The editor counts its lines in 16 bits.
        int32_t startLine = reader.errorInInclude ? reader.includeFromLine : reader.errorLine;
        shell.editorStartLine = static_cast<int16_t>(std::clamp(startLine, 1, 32767));
        shell.codeFileChosen = false;
        for (int i = 0; i < 6; ++i) setPanelLine(panel, i + 1, reader.errorPanel[i]);
    }
    // The listing printed so far goes out, whichever way the run ended.
    flushPrinter(session.printer);
    if (reachedCodeFile && !printerFailedBefore && session.printer.failed) {
        setPanelLine(panel, 6, "Warnung: Drucker nicht bereit, Listing unvollständig"_cp);
        AssemblerWarning warning;
        warning.place.file = shell.textFileName;
        warning.message = std::string("Drucker nicht bereit, Listing unvollständig"_cp);
        outcome.warnings.push_back(warning);
    }
    return outcome;
}

}  // namespace

AssemblerOutcome runAssembler(Session& session, const AssemblerOptions& options) {
    AssemblerOutcome outcome;
    SafeReplace listing;
    if (!options.listingPath.empty()) {
        if (!beginSafeReplace(options.listingPath, listing, session.files.failWritesAfterBytes)) {
            outcome.listingError = listing.error;
            return outcome;
        }
        // Points to a local object, so it must be set back to null before this function returns.
        session.printer.file = &listing;
        session.printer.fd = -1;
        // A failure left from earlier printing would otherwise make this listing count as failed
        // below.
        session.printer.failed = false;
        session.printer.error = 0;
    }
    // Replaces the whole outcome, so listingError may be set only after it.
    outcome = assembleSourceFile(session, options);
    if (!options.listingPath.empty()) {
        // Needed although assembleSourceFile flushes too: it returns early without doing so when
        // the source does not open. It must come before the file is detached.
        flushPrinter(session.printer);
        session.printer.file = nullptr;
        if (session.printer.failed) {
            // A failure without an error number becomes EIO, since 0 in listingError means
            // success.
            outcome.listingError = session.printer.error ? session.printer.error : EIO;
            // Only a failed write gives the listing up; after an error in the source, what was
            // printed up to it is still committed.
            abandonSafeReplace(listing);
        } else if (!commitSafeReplace(listing)) {
            outcome.listingError = listing.error;
        }
    }
    return outcome;
}
