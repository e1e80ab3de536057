// The label table and the forward references: label names as the table
// keeps them (nine bytes, compared as words), the labels, the fix-ups waiting
// for a label's definition, and the operations on them.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/tcd.h"

struct AssemblerRun;

constexpr std::size_t labelNameLength = 9;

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
    // Where the label is named, for the command-line tool's message: the
    // file (0: the main file, n: the n-th include file), line and column.
    uint16_t includeNumber = 0;
    uint16_t column = 0;
    CodePosition position;    // where the placeholder lies in the image
    int32_t line = 0;
    Fixup* next = nullptr;    // next older fix-up of the same label, or the next free record
};

// The failed fix-up that stands first in the source.
struct FixupFailure {
    uint32_t order = ~uint32_t{0};  // none yet
    std::string message;
    bool inInclude = false;
    std::string includeName;
    int32_t line = 0;
    int32_t column = 0;
};

constexpr uint32_t recentSymbolSlots = 1024;
struct RecentSymbol {
    uint32_t number = 0;
    uint32_t hash = 0;
};

const Symbol* findSymbol(const AssemblerRun&, const LabelName&);
// findSymbol for a label named in an operand; number becomes its entry in the
// table, made if there is none, for a fix-up (memory running out is reported).
const Symbol* lookUpReference(AssemblerRun&, const LabelName&, uint32_t& number);
// The look-up through the index, which makes the entry if there is none and
// puts it into the recent slot; ~0 when memory ran out (not reported).
uint32_t indexedSymbolNumber(AssemblerRun&, const LabelName&, uint32_t hash);
// The label of the entry, not yet defined, gets value as defineLabel gives it.
void defineLabelEntry(AssemblerRun&, uint32_t number, uint16_t value);
// False only when memory ran out (reported).
bool addSymbol(AssemblerRun&, const LabelName&, uint8_t kind, uint16_t value);
void defineLabel(AssemblerRun&);
// symbol: the label's entry from lookUpReference.
// column: that of the label's name on the line just read.
bool addFixup(AssemblerRun&, uint32_t symbol, uint16_t address, FixupKind, int32_t column);
// addFixup for a placeholder at position, which the image may not hold yet.
bool addFixupAt(AssemblerRun&, uint32_t symbol, uint16_t address, FixupKind, CodePosition position, int32_t column);
// After the last line: every fix-up whose label no line defines fails too;
// the message of the failing fix-up that stands first in the source goes into
// messageLine and clears noError. The others were patched at the definitions.
void resolveFixups(AssemblerRun&, std::string& messageLine);
void printSymbolList(AssemblerRun&);
// Puts the labels in name order, for the symbol list. The labels' numbers
// change: only after resolveFixups.
void orderSymbols(AssemblerRun&);
