// How a statement becomes bytes: the one place of the encoding rules, which
// the scanner's operand handlers and the direct path for plain lines both
// follow. The 68HC11 opcode map is regular for the memory instructions: from
// the immediate opcode, direct adds $10, indexed $20 and extended $30; the ,Y
// forms sit on page $18 (page $CD for the X-register instructions CPX, LDX,
// STX and for CPD), LDY, STY and CPY ,X on page $1A, and CPD's other forms
// on page $1A too.
#pragma once
#include <cstdint>

#include "assembler/instruction_table.h"
#include "assembler/labels.h"

enum class OperandMode : uint8_t { None, Immediate, Direct, Extended, IndexedX, IndexedY, Relative };

// The page prefix (if any) and the opcode of an instruction in a mode.
struct OpcodeBytes {
    uint8_t count = 0;
    uint8_t bytes[2] = {};
};

// The Y page for LDY, STY, CPY; the D page for CPD.
constexpr bool onYPage(const InstructionEntry& entry) {
    return entry.form == OperandForm::YRegister || entry.form == OperandForm::StoreY;
}
constexpr bool onDPage(const InstructionEntry& entry) { return entry.form == OperandForm::CompareD; }

constexpr OpcodeBytes opcodeBytes(const InstructionEntry& entry, OperandMode mode) {
    using F = OperandForm;
    using M = OperandMode;
    uint8_t op = entry.opcode;
    auto one = [](uint8_t code) { return OpcodeBytes{1, {code, 0}}; };
    auto two = [](uint8_t page, uint8_t code) { return OpcodeBytes{2, {page, code}}; };
    switch (entry.form) {
    case F::Inherent:
    case F::Relative:
    case F::Breakpoint: return one(op);
    case F::InherentY: return two(0x18, op);
    case F::BitSet:
    case F::BitBranch:
        // $12..$15 direct; indexed $1C..$1F, for Y on page $18.
        if (mode == M::Direct) return one(op);
        return mode == M::IndexedY ? two(0x18, op | 0x0C) : one(op | 0x0C);
    case F::Directive: return OpcodeBytes{};
    default: break;
    }
    // The memory instructions (for MemoryOnly the table gives the indexed
    // opcode $6x, so that OR $30 gives extended $7x).
    uint8_t code = mode == M::Immediate ? op
                   : mode == M::Direct  ? static_cast<uint8_t>(op | 0x10)
                   : mode == M::Extended ? static_cast<uint8_t>(op | 0x30)
                                         : static_cast<uint8_t>(op | 0x20);
    uint8_t page = 0;
    if (onYPage(entry)) page = mode == M::IndexedX ? 0x1A : 0x18;
    else if (onDPage(entry)) page = mode == M::IndexedY ? 0xCD : 0x1A;
    else if (mode == M::IndexedY) page = entry.prefixCD ? 0xCD : 0x18;
    return page ? two(page, code) : one(code);
}

// A memory instruction without # or index: direct for a value known to fit
// in a byte, else extended; the read-modify-write instructions and JMP have
// no direct form.
constexpr OperandMode addressMode(const InstructionEntry& entry, bool wide) {
    if (entry.form == OperandForm::MemoryOnly) return OperandMode::Extended;
    return wide ? OperandMode::Extended : OperandMode::Direct;
}

// The operand after the opcode: one byte or a word, and the fix-up a label
// not yet defined needs there.
struct OperandBytes {
    bool word = false;
    FixupKind kind = FixupKind::Direct;
};

constexpr OperandBytes operandBytes(const InstructionEntry& entry, OperandMode mode) {
    switch (mode) {
    case OperandMode::Immediate: {
        bool word = entry.wideImmediate || onYPage(entry) || onDPage(entry);
        return {word, word ? FixupKind::Word : FixupKind::Direct};
    }
    case OperandMode::Extended: return {true, FixupKind::Word};
    case OperandMode::IndexedX:
    case OperandMode::IndexedY: return {false, FixupKind::Indexed};
    default: return {false, FixupKind::Direct};
    }
}
