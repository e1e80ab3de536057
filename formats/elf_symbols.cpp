/*
 * Walks the section headers of an ELF32 file, picks out its symbol tables and turns their usable
 * entries into program names. ElfBytes reads numbers in the file's own byte order, sectionAt lifts
 * the needed fields out of a header, and readElfSymbols drives both. The reads check no bounds
 * themselves, so each range has to pass ElfBytes::has first. Names reach the caller's list only
 * after every table has been read.
 */
#include "formats/elf_symbols.h"

#include <cstdint>

namespace {

// The parts of ELF32 that a symbol table needs (System V ABI, chapter 4).
constexpr uint32_t sectionSymbolTable = 2;     // SHT_SYMTAB
constexpr uint16_t sectionUndefined = 0;       // SHN_UNDEF
constexpr uint16_t sectionReservedFrom = 0xFF00;  // SHN_LORESERVE: ABS, COMMON and the like
constexpr uint8_t typeNone = 0, typeObject = 1, typeFunction = 2;
constexpr std::size_t symbolEntryBytes = 16;
constexpr std::size_t sectionHeaderBytes = 40;
// A name is kept to this length; a listing cuts it further where room is short.
constexpr std::size_t elfNameLength = 40;

struct ElfBytes {
    std::string_view content;
    bool bigEndian = true;

    // The count is compared with what is left after offset, so no sum of the two can wrap around.
    bool has(uint64_t offset, uint64_t count) const { return offset <= content.size() && count <= content.size() - offset; }
    uint32_t byte(std::size_t at) const { return static_cast<uint8_t>(content[at]); }
    uint16_t half(std::size_t at) const {
        return static_cast<uint16_t>(bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at));
    }
    uint32_t word(std::size_t at) const {
        return bigEndian ? byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3)
                         : byte(at + 3) << 24 | byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at);
    }
};

struct SectionHeader {
    uint32_t type = 0, offset = 0, size = 0, link = 0, entrySize = 0;
};

SectionHeader sectionAt(const ElfBytes& elf, std::size_t at) {
    return {elf.word(at + 4), elf.word(at + 16), elf.word(at + 20), elf.word(at + 24), elf.word(at + 36)};
}

}  // namespace

bool readElfSymbols(std::string_view content, ProgramNames& names) {
    ElfBytes elf{content};
    if (content.size() < 52 || content.substr(0, 4) != "\x7F" "ELF" || elf.byte(4) != 1) return false;
    if (elf.byte(5) != 1 && elf.byte(5) != 2) return false;
    // Has to be settled before the first half or word is read, as both choose their byte order by
    // it.
    elf.bigEndian = elf.byte(5) == 2;
    uint32_t headerOffset = elf.word(32);
    uint16_t headerSize = elf.half(46), headerCount = elf.half(48);
    if (headerCount == 0) return true;  // no sections, no symbols
    if (headerSize < sectionHeaderBytes || !elf.has(headerOffset, uint64_t{headerSize} * headerCount)) return false;
    // Gathered apart from names, so that a bad later table can still return false with the
    // caller's list untouched.
    std::vector<ProgramName> found;
    for (uint16_t i = 0; i < headerCount; ++i) {
        SectionHeader table = sectionAt(elf, headerOffset + std::size_t{i} * headerSize);
        if (table.type != sectionSymbolTable) continue;
        // link is the index of the section with this table's name strings; sectionAt would read
        // past the headers with one out of range.
        if (table.link >= headerCount || !elf.has(table.offset, table.size)) return false;
        SectionHeader strings = sectionAt(elf, headerOffset + std::size_t{table.link} * headerSize);
        if (!elf.has(strings.offset, strings.size)) return false;
        std::string_view text = content.substr(strings.offset, strings.size);
        // An entry size of 0 would keep the loop below on the same symbol for ever, so 16 is the
        // least step.
        std::size_t entry = table.entrySize >= symbolEntryBytes ? table.entrySize : symbolEntryBytes;
        // Only whole entries are read: a table of 40 bytes gives those at 0 and 16, and the 8
        // bytes left over are passed by.
        for (std::size_t at = table.offset; at + symbolEntryBytes <= std::size_t{table.offset} + table.size; at += entry) {
            uint32_t nameOffset = elf.word(at), value = elf.word(at + 4);
            // The low four bits are the type, the high four the binding: $12, a global function,
            // gives 2.
            uint8_t type = static_cast<uint8_t>(elf.byte(at + 12) & 0x0F);
            uint16_t section = elf.half(at + 14);
            if (type != typeNone && type != typeObject && type != typeFunction) continue;
            if (section == sectionUndefined || section >= sectionReservedFrom || value > 0xFFFF) continue;
            if (nameOffset >= text.size()) continue;
            std::string_view name = text.substr(nameOffset);
            // Without a closing zero byte find gives npos, and the length limit or the end of the
            // text cuts the name.
            name = name.substr(0, std::min(name.find('\0'), elfNameLength));
            if (name.empty()) continue;
            found.push_back({static_cast<uint16_t>(value), static_cast<uint8_t>(type == typeNone ? 1 : 0), std::string(name)});
        }
    }
    names.names.insert(names.names.end(), found.begin(), found.end());
    (void)settleProgramNames(names);
    return true;
}
