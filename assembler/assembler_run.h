// The state of one assembler run and the operations its pieces share: the
// source reader with its history ring, the character scanner, the expression
// evaluator, the emission primitives, the label table and fix-ups, the
// instruction table and the listing. One pass over the text, one character at
// a time; the only memory of past text is the history ring.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "formats/tcd.h"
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
        std::size_t take = std::min(text.size(), Capacity - length);
        std::memcpy(data + length, text.data(), take);
        length = static_cast<uint8_t>(length + take);
    }
    // Appends bytes of the reader's buffer in upper case (a to z); they may be
    // read up to 7 bytes past their end (sourceSlack): eight at a time while they fit.
    void appendUpperFromSource(const uint8_t* text, std::size_t count);
    void assign(std::string_view text) {
        length = 0;
        append(text);
    }
    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    std::string_view view() const { return std::string_view(data, length); }
};

// Eight bytes upper-cased at once: a to z become A to Z, every other byte
// (those from 128 up too) stays.
inline uint64_t upperCaseWord(uint64_t word) {
    uint64_t ascii = word & 0x7F7F7F7F7F7F7F7Full;
    uint64_t fromA = ascii + 0x1F1F1F1F1F1F1F1Full;  // bit 7 set from 'a' (0x61) up
    uint64_t pastZ = ascii + 0x0505050505050505ull;  // bit 7 set from '{' (0x7B) up
    uint64_t lower = fromA & ~pastZ & ~word & 0x8080808080808080ull;
    return word ^ (lower >> 2);
}

template <std::size_t Capacity>
inline void FixedString<Capacity>::appendUpperFromSource(const uint8_t* text, std::size_t count) {
    char* out = data + length;
    if (count <= 8 && length + 8u <= Capacity) [[likely]] {
        // The common short text: one word.
        uint64_t word;
        std::memcpy(&word, text, 8);
        word = upperCaseWord(word);
        std::memcpy(out, &word, 8);
        length = static_cast<uint8_t>(length + count);
        return;
    }
    std::size_t take = std::min(count, Capacity - length);
    if (length + take + 8 <= Capacity) {
        for (std::size_t i = 0; i < take; i += 8) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            word = upperCaseWord(word);
            std::memcpy(out + i, &word, 8);
        }
    } else {
        for (std::size_t i = 0; i < take; ++i) {
            uint8_t c = text[i];
            out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    length = static_cast<uint8_t>(length + take);
}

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
    uint8_t length = 0;  // right after the bytes (packLabelName stores the two last together)
    std::string_view view() const { return std::string_view(bytes, length); }
};

// Byte by byte on the character codes, as two big-endian words and a last byte.
inline uint64_t bigEndianWord(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}
// Two rounds of multiplying, in which each of the nine bytes reaches every bit
// of the result, so that names that differ in one digit only (LOOP1, LOOP2,
// ...) spread over the table.
inline uint32_t hashLabelName(const LabelName& name) {
    uint64_t word;
    std::memcpy(&word, name.bytes, 8);
    word += static_cast<uint8_t>(name.bytes[8]) * 0x9E3779B97F4A7C15ull;
    word *= 0xD6E8FEB86659FD93ull;
    word ^= word >> 32;
    word *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(word >> 32);
}
inline bool sameLabelName(const LabelName& a, const LabelName& b) {
    uint64_t x, y;
    std::memcpy(&x, a.bytes, 8);
    std::memcpy(&y, b.bytes, 8);
    return x == y && a.bytes[8] == b.bytes[8];
}
inline int compareLabelNames(const LabelName& a, const LabelName& b) {
    uint64_t x = bigEndianWord(a.bytes), y = bigEndianWord(b.bytes);
    if (x != y) return x < y ? -1 : 1;
    return static_cast<uint8_t>(a.bytes[8]) - static_cast<uint8_t>(b.bytes[8]);
}
// A name as the table keeps it, its first eight bytes put in place with one
// store: a word read back from bytes stored one by one would have to wait for
// them, and the hash and the comparisons read the name as a word.
inline LabelName packLabelName(const char* text, std::size_t length) {
    LabelName name;
    name.length = static_cast<uint8_t>(std::min(length, labelNameLength));
    uint64_t word = 0;
    for (std::size_t i = 0; i < name.length && i < 8; ++i) {
        int shift = std::endian::native == std::endian::little ? 8 * static_cast<int>(i) : 56 - 8 * static_cast<int>(i);
        word |= uint64_t{static_cast<uint8_t>(text[i])} << shift;
    }
    std::memcpy(name.bytes, &word, 8);
    // The ninth byte and the length side by side, also with one store.
    uint8_t tail[2] = {static_cast<uint8_t>(name.length > 8 ? text[8] : 0), name.length};
    uint16_t pair;
    std::memcpy(&pair, tail, 2);
    std::memcpy(name.bytes + 8, &pair, 2);
    return name;
}
inline LabelName makeLabelName(std::string_view text) { return packLabelName(text.data(), text.size()); }

constexpr uint8_t labelKindJump = 39;  // every label the assembler defines

// One label. A label named in an operand before its definition has an entry
// too (not yet defined), which holds the fix-ups waiting for it.
struct Fixup;
struct Symbol {
    LabelName name;
    uint16_t value = 0;
    uint8_t kind = labelKindJump;
    bool defined = false;
    Fixup* pending = nullptr;  // fix-ups waiting for the definition, newest first
};

enum class FixupKind : uint8_t { Direct = 0, Word = 1, Branch = 2, Indexed = 3 };

// A forward reference. It is patched as soon as its label is defined (the
// value of a label never changes after that), and its record is used again;
// what is left at the end refers to labels that no line defines.
struct Fixup {
    uint32_t order = 0;       // the how-manieth fix-up of the run: the first in the source wins the message
    uint16_t address = 0;     // address of the placeholder byte(s)
    FixupKind kind = FixupKind::Direct;
    CodePosition position;    // where the placeholder lies in the image
    int32_t line = 0;         // main-file line of the reference, for the command-line tool's message
    Fixup* next = nullptr;    // next older fix-up of the same label, or the next free record
};

// The failed fix-up that stands first in the source.
struct FixupFailure {
    uint32_t order = ~uint32_t{0};  // none yet
    std::string message;
    int32_t line = 0;
};

// One input of the reader: a file, or (tests) a text in memory, read in large
// pieces into a buffer. The two bytes before the buffer hold the last two bytes
// of the pieces before it (0 before the first), so that the byte before any
// fetched byte can be looked at: a line feed that does not follow a carriage
// return is a line end of its own (see fetchedAs). ended stays once the end or
// a Ctrl-Z was seen.
struct SourceInput {
    DosFile file;
    bool open = false;
    bool ended = false;
    bool fromMemory = false;
    const uint8_t* textNext = nullptr;  // a text in memory: the part not yet in the buffer
    const uint8_t* textEnd = nullptr;
    const uint8_t* start = nullptr; // the current piece of the text
    const uint8_t* next = nullptr;  // its unread bytes
    const uint8_t* end = nullptr;
    uint8_t* buffer = nullptr;      // from the arena, after the two bytes of look-behind
    std::size_t capacity = 0;       // of buffer
    bool lineClosed = false;        // an include file without a final line end got one
};

constexpr std::size_t sourceLookBehind = 2;
// Bytes after the buffer that may be read (never used): word-wide scanning
// reads up to 7 bytes past the piece.
constexpr std::size_t sourceSlack = 8;

// The byte at p as the reader fetches it: a line feed that does not follow a
// carriage return is a line end (a file of Unix lines), the line feed of a
// CR LF pair stays one.
inline uint8_t fetchedAs(const uint8_t* p) {
    return *p == lineFeed && p[-1] != carriageReturn ? carriageReturn : *p;
}

constexpr std::size_t sourceBufferBytes = 32 * 1024;

struct SourceReader {
    uint8_t currentChar = 0;      // the character fetched last; see lastFetchedChar
    SourceInput mainFile;
    SourceInput includeFile;
    bool includeActive = false;
    SourceInput* active = &mainFile;  // includeActive ? &includeFile : &mainFile
    bool includePending = false;  // INCL opened it; it takes over after the INCL line
    char history[historySize];
    int16_t historyIndex = 1;
    // Line counters wider than the 16 bits of old: sources of more than 32767
    // lines must still report the right line.
    int32_t mainLine = 1;
    int32_t includeLine = 1;
    int32_t includeFromLine = 0;  // main-file line of the INCL
    std::string includeName;      // full DOS name of the include file
    // The characters of the current piece that were fetched on the fast path
    // but are not yet in the history ring start here (see flushHistory).
    const uint8_t* historyFrom = nullptr;
    const uint8_t* slowNext = nullptr;  // where the last fetch on the slow path left the input
    std::string errorPanel[6];
    bool noError = true;
    // Where the first error was found, for the command-line tool.
    bool errorInInclude = false;
    int32_t errorLine = 0;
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
    uint32_t refSymbol = 0;  // its entry in the label table (see lookUpReference)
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
    line.yPrefix = 0x18;
}

constexpr uint32_t recentSymbolSlots = 1024;
struct RecentSymbol {
    uint32_t number = 0;
    uint32_t hash = 0;
};

struct InstructionLines;  // assembler/symbol_output.h

struct AssemblerRun {
    Session& session;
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

inline SourceInput& activeInput(SourceReader& reader) { return *reader.active; }
inline const SourceInput& activeInput(const SourceReader& reader) { return *reader.active; }
inline void setIncludeActive(SourceReader& reader, bool active) {
    reader.includeActive = active;
    reader.active = active ? &reader.includeFile : &reader.mainFile;
}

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
// Brings the history ring up to date with the characters fetched so far.
void flushHistory(SourceReader&);
// The character fetched last (0 after the end of the source).
inline uint8_t lastFetchedChar(const SourceReader& reader) {
    const SourceInput& input = activeInput(reader);
    return input.next == reader.slowNext || input.next == input.start ? reader.currentChar : fetchedAs(input.next - 1);
}

inline constexpr auto upperCaseTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return table;
}();
inline uint8_t upperCase(uint8_t c) { return upperCaseTable[c]; }

// The scanner's fetch: a 0 from the reader is the end of the source.
inline void fetchChar(AssemblerRun& run) {
    uint8_t c = readSourceChar(run);
    if (c == 0) {
        run.endReached = true;
        c = carriageReturn;
    }
    run.line.cur = c;
}
// fetchChar, and once more if that gave a line feed.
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
// The first byte below 32 (a line end or another control character) in
// [p, end), or end; eight bytes at a time.
inline const uint8_t* findControlCharacter(const uint8_t* p, const uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // Bit 7 of each byte below 32 (bytes from 128 up excluded); a borrow
            // can mark a byte only above a marked one, so the lowest mark is exact.
            uint64_t marks = (word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull;
            if (marks) return p + (std::countr_zero(marks) >> 3);
        }
    }
    while (p != end && *p >= ' ') ++p;
    return p;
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

// The first byte of [p, end) that ends a run of word characters: a space,
// a ';' or a byte below 32 (a line end, or a tab that the caller takes
// through nextChar); eight bytes at a time.
inline const uint8_t* findWordEnd(const uint8_t* p, const uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t low = (word - 0x2121212121212121ull) & ~word & 0x8080808080808080ull;
            uint64_t semicolons = word ^ 0x3B3B3B3B3B3B3B3Bull;
            semicolons = (semicolons - 0x0101010101010101ull) & ~semicolons & 0x8080808080808080ull;
            // In each mark the lowest is exact (a borrow only marks above it).
            if (uint64_t marks = low | semicolons) return p + (std::countr_zero(marks) >> 3);
        }
    }
    while (p != end && *p > ' ' && *p != ';') ++p;
    return p;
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
// The entry for a word of 2 to 6 characters packed big-endian into eight
// bytes, zero-filled (as dispatch reads the mnemonic field), or none.
const InstructionEntry* findPackedInstruction(uint64_t key);
// The same for a word packed first character lowest (as a little-endian load
// of the word gives it), zero-filled.
const InstructionEntry* findNativeWordInstruction(uint64_t key);
void dispatch(AssemblerRun&);
void runOperandForm(AssemblerRun&, OperandForm, uint8_t opcode, bool wideImmediate);
void runDirective(AssemblerRun&, DirectiveKind);

// --- labels and fix-ups ---------------------------------------------------------------
const Symbol* findSymbol(const AssemblerRun&, const LabelName&);
// findSymbol for a label named in an operand; number becomes its entry in the
// table, made if there is none, for a fix-up (memory running out is reported).
const Symbol* lookUpReference(AssemblerRun&, const LabelName&, uint32_t& number);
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
// The look-up through the index, which makes the entry if there is none and
// puts it into the recent slot; ~0 when memory ran out (not reported).
uint32_t indexedSymbolNumber(AssemblerRun&, const LabelName&, uint32_t hash);
// The number of name's entry, made (not yet defined) if there is none, for a
// line that defines it (defineLabelEntry) or names it in an operand; ~0 when
// memory ran out (not reported).
inline uint32_t labelEntry(AssemblerRun& run, const LabelName& name) {
    uint32_t hash = hashLabelName(name);
    uint32_t number = recentSymbolNumber(run, name, hash);
    return number != ~uint32_t{0} ? number : indexedSymbolNumber(run, name, hash);
}
// The label of the entry, not yet defined, gets value as defineLabel gives it.
void defineLabelEntry(AssemblerRun&, uint32_t number, uint16_t value);
// False only when memory ran out (reported).
bool addSymbol(AssemblerRun&, const LabelName&, uint8_t kind, uint16_t value);
void defineLabel(AssemblerRun&);
// symbol: the label's entry from lookUpReference.
bool addFixup(AssemblerRun&, uint32_t symbol, uint16_t address, FixupKind);
// addFixup for a placeholder at position, which the image may not hold yet.
bool addFixupAt(AssemblerRun&, uint32_t symbol, uint16_t address, FixupKind, CodePosition position);
// After the last line: every fix-up whose label no line defines fails too;
// the message of the failing fix-up that stands first in the source goes into
// messageLine and clears noError. The others were patched at the definitions.
void resolveFixups(AssemblerRun&, std::string& messageLine, int32_t* failedLine = nullptr);
void printSymbolList(AssemblerRun&);
// Puts the labels in name order, for the symbol list. The labels' numbers
// change: only after resolveFixups.
void orderSymbols(AssemblerRun&);
// The defined labels in name order (see orderSymbols).
template <typename Visit>
void forEachSymbol(AssemblerRun& run, Visit visit) {
    orderSymbols(run);
    for (uint32_t i = 0; i < run.symbolCount; ++i)
        if (run.symbols[i].defined) visit(static_cast<const Symbol&>(run.symbols[i]));
}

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

// Where tavo-asm -o wants the code: a file by its Linux path ("-": standard
// output) in a format of its own, instead of the .TCD beside the source.
struct CodeOutput {
    std::string linuxPath;
    int format = 0;          // a CodeFormat (link/code_formats.h)
    std::string headerName;  // for the S0 record: the source's name
    bool sourceLines = true; // the symbol file names the source's lines (not for a temporary copy of standard input)
};

// The Assem command on textFileName of the session's ShellState: panel,
// run, fix-ups, symbol list, code file, error panel. runAssembler calls this.
AssemblerOutcome assembleTextFile(Session&, const CodeOutput* output = nullptr);
