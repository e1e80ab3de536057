// The assembler's vocabulary: the 68HC11 mnemonics (four of them on opcodes the
// chip does not define, which trap to the monitor) and the directive words,
// each with its handler and base opcode.
#include <algorithm>
#include <array>
#include <cstring>

#include "assembler/assembler_run.h"

namespace {

using F = OperandForm;
using D = DirectiveKind;

constexpr InstructionEntry op(std::string_view word, OperandForm form, uint8_t opcode, bool wide = false,
                              bool prefixCD = false) {
    return InstructionEntry{word, form, opcode, wide, prefixCD, D::None};
}
constexpr InstructionEntry directive(std::string_view word, DirectiveKind kind) {
    return InstructionEntry{word, F::Directive, 0, false, false, kind};
}

constexpr auto unsortedTable = std::to_array<InstructionEntry>({
    // one-byte inherent instructions
    op("ABA", F::Inherent, 0x1B), op("ABX", F::Inherent, 0x3A), op("ASLA", F::Inherent, 0x48),
    op("ASLB", F::Inherent, 0x58), op("ASLD", F::Inherent, 0x05), op("ASRA", F::Inherent, 0x47),
    op("ASRB", F::Inherent, 0x57), op("CBA", F::Inherent, 0x11), op("CLC", F::Inherent, 0x0C),
    op("CLI", F::Inherent, 0x0E), op("CLRA", F::Inherent, 0x4F), op("CLRB", F::Inherent, 0x5F),
    op("CLV", F::Inherent, 0x0A), op("COMA", F::Inherent, 0x43), op("COMB", F::Inherent, 0x53),
    op("DAA", F::Inherent, 0x19), op("DECA", F::Inherent, 0x4A), op("DECB", F::Inherent, 0x5A),
    op("DES", F::Inherent, 0x34), op("DEX", F::Inherent, 0x09), op("EOP", F::Inherent, 0x4E),
    op("FDIV", F::Inherent, 0x03), op("IDIV", F::Inherent, 0x02), op("INCA", F::Inherent, 0x4C),
    op("INCB", F::Inherent, 0x5C), op("INS", F::Inherent, 0x31), op("INX", F::Inherent, 0x08),
    op("LSLA", F::Inherent, 0x48), op("LSLB", F::Inherent, 0x58), op("LSLD", F::Inherent, 0x05),
    op("LSRA", F::Inherent, 0x44), op("LSRB", F::Inherent, 0x54), op("LSRD", F::Inherent, 0x04),
    op("MUL", F::Inherent, 0x3D), op("NEGA", F::Inherent, 0x40), op("NEGB", F::Inherent, 0x50),
    op("NOP", F::Inherent, 0x01), op("PSHA", F::Inherent, 0x36), op("PSHB", F::Inherent, 0x37),
    op("PSHX", F::Inherent, 0x3C), op("PULA", F::Inherent, 0x32), op("PULB", F::Inherent, 0x33),
    op("PULX", F::Inherent, 0x38), op("ROLA", F::Inherent, 0x49), op("ROLB", F::Inherent, 0x59),
    op("RORA", F::Inherent, 0x46), op("RORB", F::Inherent, 0x56), op("RTI", F::Inherent, 0x3B),
    op("RTS", F::Inherent, 0x39), op("SBA", F::Inherent, 0x10), op("SEC", F::Inherent, 0x0D),
    op("SEI", F::Inherent, 0x0F), op("SEV", F::Inherent, 0x0B), op("STOP", F::Inherent, 0xCF),
    op("SWI", F::Inherent, 0x3F), op("TAB", F::Inherent, 0x16), op("TAP", F::Inherent, 0x06),
    op("TBA", F::Inherent, 0x17), op("TEST", F::Inherent, 0x00), op("TPA", F::Inherent, 0x07),
    op("TROFF", F::Inherent, 0xC7), op("TRON", F::Inherent, 0x87), op("TSTA", F::Inherent, 0x4D),
    op("TSTB", F::Inherent, 0x5D), op("TSX", F::Inherent, 0x30), op("TXS", F::Inherent, 0x35),
    op("WAI", F::Inherent, 0x3E), op("XGDX", F::Inherent, 0x8F),
    // two-byte inherent instructions of the Y page
    op("ABY", F::InherentY, 0x3A), op("DEY", F::InherentY, 0x09), op("INY", F::InherentY, 0x08),
    op("PSHY", F::InherentY, 0x3C), op("PULY", F::InherentY, 0x38), op("TSY", F::InherentY, 0x30),
    op("TYS", F::InherentY, 0x35), op("XGDY", F::InherentY, 0x8F),
    // immediate, direct, extended, indexed; 8-bit immediate
    op("ADCA", F::General, 0x89), op("ADCB", F::General, 0xC9), op("ADDA", F::General, 0x8B),
    op("ADDB", F::General, 0xCB), op("ANDA", F::General, 0x84), op("ANDB", F::General, 0xC4),
    op("BITA", F::General, 0x85), op("BITB", F::General, 0xC5), op("CMPA", F::General, 0x81),
    op("CMPB", F::General, 0xC1), op("EORA", F::General, 0x88), op("EORB", F::General, 0xC8),
    op("LDAA", F::General, 0x86), op("LDAB", F::General, 0xC6), op("ORAA", F::General, 0x8A),
    op("ORAB", F::General, 0xCA), op("SBCA", F::General, 0x82), op("SBCB", F::General, 0xC2),
    op("SUBA", F::General, 0x80), op("SUBB", F::General, 0xC0),
    // ... 16-bit immediate
    op("ADDD", F::General, 0xC3, true), op("LDD", F::General, 0xCC, true), op("LDS", F::General, 0x8E, true),
    op("SUBD", F::General, 0x83, true), op("CPX", F::General, 0x8C, true, true),
    op("LDX", F::General, 0xCE, true, true),
    // stores and JSR
    op("JSR", F::NoImmediate, 0x8D), op("STAA", F::NoImmediate, 0x87), op("STAB", F::NoImmediate, 0xC7),
    op("STD", F::NoImmediate, 0xCD), op("STS", F::NoImmediate, 0x8F),
    op("STX", F::NoImmediate, 0xCF, false, true),
    // read-modify-write and JMP: extended and indexed only
    op("ASL", F::MemoryOnly, 0x68), op("ASR", F::MemoryOnly, 0x67), op("CLR", F::MemoryOnly, 0x6F),
    op("COM", F::MemoryOnly, 0x63), op("DEC", F::MemoryOnly, 0x6A), op("INC", F::MemoryOnly, 0x6C),
    op("JMP", F::MemoryOnly, 0x6E), op("LSL", F::MemoryOnly, 0x68), op("LSR", F::MemoryOnly, 0x64),
    op("NEG", F::MemoryOnly, 0x60), op("ROL", F::MemoryOnly, 0x69), op("ROR", F::MemoryOnly, 0x66),
    op("TST", F::MemoryOnly, 0x6D),
    op("CPY", F::YRegister, 0x8C), op("LDY", F::YRegister, 0xCE), op("STY", F::StoreY, 0xCF),
    op("CPD", F::CompareD, 0x83),
    // branches
    op("BCC", F::Relative, 0x24), op("BCS", F::Relative, 0x25), op("BEQ", F::Relative, 0x27),
    op("BGE", F::Relative, 0x2C), op("BGT", F::Relative, 0x2E), op("BHI", F::Relative, 0x22),
    op("BHS", F::Relative, 0x24), op("BLE", F::Relative, 0x2F), op("BLO", F::Relative, 0x25),
    op("BLS", F::Relative, 0x23), op("BLT", F::Relative, 0x2D), op("BMI", F::Relative, 0x2B),
    op("BNE", F::Relative, 0x26), op("BPL", F::Relative, 0x2A), op("BRA", F::Relative, 0x20),
    op("BRN", F::Relative, 0x21), op("BSR", F::Relative, 0x8D), op("BVC", F::Relative, 0x28),
    op("BVS", F::Relative, 0x29),
    op("BCLR", F::BitSet, 0x15), op("BSET", F::BitSet, 0x14), op("BRCLR", F::BitBranch, 0x13),
    op("BRSET", F::BitBranch, 0x12), op("BKPT", F::Breakpoint, 0x4B),
    // directives
    directive("ORG", D::Org), directive("EQU", D::Equ), directive("DB", D::Bytes), directive("FCB", D::Bytes),
    directive("DW", D::Words), directive("FDB", D::Words), directive("FCW", D::Words),
    directive("FCC", D::String), directive("ASC", D::String), directive("STR", D::CountedString),
    directive("DS", D::Space), directive("RMB", D::Reserve), directive("VS", D::Reserve),
    directive("VARD", D::VariableStart), directive("IF", D::If), directive("ELSE", D::Else),
    directive("ENDIF", D::Endif), directive("INCL", D::Include), directive("END", D::End),
    directive("ENDASS", D::EndAssembly), directive("LISTP", D::ListOn), directive("NOLIST", D::ListOff),
    directive("PAGE", D::Page),
});

static_assert(unsortedTable.size() == 149 + 23);

// The words sorted, for a binary search (no word occurs twice, so the order of
// comparison cannot change which entry is found).
constexpr auto sortedTable = [] {
    auto table = unsortedTable;
    std::sort(table.begin(), table.end(),
              [](const InstructionEntry& a, const InstructionEntry& b) { return a.word < b.word; });
    return table;
}();

constexpr bool wordsUnique() {
    for (std::size_t i = 1; i < sortedTable.size(); ++i)
        if (sortedTable[i - 1].word == sortedTable[i].word) return false;
    return true;
}
static_assert(wordsUnique());

// The words packed into one number, first character highest; words of the
// table have 2 to 6 characters, so packing is exact.
constexpr uint64_t packWord(std::string_view word) {
    uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) key = key << 8 | (i < word.size() ? static_cast<uint8_t>(word[i]) : 0);
    return key;
}

constexpr int hashSlots = 512;
constexpr int hashSlot(uint64_t key) { return static_cast<int>((key * 0x9E3779B97F4A7C15ull) >> 55); }

// Open addressing over the sorted table: slot -> index + 1, 0 = empty.
struct WordHash {
    uint64_t keys[hashSlots] = {};
    int16_t entries[hashSlots] = {};
};

constexpr WordHash wordHash = [] {
    WordHash hash;
    for (std::size_t i = 0; i < sortedTable.size(); ++i) {
        uint64_t key = packWord(sortedTable[i].word);
        int slot = hashSlot(key);
        while (hash.entries[slot]) slot = (slot + 1) % hashSlots;
        hash.keys[slot] = key;
        hash.entries[slot] = static_cast<int16_t>(i + 1);
    }
    return hash;
}();

// The direct path's look-up of a word as it packs it from the buffer: first
// character lowest. A multiplier found at compile time sends every word of
// the table to a slot of its own, so that a look-up is one slot and one
// comparison; a label in the mnemonic's place (most label lines try their
// label first) fails there at once.
constexpr uint64_t packNativeWord(std::string_view word) {
    uint64_t key = 0;
    for (std::size_t i = 0; i < word.size(); ++i) key |= uint64_t{static_cast<uint8_t>(word[i])} << (8 * i);
    return key;
}

constexpr int nativeSlotBits = 12;

struct NativeWordHash {
    uint64_t multiplier = 0;
    uint8_t entries[1 << nativeSlotBits] = {};  // slot -> index + 1 into sortedTable, 0 = none
    uint64_t keys[sortedTable.size()] = {};
};

constexpr int nativeSlot(uint64_t key, uint64_t multiplier) {
    return static_cast<int>((key * multiplier) >> (64 - nativeSlotBits));
}

constexpr NativeWordHash nativeWordHash = [] {
    static_assert(sortedTable.size() < 255);
    NativeWordHash hash;
    for (uint64_t seed = 1;; ++seed) {
        // Odd multipliers far apart (a step of the splitmix sequence): near
        // ones would send the short keys to nearly the same slots.
        uint64_t multiplier = seed * 0x9E3779B97F4A7C15ull;
        multiplier = (multiplier ^ (multiplier >> 30)) * 0xBF58476D1CE4E5B9ull;
        multiplier = ((multiplier ^ (multiplier >> 27)) * 0x94D049BB133111EBull) | 1;
        hash = NativeWordHash{};
        hash.multiplier = multiplier;
        bool clash = false;
        for (std::size_t i = 0; i < sortedTable.size() && !clash; ++i) {
            uint64_t key = packNativeWord(sortedTable[i].word);
            int slot = nativeSlot(key, multiplier);
            clash = hash.entries[slot] != 0;
            hash.entries[slot] = static_cast<uint8_t>(i + 1);
            hash.keys[i] = key;
        }
        if (!clash) return hash;
    }
}();

}  // namespace

std::span<const InstructionEntry> instructionTable() { return sortedTable; }

const InstructionEntry* findNativeWordInstruction(uint64_t key) {
    uint8_t entry = nativeWordHash.entries[nativeSlot(key, nativeWordHash.multiplier)];
    if (entry == 0 || nativeWordHash.keys[entry - 1] != key) return nullptr;
    return &sortedTable[entry - 1];
}

const InstructionEntry* findPackedInstruction(uint64_t key) {
    for (int slot = hashSlot(key); wordHash.entries[slot]; slot = (slot + 1) % hashSlots)
        if (wordHash.keys[slot] == key) return &sortedTable[wordHash.entries[slot] - 1];
    return nullptr;
}

const InstructionEntry* findInstruction(std::string_view word) {
    if (word.size() < 2 || word.size() > 6) return nullptr;
    char bytes[8] = {};
    for (std::size_t i = 0; i < word.size(); ++i) bytes[i] = word[i];
    return findPackedInstruction(bigEndianWord(bytes));
}

void dispatch(AssemblerRun& run) {
    LineState& line = run.line;
    // The field's storage is longer than any word of the table: its first
    // eight bytes, cut to the word's length, are the packed word.
    const FixedString<fieldLength>& field = line.mnemonicField;
    const InstructionEntry* entry = nullptr;
    if (field.length >= 2 && field.length <= 6) {
        uint64_t key = bigEndianWord(field.data) & ~(~uint64_t{0} >> (8 * field.length));
        entry = findPackedInstruction(key);
    }
    // The conditional words are seen also while lines are skipped; every other
    // word of a skipped line counts as recognised and is passed over.
    if (entry && entry->form == F::Directive &&
        (entry->directive == D::If || entry->directive == D::Else || entry->directive == D::Endif))
        return runDirective(run, entry->directive);
    if (run.skipping) {
        // A first word not in the table is still the line's label, so that a
        // labelled ELSE or ENDIF ends the skipped branch; any other word counts
        // as recognised and its line is passed over.
        if (!entry && line.labelField.empty()) line.recognised = false;
        return;
    }
    if (!entry) {
        line.recognised = false;
        return;
    }
    if (entry->form == F::Directive) return runDirective(run, entry->directive);
    runOperandForm(run, *entry);
}
