// The assembler's vocabulary: the operand forms, the directive kinds and the
// table of words with their base opcodes. The assembler keeps this table of
// its own (words, forms, base opcodes; its encoding rules are in encoding.h);
// its tests check every form against the instruction set in isa/.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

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

