// The ELF32 file as far as a loader needs it, read straight from the bytes:
// the file header, the program header table (the loadable segments) and the
// section header table (which parts of a segment hold contents). Numbers are
// big-endian, the 68HC11's byte order.
//
// m68hc11-ld lays sections with a gap between them into one segment, the gap
// as zeros in the file. Only the allocated sections with contents are loaded,
// each where the segment puts it (objcopy does the same), so a gap never
// overwrites the board's memory. The load address (p_paddr) is taken, as
// objcopy takes it: ROM-resident data copied at start-up belongs where it is
// stored, not where it runs. A segment's part beyond its file size (.bss)
// holds no bytes of the file and is not loaded.
#include "formats/elf.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr std::size_t fileHeaderBytes = 52;
constexpr std::size_t programHeaderBytes = 32;
constexpr std::size_t sectionHeaderBytes = 40;
constexpr uint8_t elfClass32 = 1;
constexpr uint8_t elfDataBigEndian = 2;
constexpr uint16_t elfTypeExecutable = 2;
constexpr uint16_t elfMachine68hc11 = 70;
constexpr uint32_t segmentLoad = 1;       // PT_LOAD
constexpr uint32_t sectionNoBits = 8;     // SHT_NOBITS (.bss)
constexpr uint32_t sectionAllocated = 2;  // SHF_ALLOC
constexpr uint16_t manySegments = 0xFFFF; // PN_XNUM: the count stands in section 0
constexpr std::size_t addressSpace = 0x10000;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A piece of the file: where it stands, how long it is, where it is loaded.
struct Piece {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t address = 0;
    bool holdsSection = false;
};

bool fail(RecordError& error, std::string_view reason) {
    error.line = 0;
    error.reason = reason;
    return false;
}

// "ELF mit 1000 Segmenten, höchstens 64"
std::string tooMany(uint64_t count, std::string_view what, std::size_t most) {
    return "ELF mit " + std::to_string(count) + " " + std::string(what) + std::string(", höchstens "_cp) + std::to_string(most);
}

bool within(uint64_t offset, uint64_t size, std::size_t fileSize) { return offset <= fileSize && size <= fileSize - offset; }

}  // namespace

bool readElfProgram(std::string_view content, CodeMemory& memory, RecordError& error, ReadBreak& stop) {
    const auto* file = reinterpret_cast<const uint8_t*>(content.data());
    const std::size_t fileSize = content.size();
    // The magic number and, where the file goes on, the version of the
    // identification (always 1): else the bytes only begin like an ELF.
    if (fileSize < 4 || content.substr(0, 4) != "\x7F" "ELF" || (fileSize > 6 && file[6] != 1))
        return fail(error, "kein ELF");
    if (fileSize < fileHeaderBytes) return fail(error, "abgeschnitten, ELF-Kopf unvollständig"_cp);
    if (file[4] != elfClass32 || file[5] != elfDataBigEndian || be16(file + 18) != elfMachine68hc11)
        return fail(error, "kein ELF für den 68HC11"_cp);
    if (be16(file + 16) != elfTypeExecutable) return fail(error, "ELF nicht gebunden (m68hc11-ld)");
    const uint32_t entry = be32(file + 24);
    const uint32_t programTable = be32(file + 28), sectionTable = be32(file + 32);
    const uint16_t programEntryBytes = be16(file + 42), sectionEntryBytes = be16(file + 46);
    uint64_t segmentCount = be16(file + 44), sectionCount = be16(file + 48);

    // Section 0 holds the counts that do not fit the header's 16 bits.
    if (sectionTable != 0 && (sectionCount == 0 || segmentCount == manySegments)) {
        if (sectionEntryBytes < sectionHeaderBytes) return fail(error, "ELF-Abschnitte nicht lesbar");
        if (!within(sectionTable, sectionHeaderBytes, fileSize))
            return fail(error, "abgeschnitten, Abschnittsköpfe fehlen"_cp);
        if (sectionCount == 0) sectionCount = be32(file + sectionTable + 20);
        if (segmentCount == manySegments) segmentCount = be32(file + sectionTable + 28);
    }
    if (sectionTable == 0) sectionCount = 0;
    if (segmentCount > maxElfSegments)
        return fail(error, tooMany(segmentCount, "Segmenten", maxElfSegments));
    if (sectionCount > maxElfSections)
        return fail(error, tooMany(sectionCount, "Abschnitten", maxElfSections));
    if (segmentCount == 0) return fail(error, "kein Programm in der Datei");
    if (programEntryBytes < programHeaderBytes) return fail(error, "ELF-Segmente nicht lesbar");
    if (!within(programTable, segmentCount * programEntryBytes, fileSize))
        return fail(error, "abgeschnitten, Programmköpfe fehlen"_cp);

    // The loadable segments with bytes in the file, in file order; they may
    // not share bytes of the file (no linker lays one part into two).
    std::vector<Piece> segments;
    for (uint64_t i = 0; i < segmentCount; ++i) {
        const uint8_t* header = file + programTable + i * programEntryBytes;
        if (be32(header) != segmentLoad || be32(header + 16) == 0) continue;
        Piece segment{be32(header + 4), be32(header + 16), be32(header + 12)};
        if (!within(segment.offset, segment.size, fileSize))
            return fail(error, "abgeschnitten, Segment reicht über das Dateiende"_cp);
        if (segment.address >= addressSpace) return fail(error, "Adresse über $FFFF"_cp);
        segments.push_back(segment);
    }
    std::sort(segments.begin(), segments.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < segments.size(); ++i)
        if (segments[i].offset < segments[i - 1].offset + segments[i - 1].size)
            return fail(error, "ELF-Segmente überlappen"_cp);

    // The section headers stand behind the contents: a file cut there has
    // lost them last.
    if (sectionCount > 0 && sectionEntryBytes < sectionHeaderBytes) return fail(error, "ELF-Abschnitte nicht lesbar");
    if (!within(sectionTable, sectionCount * sectionEntryBytes, fileSize))
        return fail(error, "abgeschnitten, Abschnittsköpfe fehlen"_cp);
    std::vector<Piece> sections;
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint8_t* header = file + sectionTable + i * sectionEntryBytes;
        uint32_t type = be32(header + 4), flags = be32(header + 8), size = be32(header + 20);
        if (!(flags & sectionAllocated) || type == sectionNoBits || size == 0) continue;
        sections.push_back(Piece{be32(header + 16), size, 0});
    }
    std::sort(sections.begin(), sections.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });

    // One walk over both lists in file order: a section lies in the segment
    // whose bytes it stands within, or in none. What is loaded stays within
    // what a 64 KB memory can take.
    uint64_t loaded = 0;
    auto load = [&](const Piece& segment, uint64_t offset, uint64_t size) {
        loaded += size;
        if (loaded > addressSpace) return fail(error, "ELF lädt mehr als 65536 Bytes"_cp);
        uint64_t address = segment.address + (offset - segment.offset);
        if (address >= addressSpace) return fail(error, "Adresse über $FFFF"_cp);
        return placeCodeBytes(memory, static_cast<uint32_t>(address), file + offset, static_cast<std::size_t>(size), error);
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Piece& section = sections[i];
        if (i % recordsBetweenBreaks == recordsBetweenBreaks - 1 && readBroken(stop))
            return fail(error, readBrokenText);
        while (next < segments.size() && segments[next].offset + segments[next].size <= section.offset) ++next;
        if (next == segments.size()) break;
        Piece& segment = segments[next];
        if (section.offset < segment.offset || section.offset + section.size > segment.offset + segment.size) continue;
        segment.holdsSection = true;
        if (!load(segment, section.offset, section.size)) return false;
    }
    // An ELF without section headers, or a segment that holds none of its
    // sections, is loaded as the segment stands.
    for (const Piece& segment : segments)
        if (!segment.holdsSection && !load(segment, segment.offset, segment.size)) return false;

    if (entry >= addressSpace) return fail(error, "Startadresse über $FFFF"_cp);
    memory.entryAddress = static_cast<uint16_t>(entry);
    memory.entryGiven = true;
    return true;
}
