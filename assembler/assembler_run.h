// The state of one assembler run and the operations its pieces share: the
// character scanner over the source reader, the expression evaluator, the
// emission primitives, the dispatch, the error report and the listing. One
// pass over the text, one character at a time; the only memory of past text
// is the history ring.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/assembler.h"
#include "assembler/instruction_table.h"
#include "assembler/labels.h"
#include "assembler/source_reader.h"
#include "formats/tcd.h"

struct Session;

struct LineState {
    uint8_t cur = carriageReturn;
    FixedString<labelNameLength> labelField;
    FixedString<fieldLength> mnemonicField;
    FixedString<fieldLength> operandText;
    FixedString<fieldLength> commentText;
    FixedString<listingLineLength> listingLine;
    uint16_t lineStart = 0;
    uint16_t labelValue = 0;
    uint16_t operandValue = 0;
    bool wide = true;
    bool forwardRef = false;
    bool operatorSeen = false;
    LabelName refName;
    uint32_t refSymbol = 0;  // its entry in the label table (see lookUpReference)
    int32_t refColumn = 0;   // the column of its name, when it is not yet defined
    bool recognised = false;
};

// What every line starts with, on the scanner's path and on the direct one:
// the label's value and the line's start at the location counter, empty
// fields, a one-byte operand until a form says otherwise.
inline void startLineState(LineState& line, uint16_t locationCounter) {
    line.lineStart = locationCounter;
    line.labelValue = locationCounter;
    line.labelField.clear();
    line.mnemonicField.clear();
    line.operandText.clear();
    line.commentText.clear();
    line.forwardRef = false;
    line.wide = true;
}

// Where the code first wrapped from $FFFF to $0000, for the warning.
struct WrapPlace {
    bool seen = false;
    bool inInclude = false;
    std::string includeName;
    int32_t line = 0;
    int32_t column = 0;
};

struct InstructionLines;  // assembler/symbol_output.h

struct AssemblerRun {
    Session& session;
    const AssemblerOptions* options = nullptr;  // include folders; none: the current directory only
    WrapPlace wrap;
    uint16_t locationCounter = 0;
    uint16_t variableCounter = 0;
    CodeImage codeImage;
    // Fix-ups are patched as their labels are defined (see Fixup); the records
    // done with wait here for the next forward reference.
    Fixup* freeFixups = nullptr;
    uint32_t fixupCount = 0;
    FixupFailure fixupFailure;
    // The label table: the labels one after the other in the order in which
    // they were first named (symbols, room for symbolCapacity), found through a
    // hash index of slotCount slots (a power of two, at most three quarters of
    // them used, linear probing), each the number of a label. A byte per slot
    // tells the used ones with seven bits of the name's hash: those bytes stay
    // in the cache, so that a name not yet in the table (the first forward
    // reference to a label) is found new without reading a slot or a label
    // from memory, and a slot is read only where its byte matches.
    Symbol* symbols = nullptr;
    uint32_t symbolCount = 0;
    uint32_t symbolCapacity = 0;
    uint32_t* symbolSlots = nullptr;
    uint8_t* slotTags = nullptr;  // 0: empty
    uint32_t slotCount = 0;
    // Per ten low bits of a name's hash, the label last named with them and
    // its whole hash: a look-up tries it before the index (the hash and the
    // name are compared, so an entry that is not the name's, or no longer a
    // label's after orderSymbols, only sends the look-up on to the index).
    RecentSymbol recentSymbols[recentSymbolSlots];
    bool symbolsOrdered = false;  // by name, for the symbol list (orderSymbols)
    bool listingOn = false;
    bool endReached = false;
    bool inIf = false;
    bool skipping = false;
    // Plain lines take the direct path (assembleSimpleLine); off, every line
    // goes through the scanner, which the tests compare it with.
    bool directLines = true;
    SourceReader reader;
    LineState line;
    // Where the source line of each instruction is noted for the symbol file
    // (none: not noted).
    InstructionLines* instructionLines = nullptr;
    explicit AssemblerRun(Session& s) : session(s) {}
};

// --- source reader and scanner ------------------------------------------------------
void resetHistory(SourceReader&);
// Sets up a run for a new source: counters 0, flags false, history reset, empty image.
void initAssemblerRun(AssemblerRun&);
// Opens a source file, or takes a text in memory, as an input; false: the file
// cannot be opened (or no memory for its buffer, reported).
[[nodiscard]] bool openSourceFile(AssemblerRun&, SourceInput&, std::string_view dosName);
void openSourceText(AssemblerRun&, SourceInput&, std::string_view text);
void closeSourceFiles(AssemblerRun&);
// A carriage return was read: the line counters and the activity marker.
void countLineEnd(AssemblerRun&);
// The slow path of readSourceChar: line ends, control characters, the end of a
// piece, the end of a file, the switch back from the include file.
uint8_t readSourceCharSlowly(AssemblerRun&);

// Fetches one character of the source (0: nothing more); keeps the line
// counters, the activity marker and the history ring. The common case, a
// printable character inside the current piece, only advances the piece: the
// ring receives those characters in one copy when it is next needed.
inline uint8_t readSourceChar(AssemblerRun& run) {
    SourceInput& input = activeInput(run.reader);
    if (input.next != input.end) [[likely]] {
        uint8_t c = *input.next;
        if (c >= ' ') [[likely]] {
            ++input.next;
            return c;
        }
        if (c == carriageReturn || c == lineFeed) {
            c = fetchedAs(input.next);
            ++input.next;
            // The line feed of a CR LF pair has no effect but to be read; the
            // ring leaves it out.
            if (c == carriageReturn) countLineEnd(run);
            return c;
        }
    }
    return readSourceCharSlowly(run);
}
// The scanner's fetch (a 0 from the reader is the end of the source), and
// once more if that gave a line feed.
inline void nextChar(AssemblerRun& run) {
    uint8_t c = readSourceChar(run);
    if (c == lineFeed) c = readSourceChar(run);
    if (c == 0) {
        run.endReached = true;
        c = carriageReturn;
    }
    run.line.cur = c;
}
inline void nextCharUpper(AssemblerRun& run) {
    nextChar(run);
    run.line.cur = upperCase(run.line.cur);
}
inline void skipSpaces(AssemblerRun& run) {
    while (run.line.cur == ' ') nextChar(run);
}
inline void nextNonSpace(AssemblerRun& run) {
    do nextChar(run);
    while (run.line.cur == ' ');
    run.line.cur = upperCase(run.line.cur);
}
// Consumes, straight from the current piece, the printable characters that
// accept() takes, and returns them; the same as fetching them one by one,
// since a printable character has no effect in the reader but to be read.
// cur is left unchanged; the caller fetches the character that stopped the run.
template <typename Accept>
inline std::string_view consumeRun(AssemblerRun& run, Accept accept) {
    SourceInput& input = activeInput(run.reader);
    const uint8_t* first = input.next;
    const uint8_t* p = first;
    const uint8_t* end = input.end;
    while (p != end && *p >= ' ' && accept(*p)) ++p;
    input.next = p;
    return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p - first));
}

template <std::size_t N>
void readWord(AssemblerRun& run, FixedString<N>& destination) {
    destination.clear();
    SourceInput& input = activeInput(run.reader);
    const uint8_t* first = input.next;
    // The word's first character is cur; when it still stands in the buffer
    // the word is taken from there as a whole (one wide store for a word of up
    // to eight characters, which the dispatch reads as one word).
    if (first != input.start && first[-1] > ' ' && upperCase(first[-1]) == run.line.cur) --first;
    else destination.push(static_cast<char>(upperCase(run.line.cur)));
    for (;;) {
        SourceInput& in = activeInput(run.reader);
        in.next = findWordEnd(in.next, in.end);
        destination.appendUpperFromSource(first, static_cast<std::size_t>(in.next - first));
        nextChar(run);
        uint8_t c = run.line.cur;
        if (c == carriageReturn || c == ' ' || c == ';') break;
        destination.push(static_cast<char>(upperCase(c)));
        first = activeInput(run.reader).next;
    }
}
void readComment(AssemblerRun&);

void assembleLine(AssemblerRun&);
// A plain instruction line (see simple_lines.cpp) assembled straight from the
// reader's buffer; false: nothing was done, the scanner takes the line.
bool assembleSimpleLine(AssemblerRun&);
void assembleSource(AssemblerRun&);

// --- expressions ------------------------------------------------------------------
void evaluateOperand(AssemblerRun&, uint16_t& destination);

// --- emission -------------------------------------------------------------------------
// Every byte of the code goes into the image here, at the location counter
// (the direct path stores whole statements where no wrap can happen).
void appendCode(AssemblerRun&, uint8_t byte);
void emitOpcode(AssemblerRun&, uint8_t byte);
void emitOperandByte(AssemblerRun&, uint8_t byte);
void emitOperandWord(AssemblerRun&, uint16_t word);
void recordFixup(AssemblerRun&, FixupKind);

// --- dispatch ---------------------------------------------------------------------------
void dispatch(AssemblerRun&);
void runOperandForm(AssemblerRun&, const InstructionEntry&);
void runDirective(AssemblerRun&, DirectiveKind);

// --- error report and listing ---------------------------------------------------------
void reportError(AssemblerRun&, std::string_view message);
void printListingLine(AssemblerRun&);
// Before the next data item of bytesNext bytes: a listing line that is full
// is printed on its own and a new one begun at the current address.
void flushListing(AssemblerRun&, std::size_t bytesNext = 1);
void replaceAddressField(AssemblerRun&, uint16_t value);
void beginListingLine(AssemblerRun&);
// After a printed listing line: a waiting key is read; Esc stops the run.
void pollListingKey(AssemblerRun&);

// --- the label table's look-ups in line -----------------------------------------------
// The entry that the recent slot of hash names, if it is name's (~0: not): a
// label is mostly named again a few lines after it was last named, and that
// slot is in the cache where the index's slot and tag of a large table are
// not. The slot keeps the whole hash too, so that a name new to the table
// (whose slot names some older label) is told at once, without reading that
// label.
inline uint32_t recentSymbolNumber(const AssemblerRun& run, const LabelName& name, uint32_t hash) {
    const RecentSymbol& recent = run.recentSymbols[hash & (recentSymbolSlots - 1)];
    uint32_t number = recent.number;
    return recent.hash == hash && number < run.symbolCount && sameLabelName(run.symbols[number].name, name)
               ? number
               : ~uint32_t{0};
}
// The number of name's entry, made (not yet defined) if there is none, for a
// line that defines it (defineLabelEntry) or names it in an operand; ~0 when
// memory ran out (not reported).
inline uint32_t labelEntry(AssemblerRun& run, const LabelName& name) {
    uint32_t hash = hashLabelName(name);
    uint32_t number = recentSymbolNumber(run, name, hash);
    return number != ~uint32_t{0} ? number : indexedSymbolNumber(run, name, hash);
}
// The defined labels in name order (see orderSymbols).
template <typename Visit>
void forEachSymbol(AssemblerRun& run, Visit visit) {
    orderSymbols(run);
    for (uint32_t i = 0; i < run.symbolCount; ++i)
        if (run.symbols[i].defined) visit(static_cast<const Symbol&>(run.symbols[i]));
}

