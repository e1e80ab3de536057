// Operands, addressing modes and code emission. The 68HC11 opcode map is
// regular for the memory instructions: from the immediate opcode, direct adds
// $10, indexed $20 and extended $30; the ,Y forms sit on page $18 (or $CD for
// the X-register instructions), LDY/STY/CPY ,X on page $1A.
#include "assembler/assembler_run.h"
#include "assembler/symbol_output.h"
#include "shell/session.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void listByte(LineState& line, uint8_t byte) {
    line.listingLine.push(hexDigits[byte >> 4]);
    line.listingLine.push(hexDigits[byte & 15]);
    line.listingLine.push(' ');
}

void appendByte(AssemblerRun& run, uint8_t byte) {
    if (!appendCodeByte(run.codeImage, run.session.arena, byte, run.locationCounter))
        reportError(run, "Speicher voll");
}

// The # operand: opcode, then one or two immediate bytes.
void immediatePart(AssemblerRun& run, uint8_t opcode, bool wide16) {
    LineState& line = run.line;
    line.operandText.assign("#");
    nextChar(run);
    evaluateOperand(run, line.operandValue);
    emitOpcode(run, opcode);
    line.wide = wide16;
    if (line.forwardRef) recordFixup(run, wide16 ? FixupKind::Word : FixupKind::Direct);
    if (wide16) emitOperandWord(run, line.operandValue);
    else emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
}

// offset,X or offset,Y with the offset in operandValue and cur on the letter.
void indexedPart(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    line.operandText.push(',');
    line.operandText.push(static_cast<char>(line.cur));
    if (line.cur != 'X' && line.cur != 'Y') {
        reportError(run, "Indizierung falsch");
        return;
    }
    if (line.cur == 'Y') emitOpcode(run, line.yPrefix);
    if (line.wide && !line.forwardRef) reportError(run, "Adresse zu gross");
    emitOpcode(run, opcode);
    if (line.forwardRef) recordFixup(run, FixupKind::Indexed);
    emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
    nextChar(run);
}

// Direct for a known value up to $FF, else extended.
void directOrExtended(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    if (!line.wide) {
        emitOpcode(run, opcode | 0x10);
        emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
    } else {
        emitOpcode(run, opcode | 0x30);
        if (line.forwardRef) recordFixup(run, FixupKind::Word);
        emitOperandWord(run, line.operandValue);
    }
}

void general(AssemblerRun& run, uint8_t opcode, bool wide16) {
    LineState& line = run.line;
    skipSpaces(run);
    if (line.cur == '#') {
        immediatePart(run, opcode, wide16);
        return;
    }
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        indexedPart(run, opcode | 0x20);
    } else {
        directOrExtended(run, opcode);
    }
}

void noImmediate(AssemblerRun& run, uint8_t opcode) {
    skipSpaces(run);
    if (run.line.cur == '#') reportError(run, "Kein Imm-Modus erlaubt");
    else general(run, opcode, false);
}

void memoryOnly(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    skipSpaces(run);
    if (line.cur == '#') {
        reportError(run, "Kein Imm-Modus erlaubt");
        return;
    }
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        indexedPart(run, opcode | 0x20);
    } else {
        // These instructions have no direct form: always extended.
        emitOpcode(run, opcode | 0x10);
        if (line.forwardRef) recordFixup(run, FixupKind::Word);
        emitOperandWord(run, line.operandValue);
    }
}

void yRegister(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    skipSpaces(run);
    if (line.cur == '#') {
        emitOpcode(run, 0x18);
        immediatePart(run, opcode, true);
        return;
    }
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        if (line.cur == 'X') emitOpcode(run, 0x1A);
        indexedPart(run, opcode | 0x20);
    } else {
        emitOpcode(run, 0x18);
        directOrExtended(run, opcode);
    }
}

void storeY(AssemblerRun& run, uint8_t opcode) {
    skipSpaces(run);
    if (run.line.cur == '#') {
        reportError(run, "kein Imm-Modus erlaubt");
        nextChar(run);
    }
    yRegister(run, opcode);
}

void compareD(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    skipSpaces(run);
    if (line.cur == '#') {
        emitOpcode(run, 0x1A);
        immediatePart(run, opcode, true);
        return;
    }
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        if (line.cur == 'X') emitOpcode(run, 0x1A);
        else line.yPrefix = 0xCD;
        indexedPart(run, opcode | 0x20);
    } else {
        emitOpcode(run, 0x1A);
        directOrExtended(run, opcode);
    }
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

void relative(AssemblerRun& run, uint8_t opcode) {
    emitOpcode(run, opcode);
    uint16_t target = 0;
    evaluateOperand(run, target);
    branchOffset(run, target);
}

void bitSet(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    evaluateOperand(run, line.operandValue);
    if (line.cur == ',') {
        nextCharUpper(run);
        if (line.cur == 'X' || line.cur == 'Y') {
            indexedPart(run, opcode | 0x0C);
            if (line.cur == ',') {
                line.operandText.push(',');
                nextCharUpper(run);
            }
        } else {
            // The comma separated a direct address from the mask.
            emitOpcode(run, opcode);
            line.operandText.push(',');
            if (line.wide) reportError(run, "Adresse zu gross");
            emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
        }
    } else {
        emitOpcode(run, opcode);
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

void bitBranch(AssemblerRun& run, uint8_t opcode) {
    LineState& line = run.line;
    bitSet(run, opcode);
    if (line.cur == ' ' || line.cur == ',') {
        line.operandText.push(static_cast<char>(line.cur));
        nextCharUpper(run);
    }
    uint16_t target = 0;
    evaluateOperand(run, target);
    branchOffset(run, target);
}

void breakpoint(AssemblerRun& run) {
    skipSpaces(run);
    if (run.line.cur == '#') immediatePart(run, 0x4B, false);
    else reportError(run, "# erwartet");
}

}  // namespace

void emitOpcode(AssemblerRun& run, uint8_t byte) {
    if (run.skipping) return;
    if (run.instructionLines && run.locationCounter == run.line.lineStart) noteInstructionLine(run);
    if (run.listingOn) listByte(run.line, byte);
    appendByte(run, byte);
}

void emitOperandByte(AssemblerRun& run, uint8_t byte) {
    if (run.skipping) return;
    if (run.listingOn) {
        if (run.line.forwardRef) run.line.listingLine.append("xx ");
        else listByte(run.line, byte);
    }
    appendByte(run, byte);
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
    addFixup(run, run.line.refSymbol, run.locationCounter, kind);
}

void runOperandForm(AssemblerRun& run, OperandForm form, uint8_t opcode, bool wideImmediate) {
    switch (form) {
    case OperandForm::Inherent: emitOpcode(run, opcode); break;
    case OperandForm::InherentY: emitOperandWord(run, static_cast<uint16_t>(0x1800 | opcode)); break;
    case OperandForm::General: general(run, opcode, wideImmediate); break;
    case OperandForm::NoImmediate: noImmediate(run, opcode); break;
    case OperandForm::MemoryOnly: memoryOnly(run, opcode); break;
    case OperandForm::YRegister: yRegister(run, opcode); break;
    case OperandForm::StoreY: storeY(run, opcode); break;
    case OperandForm::CompareD: compareD(run, opcode); break;
    case OperandForm::Relative: relative(run, opcode); break;
    case OperandForm::BitSet: bitSet(run, opcode); break;
    case OperandForm::BitBranch: bitBranch(run, opcode); break;
    case OperandForm::Breakpoint: breakpoint(run); break;
    case OperandForm::Directive: break;
    }
}
