// The direct path for the lines most of a program is made of: an instruction
// with at most a label, one number or label per operand and a comment. Such a
// line is parsed from the reader's buffer with a pointer of its own, checked
// for every error the scanner could find in it, and only then assembled, with
// the same emission, label and fix-up calls in the same order as the scanner's
// handlers make them. Anything else (a directive, an operator, a tab, a line
// that runs past the buffer, the listing, a skipped branch, a line the scanner
// would report) is left to the scanner, which then starts the line as if this
// path had not looked at it.
#include <array>
#include <bit>
#include <cstring>

#include "assembler/assembler_run.h"
#include "assembler/encoding.h"
#include "assembler/symbol_output.h"
#include "platform/arena.h"
#include "shell/session.h"

namespace {

constexpr bool isNameByte(uint8_t c) {
    uint8_t upper = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
    return (upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'Z') || upper == '@' || upper == '_';
}

// Per byte: 1 a character of a label name, 2 also a letter or '@' (a name may
// begin with it), 4 a decimal digit.
constexpr auto byteClasses = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<uint8_t>(c);
        uint8_t upper = upperCaseTable[b];
        uint8_t bits = 0;
        if (isNameByte(b)) bits |= 1;
        if ((upper >= 'A' && upper <= 'Z') || upper == '@') bits |= 2;
        if (upper >= '0' && upper <= '9') bits |= 4;
        table[c] = bits;
    }
    return table;
}();
constexpr uint8_t nameByte = 1, nameStart = 2, decimalDigit = 4;

inline bool is(uint8_t c, uint8_t bits) { return (byteClasses[c] & bits) != 0; }

// Per byte its value as a hexadecimal digit (either case), 16 for any other:
// one look-up per digit.
constexpr auto hexDigitValues = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        uint8_t upper = upperCaseTable[static_cast<uint8_t>(c)];
        table[c] = upper >= '0' && upper <= '9' ? upper - '0' : upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : 16;
    }
    return table;
}();

// One operand as the scanner's factor() reads it: a number or a label. Its
// fields are set as it is read (readOperand), not for every line: a zeroed
// statement of three operands was a block store per line. Only isLabel is
// set for an operand that a form does not read (see Statement).
struct Operand {
    uint16_t value;
    bool isLabel;
    bool forward;             // a label not yet defined
    bool empty;               // nothing before the comma of ",X": an offset of 0
    uint8_t nameLength;
    const uint8_t* nameText;  // the label's name in the buffer
    uint32_t symbol;          // the label's entry (lookUpReference)
    const uint8_t* end;       // the byte after it
};

// The first eight name bytes of a word as the table keeps them, upper case,
// zero beyond its length (the buffer may be read up to 7 bytes past the line,
// see sourceSlack).
inline uint64_t packedNameWord(const uint8_t* text, std::size_t length) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    word = upperCaseWord(word);
    if (length < 8) {
        uint64_t keep = (uint64_t{1} << (8 * length)) - 1;
        word &= std::endian::native == std::endian::little ? keep : ~(~uint64_t{0} >> (8 * length));
    }
    return word;
}

inline LabelName nameOf(const uint8_t* text, std::size_t length) {
    LabelName name;
    name.length = static_cast<uint8_t>(std::min(length, labelNameLength));
    uint64_t word = packedNameWord(text, name.length);
    std::memcpy(name.bytes, &word, 8);
    name.bytes[8] = static_cast<char>(name.length == labelNameLength ? upperCaseTable[text[8]] : 0);
    return name;
}

// factor() on [p, lineEnd) after the spaces: '$' hex digits, decimal digits
// or a label name; false for every other start ('%', a quote, '<', '*', an
// operator, the line end), which the scanner takes.
[[gnu::always_inline]] inline bool readFactor(const uint8_t* p, Operand& operand) {
    uint8_t c = *p;
    operand.value = 0;
    operand.isLabel = false;
    operand.forward = false;
    operand.empty = false;
    if (c == '$') {
        uint16_t value = 0;
        for (uint8_t digit; (digit = hexDigitValues[*++p]) < 16;) value = static_cast<uint16_t>(value * 16 + digit);
        operand.value = value;
    } else if (is(c, decimalDigit)) {
        uint16_t value = 0;
        for (uint8_t digit; (digit = static_cast<uint8_t>(*p - '0')) < 10; ++p) value = static_cast<uint16_t>(value * 10 + digit);
        operand.value = value;
    } else if (is(c, nameStart)) {
        const uint8_t* first = p;
        while (is(*p, nameByte)) ++p;
        operand.isLabel = true;
        operand.nameText = first;
        operand.nameLength = static_cast<uint8_t>(std::min<std::size_t>(static_cast<std::size_t>(p - first), labelNameLength));
    } else {
        return false;
    }
    // An operator after it makes an expression: the scanner's.
    c = *p;
    if (c == '+' || c == '-' || c == '*' || c == '/') return false;
    operand.end = p;
    return true;
}

inline const uint8_t* skipBlanks(const uint8_t* p) {
    while (*p == ' ') ++p;
    return p;
}

// An operand as evaluateOperand() reads it, from the spaces before it.
[[gnu::always_inline]] inline bool readOperand(const uint8_t* p, Operand& operand, bool emptyAllowed) {
    p = skipBlanks(p);
    if (*p == ',') {
        if (!emptyAllowed) return false;
        operand.value = 0;
        operand.isLabel = false;
        operand.forward = false;
        operand.empty = true;
        operand.end = p;
        return true;
    }
    return readFactor(p, operand);
}

// A label's value or its entry for a fix-up, as labelReference() finds it.
void resolve(AssemblerRun& run, Operand& operand) {
    if (!operand.isLabel) return;
    // lookUpReference(), with the recently named label tried in line.
    operand.symbol = labelEntry(run, nameOf(operand.nameText, operand.nameLength));
    if (operand.symbol >= run.symbolCount) {
        reportError(run, "Speicher voll");
        operand.forward = true;
        return;
    }
    const Symbol& symbol = run.symbols[operand.symbol];
    if (symbol.defined) operand.value = symbol.value;
    else operand.forward = true;
}

// evaluateOperand()'s line.wide: the operand may not fit a byte.
inline bool wideOperand(const Operand& operand) { return !operand.empty && (operand.forward || operand.value > 0xFF); }

inline bool branchReaches(uint16_t target, uint16_t offsetAddress) {
    int distance = static_cast<int16_t>(static_cast<uint16_t>(target - offsetAddress - 1));
    return distance >= -128 && distance <= 126;
}

// The parsed statement: which handler and its operands. startStatement sets
// what every line needs; an operand's other fields are set as it is read.
struct Statement {
    const InstructionEntry* entry;
    bool immediate;
    char indexRegister;       // 'X' or 'Y' after the comma, 0: none
    Operand first, mask, target;
};
inline void startStatement(Statement& s) {
    s.entry = nullptr;
    s.immediate = false;
    s.indexRegister = 0;
    s.first.isLabel = s.mask.isLabel = s.target.isLabel = false;
}

// The operands of entry's form from p (the byte after the mnemonic); false
// where the scanner must take the line.
bool parseOperands(const uint8_t* p, Statement& s) {
    using F = OperandForm;
    const InstructionEntry& entry = *s.entry;
    switch (entry.form) {
    case F::Inherent:
    case F::InherentY: return true;
    case F::General:
    case F::NoImmediate:
    case F::MemoryOnly:
    case F::YRegister:
    case F::StoreY:
    case F::CompareD: {
        p = skipBlanks(p);
        if (*p == '#') {
            bool allowed = entry.form == F::General || entry.form == F::YRegister || entry.form == F::CompareD;
            if (!allowed) return false;
            s.immediate = true;
            return readOperand(p + 1, s.first, false);
        }
        if (!readOperand(p, s.first, true)) return false;
        if (*s.first.end != ',') return !s.first.empty;
        uint8_t reg = upperCaseTable[s.first.end[1]];
        if (reg != 'X' && reg != 'Y') return false;
        s.indexRegister = static_cast<char>(reg);
        return true;
    }
    case F::Relative: return readOperand(p, s.target, false);
    case F::BitSet:
    case F::BitBranch: {
        if (!readOperand(p, s.first, true)) return false;
        p = s.first.end;
        if (*p == ',') {
            uint8_t reg = upperCaseTable[p[1]];
            // A comma before the mask of a direct address: the scanner's.
            if (reg != 'X' && reg != 'Y') return false;
            s.indexRegister = static_cast<char>(reg);
            p += 2;
            if (*p == ',') ++p;
        } else if (s.first.empty) {
            return false;
        }
        p = skipBlanks(p);
        if (*p == '#') ++p;
        if (!readOperand(p, s.mask, false)) return false;
        if (entry.form == F::BitSet) return true;
        p = s.mask.end;
        if (*p == ' ' || *p == ',') ++p;
        return readOperand(p, s.target, false);
    }
    case F::Breakpoint:
    case F::Directive: return false;
    }
    return false;
}

// An error the scanner would report for the resolved operands (the line is
// then left to it); false: none.
bool wouldFail(const AssemblerRun& run, const Statement& s) {
    using F = OperandForm;
    const InstructionEntry& entry = *s.entry;
    uint16_t start = run.locationCounter;
    switch (entry.form) {
    case F::Relative: return !s.target.forward && !branchReaches(s.target.value, static_cast<uint16_t>(start + 1));
    case F::BitSet:
    case F::BitBranch: {
        if (s.indexRegister ? wideOperand(s.first) && !s.first.forward : !s.first.forward && wideOperand(s.first))
            return true;
        if (!s.mask.forward && wideOperand(s.mask)) return true;
        if (entry.form == F::BitSet || s.target.forward) return false;
        uint16_t offsetAddress = static_cast<uint16_t>(start + 3 + (s.indexRegister == 'Y' ? 1 : 0));
        return !branchReaches(s.target.value, offsetAddress);
    }
    default: return s.indexRegister && wideOperand(s.first) && !s.first.forward;
    }
}

// A byte of the code image, as emitOpcode() and emitOperandByte() append it
// with neither the listing on nor lines skipped.
inline void emitByte(AssemblerRun& run, uint8_t byte) { appendCode(run, byte); }

// The column of a label named in the operand of the line that starts at lineBegin.
inline int32_t columnOf(const Operand& operand, const uint8_t* lineBegin) {
    return static_cast<int32_t>(operand.nameText - lineBegin) + 1;
}

void emitOperand(AssemblerRun& run, const Operand& operand, FixupKind kind, bool word, const uint8_t* lineBegin) {
    if (operand.forward) addFixup(run, operand.symbol, run.locationCounter, kind, columnOf(operand, lineBegin));
    if (word) emitByte(run, static_cast<uint8_t>(operand.value >> 8));
    emitByte(run, static_cast<uint8_t>(operand.value));
}

// The bytes of one instruction, collected before they go into the image,
// and the fix-ups waiting for some of them (at most five bytes, two fix-ups).
struct StatementBytes {
    struct Pending {
        uint8_t offset;  // of the first placeholder byte
        FixupKind kind;
        uint32_t symbol;
        const uint8_t* name;  // the label's name in the line, for its column
    };
    // The bytes, the first lowest, built in a register: stored one by one and
    // read back as a word they would stall the copy into the image.
    uint64_t bytes = 0;
    uint8_t count = 0;
    uint8_t fixupCount = 0;
    uint16_t start = 0;  // the address of the first byte
    Pending fixups[3];

    void put(uint8_t byte) { bytes |= uint64_t{byte} << (8 * count++); }
    uint8_t byteAt(uint8_t k) const { return static_cast<uint8_t>(bytes >> (8 * k)); }
    // An operand as emitOperand() gives it.
    void operand(const Operand& operand, OperandBytes bytes) {
        if (operand.forward) fixups[fixupCount++] = Pending{count, bytes.kind, operand.symbol, operand.nameText};
        if (bytes.word) put(static_cast<uint8_t>(operand.value >> 8));
        put(static_cast<uint8_t>(operand.value));
    }
    void branchOffset(const Operand& target) {
        if (target.forward) {
            fixups[fixupCount++] = Pending{count, FixupKind::Branch, target.symbol, target.nameText};
            put(0);
        } else {
            put(static_cast<uint8_t>(target.value - (start + count) - 1));
        }
    }
};

// The mode of a checked statement, as the scanner's handlers choose it.
OperandMode modeOf(const Statement& s) {
    using F = OperandForm;
    switch (s.entry->form) {
    case F::Inherent:
    case F::InherentY: return OperandMode::None;
    case F::Relative: return OperandMode::Relative;
    case F::BitSet:
    case F::BitBranch: break;
    default:
        if (s.immediate) return OperandMode::Immediate;
        if (!s.indexRegister) return addressMode(*s.entry, wideOperand(s.first));
        break;
    }
    if (!s.indexRegister) return OperandMode::Direct;
    return s.indexRegister == 'Y' ? OperandMode::IndexedY : OperandMode::IndexedX;
}

// The bytes and fix-ups of a checked statement, by the rules of encoding.h.
void collectStatement(const Statement& s, StatementBytes& out) {
    using F = OperandForm;
    const InstructionEntry& entry = *s.entry;
    OperandMode mode = modeOf(s);
    OpcodeBytes code = opcodeBytes(entry, mode);
    for (uint8_t k = 0; k < code.count; ++k) out.put(code.bytes[k]);
    switch (entry.form) {
    case F::Inherent:
    case F::InherentY: return;
    case F::Relative: out.branchOffset(s.target); return;
    case F::BitSet:
    case F::BitBranch:
        out.operand(s.first, operandBytes(entry, mode));
        out.operand(s.mask, OperandBytes{false, FixupKind::Direct});
        if (entry.form == F::BitBranch) out.branchOffset(s.target);
        return;
    default: out.operand(s.first, operandBytes(entry, mode)); return;
    }
}

// The statement's bytes into the image and its fix-ups recorded, in the order
// and at the places emitByte() and addFixup() give them one by one. Where all
// of them fit into the last block and none lies at either end of memory
// (where appendCodeByte() takes its slow path) they go in at once.
void emitStatement(AssemblerRun& run, const Statement& s, const uint8_t* lineBegin) {
    if (run.instructionLines) noteInstructionLine(run);
    StatementBytes out;
    out.start = run.locationCounter;
    collectStatement(s, out);
    CodeImage& image = run.codeImage;
    uint32_t address = run.locationCounter;
    if (image.fillCount + out.count <= codeBlockBytes && address != 0 && address + out.count <= 0xFFFF) [[likely]] {
        for (uint8_t k = 0; k < out.fixupCount; ++k) {
            const StatementBytes::Pending& fixup = out.fixups[k];
            CodePosition position{image.lastBlock, static_cast<uint16_t>(image.fillCount + fixup.offset)};
            addFixupAt(run, fixup.symbol, static_cast<uint16_t>(address + fixup.offset), fixup.kind, position,
                       static_cast<int32_t>(fixup.name - lineBegin) + 1);
        }
        uint8_t* place = image.lastBlock->data + image.fillCount;
        if constexpr (std::endian::native == std::endian::little) {
            // One store; the bytes past the statement are free room of the
            // block, which the next bytes appended overwrite and no reader
            // of the image looks at (they stop at fillCount).
            if (image.fillCount + 8 <= codeBlockBytes) std::memcpy(place, &out.bytes, 8);
            else for (uint8_t k = 0; k < out.count; ++k) place[k] = out.byteAt(k);
        } else {
            for (uint8_t k = 0; k < out.count; ++k) place[k] = out.byteAt(k);
        }
        image.fillCount = static_cast<uint16_t>(image.fillCount + out.count);
        image.byteCount += out.count;
        image.reachedTop = false;
        run.locationCounter = static_cast<uint16_t>(address + out.count);
        return;
    }
    uint8_t next = 0;
    for (uint8_t k = 0; k < out.count; ++k) {
        for (; next < out.fixupCount && out.fixups[next].offset == k; ++next)
            addFixup(run, out.fixups[next].symbol, run.locationCounter, out.fixups[next].kind,
                     static_cast<int32_t>(out.fixups[next].name - lineBegin) + 1);
        emitByte(run, out.byteAt(k));
    }
}

// A word of the line as readWord() ends it: at a space, a ';' or a control
// character (eight bytes at a time).
inline const uint8_t* wordEnd(const uint8_t* p, const uint8_t* end) { return findWordEnd(p, end); }
inline bool endsWord(uint8_t c) { return c == ' ' || c == ';' || c == carriageReturn || c == lineFeed; }
// A label field made of name characters only (any other the scanner takes).
inline bool allNameBytes(const uint8_t* p, const uint8_t* end) {
    for (; p != end; ++p)
        if (!is(*p, nameByte)) return false;
    return true;
}

// The table's entry for a word of the line (upper-cased as the mnemonic field
// holds it), or none.
const InstructionEntry* instructionOf(const uint8_t* word, std::size_t length) {
    if (length < 2 || length > 6) return nullptr;
    uint64_t packed = packedNameWord(word, length);
    if constexpr (std::endian::native == std::endian::little) {
        return findNativeWordInstruction(packed);
    } else {
        char bytes[8];
        std::memcpy(bytes, &packed, 8);
        return findPackedInstruction(bigEndianWord(bytes));
    }
}

// The scanner's state after a line it took, with the reader after the line end
// (the fix-ups and the label are then counted to this line).
void takeLine(AssemblerRun& run, SourceInput& input, const uint8_t* lineEnd) {
    LineState& line = run.line;
    startLineState(line, run.locationCounter);
    line.cur = carriageReturn;
    input.next = lineEnd + 1;
    // countLineEnd(), whose common case (the main file, no activity marker)
    // is one count.
    SourceReader& reader = run.reader;
    if (reader.includeActive || run.session.spinner.drawn) countLineEnd(run);
    else ++reader.mainLine;
}

// The comment lines and empty lines from p on, as far as they stand whole in
// the piece: the byte after the last one's line end, their line ends but the
// last one counted; none: p starts another line.
const uint8_t* passCommentLines(AssemblerRun& run, const uint8_t* p, const uint8_t* end) {
    const uint8_t* after = nullptr;
    bool countEach = run.reader.includeActive || run.session.spinner.drawn;
    for (;;) {
        const uint8_t* q = skipBlanks(p);
        const uint8_t* lineEnd;
        if (*q == ';' || *q == '*') lineEnd = findControlCharacter(q + 1, end);
        else if (*q == carriageReturn || *q == lineFeed) lineEnd = q;
        else break;
        if (lineEnd == end || (*lineEnd != carriageReturn && *lineEnd != lineFeed)) break;
        // The line end before this one (takeLine counts the last).
        if (after) {
            if (countEach) countLineEnd(run);
            else ++run.reader.mainLine;
        }
        after = lineEnd + 1;
        p = *after == lineFeed && *lineEnd == carriageReturn ? after + 1 : after;
    }
    return after;
}

// The entry of the line's label, looked up once for the check and the
// definition; false: the label is defined already (the scanner reports it).
// No memory runs out here (see the reserve in assembleSimpleLine); if it did,
// the scanner would take the line and report it.
bool labelOfLine(AssemblerRun& run, const uint8_t* labelText, std::size_t labelLength, uint32_t& number) {
    number = labelEntry(run, nameOf(labelText, labelLength));
    return number < run.symbolCount && !run.symbols[number].defined;
}

// Items of a DB or DW line: more go to the scanner (a line of them needs few
// fix-up records and code blocks, which the reserve checked above covers).
constexpr std::size_t maxDataItems = 16;
constexpr std::size_t maxForwardItems = 4;

// A DB, DW or FCC line (and their other names): the items as dataItems() and
// characterString() read them, numbers, labels and a quoted string without
// its quote missing; an EQU of a number or a label; false where the scanner
// must take the line.
bool assembleDataLine(AssemblerRun& run, DirectiveKind kind, const uint8_t* lineBegin, const uint8_t* q,
                      const uint8_t* lineEnd, SourceInput& input, const uint8_t* labelText, std::size_t labelLength) {
    const uint8_t* text = nullptr;
    std::size_t textLength = 0;
    Operand items[maxDataItems];
    std::size_t count = 0;
    if (kind == DirectiveKind::String) {
        const uint8_t* p = skipBlanks(q);
        if (*p != '\'') return false;
        text = p + 1;
        const auto* close = static_cast<const uint8_t*>(std::memchr(text, '\'', static_cast<std::size_t>(lineEnd - text)));
        if (!close) return false;  // "Hochkomma fehlt": the scanner's
        textLength = static_cast<std::size_t>(close - text);
        if (textLength > codeBlockBytes) return false;
    } else if (kind == DirectiveKind::Bytes || kind == DirectiveKind::Words) {
        const uint8_t* p = q;
        for (;;) {
            if (count == maxDataItems || !readOperand(p, items[count], false)) return false;
            p = items[count++].end;
            if (*p != ',') break;
            ++p;
        }
    } else if (kind == DirectiveKind::Equ) {
        // A label and one number or label already defined; anything after
        // it is the line's comment.
        if (!labelText || !readOperand(q, items[0], false)) return false;
        count = 1;
    } else {
        return false;
    }
    uint32_t labelNumber = 0;
    if (labelText && !labelOfLine(run, labelText, labelLength, labelNumber)) return false;
    std::size_t forward = 0;
    for (std::size_t i = 0; i < count; ++i) {
        resolve(run, items[i]);
        forward += items[i].forward;
    }
    if (forward > maxForwardItems) return false;
    if (kind == DirectiveKind::Equ) {
        // "keine FORWARD-Referenz erlaubt": the scanner's.
        if (forward) return false;
        takeLine(run, input, lineEnd);
        run.line.labelValue = items[0].value;
        defineLabelEntry(run, labelNumber, run.line.labelValue);
        return true;
    }

    takeLine(run, input, lineEnd);
    if (kind == DirectiveKind::String) {
        for (std::size_t i = 0; i < textLength; ++i) emitByte(run, text[i]);
    } else {
        // evaluateOperand() leaves the last item's value in operandValue.
        run.line.operandValue = items[count - 1].value;
        bool words = kind == DirectiveKind::Words;
        for (std::size_t i = 0; i < count; ++i)
            emitOperand(run, items[i], words ? FixupKind::Word : FixupKind::Direct, words, lineBegin);
    }
    if (labelText) defineLabelEntry(run, labelNumber, run.line.labelValue);
    return true;
}

}  // namespace

bool assembleSimpleLine(AssemblerRun& run) {
    if (run.listingOn || run.skipping || !run.directLines) return false;
    SourceInput& input = activeInput(run.reader);
    const uint8_t* p = input.next;
    const uint8_t* end = input.end;
    if (p == end) return false;
    // The line feed of the CR LF before the line, which the scanner passes over.
    if (*p == lineFeed && p[-1] == carriageReturn) ++p;
    // Comment lines and empty ones, half of a commented program, in one go:
    // off the listing nothing of them counts but their line ends.
    if (const uint8_t* after = passCommentLines(run, p, end)) {
        takeLine(run, input, after - 1);
        return true;
    }
    // No memory can run out on the way (a new block of the code image, a
    // fix-up, the label table growing to four times its room): every call below then succeeds
    // as the scanner's would.
    const Arena& arena = run.session.arena;
    std::size_t reserve = 4 * std::size_t{run.symbolCapacity + 512} * sizeof(Symbol) + 10 * std::size_t{run.slotCount + 1024} +
                          2 * sizeof(CodeBlock) + 4 * sizeof(Fixup) + 1024;
    if (arena.limitBytes - arena.usedBytes < reserve) return false;

    // Label and mnemonic. Every scan below stops at a control character, and
    // the byte at the end of the buffer is one (see refill).
    Statement s;
    startStatement(s);
    const uint8_t* labelText = nullptr;
    std::size_t labelLength = 0;
    const uint8_t* q = skipBlanks(p);
    auto fieldStarts = [](uint8_t c) { return c != ';' && c != '*' && c >= ' '; };
    if (fieldStarts(*q)) {
        const uint8_t* word = q;
        q = wordEnd(q, end);
        if (!endsWord(*q)) return false;
        s.entry = instructionOf(word, static_cast<std::size_t>(q - word));
        if (!s.entry) {
            // Not an instruction or directive: the line's label.
            if (!allNameBytes(word, q)) return false;
            labelText = word;
            labelLength = static_cast<std::size_t>(q - word);
            q = skipBlanks(q);
            if (fieldStarts(*q)) {
                word = q;
                q = wordEnd(q, end);
                if (!endsWord(*q)) return false;
                s.entry = instructionOf(word, static_cast<std::size_t>(q - word));
                if (!s.entry) return false;
            }
        }
    }
    // The whole line must stand in the buffer, without a tab or another
    // control character: its end is a carriage return or a line feed alone.
    const uint8_t* lineEnd = findControlCharacter(q, end);
    if (lineEnd == end || (*lineEnd != carriageReturn && *lineEnd != lineFeed)) return false;
    if (s.entry && s.entry->form == OperandForm::Directive)
        return assembleDataLine(run, s.entry->directive, p, q, lineEnd, input, labelText, labelLength);
    if (s.entry && !parseOperands(q, s)) return false;
    uint32_t labelNumber = 0;
    if (labelText && !labelOfLine(run, labelText, labelLength, labelNumber)) return false;
    LineState& line = run.line;
    if (s.entry) {
        // The labels of the operands, in the scanner's order; a label made here
        // for a forward reference is the one the scanner would make.
        resolve(run, s.first);
        resolve(run, s.mask);
        resolve(run, s.target);
        if (wouldFail(run, s)) return false;
    }

    // The line is taken: the reader stands after its line end, as the scanner
    // leaves it.
    takeLine(run, input, lineEnd);
    if (s.entry) {
        // What the scanner's handlers leave in operandValue (the last operand
        // they read into it), which a later line may still meet.
        OperandForm form = s.entry->form;
        if (form == OperandForm::BitSet || form == OperandForm::BitBranch) line.operandValue = s.mask.value;
        else if (form != OperandForm::Inherent && form != OperandForm::InherentY && form != OperandForm::Relative)
            line.operandValue = s.first.value;
        emitStatement(run, s, p);
    }
    if (labelText) defineLabelEntry(run, labelNumber, run.line.labelValue);
    return true;
}
