// Operands, addressing modes and code emission: each form's syntax read with
// the scanner, the mode chosen, and its bytes as encoding.h gives them.
#include "assembler/assembler_run.h"
#include "assembler/encoding.h"
#include "assembler/symbol_output.h"
#include "shell/session.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void listByte(LineState& line, uint8_t byte) {
    line.listingLine.push(hexDigits[byte >> 4]);
    line.listingLine.push(hexDigits[byte & 15]);
    line.listingLine.push(' ');
}

void emitOpcodeBytes(AssemblerRun& run, const InstructionEntry& entry, OperandMode mode) {
    OpcodeBytes code = opcodeBytes(entry, mode);
    for (uint8_t k = 0; k < code.count; ++k) emitOpcode(run, code.bytes[k]);
}

// The operand after the opcode of a mode: a byte or a word, with its fix-up.
void emitModeOperand(AssemblerRun& run, const InstructionEntry& entry, OperandMode mode) {
    LineState& line = run.line;
    OperandBytes operand = operandBytes(entry, mode);
    if (line.forwardRef) recordFixup(run, operand.kind);
    if (operand.word) emitOperandWord(run, line.operandValue);
    else emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
}

// The # operand: opcode, then one or two immediate bytes. An 8-bit immediate
// takes the low byte of a larger value.
void immediatePart(AssemblerRun& run, const InstructionEntry& entry) {
    LineState& line = run.line;
    line.operandText.assign("#");
    nextChar(run);
    evaluateOperand(run, line.operandValue);
    emitOpcodeBytes(run, entry, OperandMode::Immediate);
    line.wide = operandBytes(entry, OperandMode::Immediate).word;
    emitModeOperand(run, entry, OperandMode::Immediate);
}

// offset,X or offset,Y with the offset in operandValue and cur on the letter.
void indexedPart(AssemblerRun& run, const InstructionEntry& entry) {
    LineState& line = run.line;
    line.operandText.push(',');
    line.operandText.push(static_cast<char>(line.cur));
    if (line.cur != 'X' && line.cur != 'Y') {
        reportError(run, "Indizierung falsch");
        return;
    }
    if (line.wide && !line.forwardRef) reportError(run, "Adresse zu gross");
    OperandMode mode = line.cur == 'Y' ? OperandMode::IndexedY : OperandMode::IndexedX;
    emitOpcodeBytes(run, entry, mode);
    emitModeOperand(run, entry, mode);
    nextChar(run);
}

// #value, address, offset,X or offset,Y of a memory instruction (a # already
// refused where the instruction has no immediate form).
void memoryOperand(AssemblerRun& run, const InstructionEntry& entry) {
    LineState& line = run.line;
    skipSpaces(run);
    if (line.cur == '#') {
        immediatePart(run, entry);
        return;
    }
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        indexedPart(run, entry);
        return;
    }
    OperandMode mode = addressMode(entry, line.wide);
    emitOpcodeBytes(run, entry, mode);
    emitModeOperand(run, entry, mode);
}

// The offset byte of a branch whose target has been evaluated; the offset
// counts from the address after the offset byte.
void branchOffset(AssemblerRun& run, uint16_t target) {
    LineState& line = run.line;
    uint8_t offset = 0;
    if (line.forwardRef) {
        recordFixup(run, FixupKind::Branch);
    } else {
        int distance = static_cast<int16_t>(static_cast<uint16_t>(target - run.locationCounter - 1));
        if (distance < -128 || distance > 126) reportError(run, "Branch zu lang");
        offset = static_cast<uint8_t>(distance);
    }
    emitOperandByte(run, offset);
}

void relative(AssemblerRun& run, const InstructionEntry& entry) {
    emitOpcodeBytes(run, entry, OperandMode::Relative);
    uint16_t target = 0;
    evaluateOperand(run, target);
    branchOffset(run, target);
}

void bitSet(AssemblerRun& run, const InstructionEntry& entry) {
    LineState& line = run.line;
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        if (line.cur == 'X' || line.cur == 'Y') {
            indexedPart(run, entry);
            if (line.cur == ',') {
                line.operandText.push(',');
                nextCharUpper(run);
            }
        } else {
            // The comma separated a direct address from the mask.
            emitOpcodeBytes(run, entry, OperandMode::Direct);
            line.operandText.push(',');
            if (line.wide) reportError(run, "Adresse zu gross");
            emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
        }
    } else {
        emitOpcodeBytes(run, entry, OperandMode::Direct);
        if (line.forwardRef) recordFixup(run, FixupKind::Direct);
        else if (line.wide) reportError(run, "Adresse zu gross");
        emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
    }
    if (line.cur == ' ') {
        line.operandText.push(' ');
        while (line.cur == ' ') nextCharUpper(run);
    }
    if (line.cur == '#') {
        line.operandText.push('#');
        nextCharUpper(run);
    }
    evaluateOperand(run, line.operandValue);
    if (line.forwardRef) recordFixup(run, FixupKind::Direct);
    else if (line.wide) reportError(run, "Maske zu gross");
    emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
}

void bitBranch(AssemblerRun& run, const InstructionEntry& entry) {
    LineState& line = run.line;
    bitSet(run, entry);
    if (line.cur == ' ' || line.cur == ',') {
        line.operandText.push(static_cast<char>(line.cur));
        nextCharUpper(run);
    }
    uint16_t target = 0;
    evaluateOperand(run, target);
    branchOffset(run, target);
}

// Where the first byte went to $0000 right after one at $FFFF.
void noteWrap(AssemblerRun& run) {
    WrapPlace& wrap = run.wrap;
    ReadingPlace place = readingPlace(run.reader);
    wrap.seen = true;
    wrap.inInclude = place.inInclude;
    if (place.inInclude) wrap.includeName = run.reader.includeName;
    wrap.line = place.line;
    wrap.column = place.column;
}

}  // namespace

void appendCode(AssemblerRun& run, uint8_t byte) {
    if (!appendCodeByte(run.codeImage, run.session.arena, byte, run.locationCounter)) [[unlikely]]
        reportError(run, "Speicher voll");
    if (run.codeImage.addressWrapped && !run.wrap.seen) [[unlikely]]
        noteWrap(run);
}

void emitOpcode(AssemblerRun& run, uint8_t byte) {
    if (run.skipping) return;
    if (run.instructionLines && run.locationCounter == run.line.lineStart) noteInstructionLine(run);
    if (run.listingOn) listByte(run.line, byte);
    appendCode(run, byte);
}

void emitOperandByte(AssemblerRun& run, uint8_t byte) {
    if (run.skipping) return;
    if (run.listingOn) {
        if (run.line.forwardRef) run.line.listingLine.append("xx ");
        else listByte(run.line, byte);
    }
    appendCode(run, byte);
}

void emitOperandWord(AssemblerRun& run, uint16_t word) {
    emitOperandByte(run, static_cast<uint8_t>(word >> 8));
    emitOperandByte(run, static_cast<uint8_t>(word));
}

void recordFixup(AssemblerRun& run, FixupKind kind) {
    if (run.line.operatorSeen) {
        reportError(run, "kein Rechenausdruck mit unbekanntem Label erlaubt");
        return;
    }
    addFixup(run, run.line.refSymbol, run.locationCounter, kind, run.line.refColumn);
}

void runOperandForm(AssemblerRun& run, const InstructionEntry& entry) {
    using F = OperandForm;
    switch (entry.form) {
    case F::Inherent:
    case F::InherentY: emitOpcodeBytes(run, entry, OperandMode::None); break;
    case F::General:
    case F::YRegister:
    case F::CompareD: memoryOperand(run, entry); break;
    case F::NoImmediate:
    case F::MemoryOnly:
        skipSpaces(run);
        if (run.line.cur == '#') reportError(run, "Kein Imm-Modus erlaubt");
        else memoryOperand(run, entry);
        break;
    case F::StoreY:
        skipSpaces(run);
        if (run.line.cur == '#') {
            reportError(run, "kein Imm-Modus erlaubt");
            nextChar(run);
        }
        memoryOperand(run, entry);
        break;
    case F::Relative: relative(run, entry); break;
    case F::BitSet: bitSet(run, entry); break;
    case F::BitBranch: bitBranch(run, entry); break;
    case F::Breakpoint:
        skipSpaces(run);
        if (run.line.cur == '#') immediatePart(run, entry);
        else reportError(run, "# erwartet");
        break;
    case F::Directive: break;
    }
}
