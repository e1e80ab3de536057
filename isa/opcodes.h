// The one 68HC11 opcode table: mnemonic, addressing mode, page prefix, opcode,
// length and E-clock cycles of every legal instruction of the four pages.
// The disassembler and the virtual board's CPU read it (the CPU expands the
// rows of opcodes_table.inc into its dispatch at compile time). The assembler
// keeps a table of its own, words and base opcodes with the encoding rules of
// assembler/encoding.h; its tests check every form it assembles against this
// table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class AddressMode : uint8_t {
    Inherent, Immediate8, Immediate16, Direct, Extended, IndexedX, IndexedY, Relative
};

struct OpcodeInfo {
    std::string_view mnemonic;
    AddressMode mode;
    uint8_t prefix;   // 0x00, or the page byte 0x18, 0x1A or 0xCD
    uint8_t opcode;
    uint8_t length;   // bytes, prefix included (BRSET/BRCLR: with mask and offset)
    uint8_t cycles;   // E-clock cycles; 0 for TEST, which runs until reset
};

inline constexpr OpcodeInfo opcodeTable[] = {
#define HC11_OPCODE(mnemonic, mode, prefix, opcode, length, cycles) \
    {#mnemonic, AddressMode::mode, prefix, opcode, length, cycles},
#include "isa/opcodes_table.inc"
#undef HC11_OPCODE
};

inline constexpr std::size_t opcodeCount = sizeof(opcodeTable) / sizeof(opcodeTable[0]);

// Finds the entry for a mnemonic (upper case) in one addressing mode; nullptr if the
// instruction has no such form. Aliases (ASLD/LSLD, BHS/BCC, BLO/BCS, ...) are not
// in the table: a caller maps them to the table's name first.
constexpr const OpcodeInfo* findOpcode(std::string_view mnemonic, AddressMode mode) {
    for (const OpcodeInfo& info : opcodeTable)
        if (info.mode == mode && info.mnemonic == mnemonic) return &info;
    return nullptr;
}

// Decodes prefix (0 for page 1) and opcode byte; nullptr for an illegal opcode.
constexpr const OpcodeInfo* decodeOpcode(uint8_t prefix, uint8_t opcode) {
    for (const OpcodeInfo& info : opcodeTable)
        if (info.prefix == prefix && info.opcode == opcode) return &info;
    return nullptr;
}

// The same as decodeOpcode, through a 4 x 256 lookup built once; for the emulator
// and the disassembler, which decode in their inner loops.
const OpcodeInfo* lookupOpcode(uint8_t prefix, uint8_t opcode);

static_assert(opcodeCount == 308);
static_assert(decodeOpcode(0x18, 0xCE)->length == 4);
static_assert(decodeOpcode(0x00, 0x41) == nullptr);
