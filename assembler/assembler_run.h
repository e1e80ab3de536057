// The state of one assembler run and the operations its pieces share: the
// source reader with its history ring, the character scanner, the expression
// evaluator, the emission primitives, the label table and fix-ups, the
// instruction table and the listing. One pass over the text, one character at
// a time; the only memory of past text is the history ring.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "link/code_file.h"
#include "platform/dos_files.h"

struct Session;

// A text of at most Capacity bytes kept in place; appends beyond it are dropped.
template <std::size_t Capacity>
struct FixedString {
    static_assert(Capacity < 256);
    uint8_t length = 0;
    char data[Capacity];
    void clear() { length = 0; }
    void push(char c) {
        if (length < Capacity) data[length++] = c;
    }
    void append(std::string_view text) {
        for (char c : text) push(c);
    }
    void assign(std::string_view text) {
        length = 0;
        append(text);
    }
    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    std::string_view view() const { return std::string_view(data, length); }
};

constexpr std::size_t labelNameLength = 9;
constexpr std::size_t fieldLength = 80;
constexpr std::size_t listingLineLength = 131;
constexpr int historySize = 501;

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t endOfFileMark = 26;  // Ctrl-Z ends a DOS text file

// A label name as the table keeps it: upper case, at most 9 bytes, zero-filled,
// so that comparing the nine bytes orders names byte by byte with a name that
// is the beginning of another sorting first.
struct LabelName {
    char bytes[labelNameLength] = {};
    uint8_t length = 0;
    std::string_view view() const { return std::string_view(bytes, length); }
};

int compareLabelNames(const LabelName&, const LabelName&);
LabelName makeLabelName(std::string_view text);

constexpr uint8_t labelKindJump = 39;  // every label the assembler defines

struct Symbol {
    Symbol* left = nullptr;
    Symbol* right = nullptr;
    LabelName name;
    uint16_t value = 0;
    uint8_t kind = labelKindJump;
    int8_t balance = 0;  // height of right subtree minus left: the tree is kept AVL-balanced
};

enum class FixupKind : uint8_t { Direct = 0, Word = 1, Branch = 2, Indexed = 3 };

struct Fixup {
    LabelName name;
    uint16_t address = 0;     // address of the placeholder byte(s)
    CodePosition position;    // where the placeholder lies in the image
    FixupKind kind = FixupKind::Direct;
    int16_t line = 0;         // main-file line of the reference, for the command-line tool's message
    Fixup* next = nullptr;    // next older fix-up
};

// One input file of the reader, buffered; ended stays once the end or a
// Ctrl-Z was seen.
struct SourceInput {
    DosFile file;
    bool open = false;
    bool ended = false;
    // Tests: the text comes from here instead of a file.
    std::string_view memory;
    std::size_t memoryPosition = 0;
    bool fromMemory = false;
};

struct SourceReader {
    uint8_t currentChar = 0;
    SourceInput mainFile;
    SourceInput includeFile;
    bool includeActive = false;
    bool includePending = false;  // INCL opened it; it takes over after the INCL line
    char history[historySize];
    int16_t historyIndex = 1;
    int16_t mainLine = 1;
    int16_t includeLine = 1;
    int16_t includeFromLine = 0;  // main-file line of the INCL
    std::string includeName;      // full DOS name of the include file
    std::string errorPanel[6];
    bool noError = true;
    // Where the first error was found, for the command-line tool.
    bool errorInInclude = false;
    int16_t errorLine = 0;
    std::string errorMessage;
};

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
    uint8_t yPrefix = 0x18;
    bool forwardRef = false;
    bool operatorSeen = false;
    LabelName refName;
    bool recognised = false;
};

struct AssemblerRun {
    Session& session;
    uint16_t locationCounter = 0;
    uint16_t variableCounter = 0;
    CodeImage codeImage;
    Fixup* fixups = nullptr;
    Symbol* symbols = nullptr;
    uint32_t symbolCount = 0;
    bool listingOn = false;
    bool endReached = false;
    bool inIf = false;
    bool skipping = false;
    SourceReader reader;
    LineState line;
    explicit AssemblerRun(Session& s) : session(s) {}
};

// --- source reader and scanner ------------------------------------------------------
void resetHistory(SourceReader&);
// Sets up a run for a new source: counters 0, flags false, history reset, empty image.
void initAssemblerRun(AssemblerRun&);
// Fetches one character of the source (0: nothing more); keeps the line
// counters, the activity marker and the history.
uint8_t readSourceChar(AssemblerRun&);
void closeSourceFiles(AssemblerRun&);

inline uint8_t upperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// The scanner's fetch: a 0 from the reader is the end of the source.
inline void fetchChar(AssemblerRun& run) {
    uint8_t c = readSourceChar(run);
    if (c == 0) {
        run.endReached = true;
        run.line.cur = carriageReturn;
    } else {
        run.line.cur = c;
    }
}
inline void nextChar(AssemblerRun& run) {
    fetchChar(run);
    if (run.line.cur == lineFeed) fetchChar(run);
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
template <std::size_t N>
void readWord(AssemblerRun& run, FixedString<N>& destination) {
    destination.clear();
    destination.push(static_cast<char>(upperCase(run.line.cur)));
    for (;;) {
        nextChar(run);
        uint8_t c = run.line.cur;
        if (c == carriageReturn || c == ' ' || c == ';') break;
        destination.push(static_cast<char>(upperCase(c)));
    }
}
void readComment(AssemblerRun&);

void assembleLine(AssemblerRun&);
void assembleSource(AssemblerRun&);

// --- expressions ------------------------------------------------------------------
void evaluateOperand(AssemblerRun&, uint16_t& destination);

// --- emission -------------------------------------------------------------------------
void emitOpcode(AssemblerRun&, uint8_t byte);
void emitOperandByte(AssemblerRun&, uint8_t byte);
void emitOperandWord(AssemblerRun&, uint16_t word);
void recordFixup(AssemblerRun&, FixupKind);

// --- instruction table ---------------------------------------------------------------
enum class OperandForm : uint8_t {
    Inherent, InherentY, General, NoImmediate, MemoryOnly, YRegister, StoreY, CompareD,
    Relative, BitSet, BitBranch, Breakpoint, Directive
};

enum class DirectiveKind : uint8_t {
    None, Org, Equ, Bytes, Words, String, CountedString, Space, Reserve, VariableStart,
    If, Else, Endif, Include, End, EndAssembly, ListOn, ListOff, Page
};

struct InstructionEntry {
    std::string_view word;
    OperandForm form;
    uint8_t opcode;                 // base opcode (General/NoImmediate: immediate; MemoryOnly: indexed)
    bool wideImmediate = false;     // General: 16-bit immediate
    bool prefixCD = false;          // CPX, LDX, STX: ,Y page is $CD
    DirectiveKind directive = DirectiveKind::None;
};

std::span<const InstructionEntry> instructionTable();
const InstructionEntry* findInstruction(std::string_view word);
void dispatch(AssemblerRun&);
void runOperandForm(AssemblerRun&, OperandForm, uint8_t opcode, bool wideImmediate);
void runDirective(AssemblerRun&, DirectiveKind);

// --- labels and fix-ups ---------------------------------------------------------------
const Symbol* findSymbol(const AssemblerRun&, const LabelName&);
// False only when memory ran out (reported).
bool addSymbol(AssemblerRun&, const LabelName&, uint8_t kind, uint16_t value);
void defineLabel(AssemblerRun&);
bool addFixup(AssemblerRun&, const LabelName&, uint16_t address, FixupKind);
// Patches every fix-up; failures go into messageLine (the last one stored wins,
// which is the first failing reference in the source) and clear noError.
void resolveFixups(AssemblerRun&, std::string& messageLine, int16_t* failedLine = nullptr);
void printSymbolList(AssemblerRun&);
// In name order, without recursion.
template <typename Visit>
void forEachSymbol(const AssemblerRun& run, Visit visit) {
    const Symbol* stack[96];  // an AVL tree of 2^32 nodes is less than 64 deep
    int depth = 0;
    const Symbol* node = run.symbols;
    while (node || depth > 0) {
        while (node) {
            stack[depth++] = node;
            node = node->left;
        }
        node = stack[--depth];
        visit(*node);
        node = node->right;
    }
}

// --- error report and listing ---------------------------------------------------------
void reportError(AssemblerRun&, std::string_view message);
void printListingLine(AssemblerRun&);
void flushListing(AssemblerRun&);
void replaceAddressField(AssemblerRun&, uint16_t value);
void beginListingLine(AssemblerRun&);
// After a printed listing line: a waiting key is read; Esc stops the run.
void pollListingKey(AssemblerRun&);

// The result of a whole run, for the menu command and the command-line tool alike.
struct AssemblerOutcome {
    bool sourceOpened = false;
    bool codeWritten = false;
    uint32_t byteCount = 0;
    bool lineError = false;      // an error in a line (error panel)
    bool includeError = false;   // ... inside the include file
    std::string errorFile;       // DOS name of the file holding the error
    int errorLine = 0;           // its line number there (fix-ups: the referencing line)
    std::string message;         // the message of the error, if any
};

// The Assem command on textFileName of the session's ShellState: panel,
// run, fix-ups, symbol list, code file, error panel. runAssembler calls this.
AssemblerOutcome assembleTextFile(Session&);
