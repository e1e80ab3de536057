// ELF32 files for the 68HC11: what a linker writes, files cut short, and
// files made to cost a reader time or memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "formats/code_program.h"
#include "formats/elf.h"
#include "platform/arena.h"
#include "tests/formats/formats_fixture.h"

namespace {

struct Segment {
    uint32_t offset;  // in the data area
    uint32_t size;
    uint32_t loadAddress;
    uint32_t type = 1;  // PT_LOAD
};
struct Section {
    uint32_t offset;  // in the data area
    uint32_t size;
    uint32_t type = 1;   // PROGBITS
    uint32_t flags = 2;  // ALLOC
};

void put16(std::string& file, std::size_t at, uint32_t value) {
    file[at] = static_cast<char>(value >> 8);
    file[at + 1] = static_cast<char>(value);
}
void put32(std::string& file, std::size_t at, uint32_t value) {
    put16(file, at, value >> 16);
    put16(file, at + 2, value & 0xFFFF);
}

// An executable as the 68HC11's linker lays it out: the file header, the
// program headers, the data area, the section headers at the end.
std::string elfFile(const std::vector<Segment>& segments, const std::vector<Section>& sections, std::string_view data,
                    uint32_t entry = 0x8000) {
    std::string file(52, '\0');
    file.replace(0, 7, "\x7F" "ELF\x01\x02\x01");
    put16(file, 16, 2);   // ET_EXEC
    put16(file, 18, 70);  // EM_68HC11
    put32(file, 20, 1);
    put32(file, 24, entry);
    const uint32_t dataAt = 52 + 32 * static_cast<uint32_t>(segments.size());
    const uint32_t sectionsAt = dataAt + static_cast<uint32_t>(data.size());
    put32(file, 28, segments.empty() ? 0 : 52);
    put32(file, 32, sections.empty() ? 0 : sectionsAt);
    put16(file, 40, 52);
    put16(file, 42, 32);
    put16(file, 44, static_cast<uint32_t>(segments.size()));
    put16(file, 46, 40);
    put16(file, 48, static_cast<uint32_t>(sections.size()));
    for (const Segment& s : segments) {
        std::string header(32, '\0');
        put32(header, 0, s.type);
        put32(header, 4, dataAt + s.offset);
        put32(header, 8, s.loadAddress);
        put32(header, 12, s.loadAddress);
        put32(header, 16, s.size);
        put32(header, 20, s.size);
        file += header;
    }
    file += data;
    for (const Section& s : sections) {
        std::string header(40, '\0');
        put32(header, 4, s.type);
        put32(header, 8, s.flags);
        put32(header, 16, dataAt + s.offset);
        put32(header, 20, s.size);
        file += header;
    }
    return file;
}

struct Read {
    bool ok;
    std::string text;  // the runs and the entry, or the reason
};

Read readElf(std::string_view file) {
    Arena arena;
    CodeProgram program;
    std::string failure;
    if (!parseProgram(file, CodeFormat::Elf, 0, program, arena, failure)) return {false, failure};
    std::string text;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        char item[8];
        std::snprintf(item, sizeof item, "%04X:", address);
        text += item + hexBytes(std::string_view(reinterpret_cast<const char*>(bytes), count)) + " ";
    });
    char entry[8];
    std::snprintf(entry, sizeof entry, "@%04X", program.entryAddress);
    return {true, text + entry};
}

TEST(Elf, SectionsOfTheSegmentsAtTheirLoadAddress) {
    // .text and .data in one segment with a gap of zeros; a second segment
    // without a section of its own goes whole; a .bss section holds nothing.
    std::string data = std::string("\x86\x01\x20\xFC", 4) + std::string(12, '\0') + "\x55" + std::string("\x7E\x80\x00", 3);
    std::vector<Segment> segments = {{0, 17, 0x8000}, {17, 3, 0xFFFE - 1}, {0, 0, 0x0000, 6}};
    std::vector<Section> sections = {{0, 4}, {16, 1}, {20, 64, 8, 3}, {0, 2, 1, 0}};
    Read read = readElf(elfFile(segments, sections, data));
    EXPECT_TRUE(read.ok) << read.text;
    EXPECT_EQ(read.text, "8000:86 01 20 FC 8010:55 FFFD:7E 80 00 @8000");
}

// Each segment against each section, every section copied for every segment,
// took seconds for a file of 100 KB: a file with more than a 64 KB machine's
// program can have is refused, and what is loaded stays within 64 KB.
TEST(Elf, FilesBeyondWhatA64KbProgramHasAreRefused) {
    const std::string block(32768, '\x01');
    std::vector<Segment> thousandSegments(1000, Segment{0, 32768, 0x0000});
    std::vector<Section> thousandSections(1000, Section{0, 32768});
    std::vector<Section> tooManySections(maxElfSections + 1, Section{0, 4});
    std::vector<Segment> overlapping = {{0, 32768, 0x0000}, {100, 32000, 0x8000}};
    struct Case { const char* what; std::string file; const char* reason; };
    const Case cases[] = {
        {"1000 segments, 1000 sections", elfFile(thousandSegments, thousandSections, block),
         "ELF mit 1000 Segmenten, h\x94" "chstens 64"},
        {"1 segment, 1000 sections", elfFile({thousandSegments[0]}, thousandSections, block),
         "ELF l\x84" "dt mehr als 65536 Bytes"},
        {"too many sections", elfFile({{0, 4, 0x8000}}, tooManySections, block),
         "ELF mit 1025 Abschnitten, h\x94" "chstens 1024"},
        {"segments sharing bytes", elfFile(overlapping, {}, block), "ELF-Segmente \x81" "berlappen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read read = readElf(c.file);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.text, c.reason);
    }
}

TEST(Elf, FileCutShortIsNamedAsCut) {
    std::string data = std::string("\x86\x01\x20\xFC", 4);
    std::string whole = elfFile({{0, 4, 0x8000}}, {{0, 4}}, data);
    ASSERT_TRUE(readElf(whole).ok);
    const std::size_t dataAt = 52 + 32;
    struct Case { std::size_t length; const char* reason; };
    const Case cases[] = {
        {20, "abgeschnitten, ELF-Kopf unvollst\x84ndig"},
        {53, "abgeschnitten, Programmk\x94pfe fehlen"},
        {83, "abgeschnitten, Programmk\x94pfe fehlen"},
        {dataAt + 2, "abgeschnitten, Segment reicht \x81" "ber das Dateiende"},
        {whole.size() - 1, "abgeschnitten, Abschnittsk\x94pfe fehlen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Read read = readElf(whole.substr(0, c.length));
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.text, c.reason);
    }
    // Not for this chip, or not linked.
    std::string other = whole;
    put16(other, 18, 40);  // EM_ARM
    EXPECT_EQ(readElf(other).text, "kein ELF f\x81r den 68HC11");
    std::string object = whole;
    put16(object, 16, 1);  // ET_REL
    EXPECT_EQ(readElf(object).text, "ELF nicht gebunden (m68hc11-ld)");
}

// The GNU linker's own file, whole and cut after its header (the program
// headers follow it), read as m68hc11-objcopy reads it.
TEST(Elf, GnuLinkerOutputReadsAsObjcopyReadsIt) {
    if (std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1 && "
                    "command -v m68hc11-objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils-m68hc1x not installed";
    TestDirectory directory;
    writeFileBytes(directory.path / "p.s", " .sect .text\n_start: ldaa #1\n bra _start\n .sect .data\n .byte 0x55\n"
                                           " .sect .vectors\n .word _start\n");
    writeFileBytes(directory.path / "p.ld", "ENTRY(_start)\nSECTIONS {\n .text 0x8000 : { *(.text) }\n"
                                            " .data 0x8010 : { *(.data) }\n .vectors 0xFFFE : { *(.vectors) }\n}\n");
    std::string command = "cd '" + directory.path.string() +
                          "' && m68hc11-as -o p.o p.s && m68hc11-ld -T p.ld -o p.elf p.o 2>/dev/null && "
                          "m68hc11-objcopy -O srec p.elf p.s19";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string elf = readFileBytes(directory.path / "p.elf");
    Read read = readElf(elf);
    EXPECT_TRUE(read.ok) << read.text;
    Arena arena;
    CodeProgram program;
    std::string failure;
    ASSERT_TRUE(parseProgram(readFileBytes(directory.path / "p.s19"), CodeFormat::SRecord, 0, program, arena, failure))
        << failure;
    std::string objcopy;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        char item[8];
        std::snprintf(item, sizeof item, "%04X:", address);
        objcopy += item + hexBytes(std::string_view(reinterpret_cast<const char*>(bytes), count)) + " ";
    });
    EXPECT_EQ(read.text, objcopy + "@8000");
    for (std::size_t length : {53u, 60u, 83u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(readElf(elf.substr(0, length)).text, "abgeschnitten, Programmk\x94pfe fehlen");
    }
}

}  // namespace
