// Code files in S-record, Intel HEX, ELF and binary form: reading by content,
// refusing bad records with their line, segments and entry, writing back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "formats/code_program.h"
#include "platform/arena.h"
#include "tests/formats/formats_fixture.h"

namespace {

std::string imageOf(const CodeProgram& program) {
    std::string text;
    char item[16];
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        std::snprintf(item, sizeof item, "%04X:", address);
        text += item;
        for (uint32_t i = 0; i < count; ++i) {
            std::snprintf(item, sizeof item, "%02X", bytes[i]);
            text += item;
        }
        text += ' ';
    });
    std::snprintf(item, sizeof item, "@%04X", program.entryAddress);
    return text + item;
}

struct Parsed {
    bool ok;
    std::string image;  // or the reason
};

std::string formatted(const CodeProgram& program, CodeFormat format) {
    FormattedProgram result;
    std::string failure;
    EXPECT_TRUE(formatProgram(program, format, "PROG.TTX", result, failure)) << failure;
    return result.bytes;
}

Parsed parse(std::string_view content, CodeFormat fallback = CodeFormat::Tcd, uint16_t base = 0) {
    Arena arena;
    CodeProgram program;
    std::string failure;
    CodeFormat format = fallback == CodeFormat::Binary ? fallback : detectCodeFormat(content, fallback);
    if (!parseProgram(content, format, base, program, arena, failure)) return {false, failure};
    return {true, imageOf(program)};
}

TEST(CodeFormats, GoodFilesGiveTheirSegmentsAndEntry) {
    struct Case { const char* what; std::string content; std::string image; };
    const Case cases[] = {
        {"S0, S1 and S9 with an entry", "S00600004844521B\r\nS1078000860120FCD5\r\nS90380017B\r\n\x1A", "8000:860120FC @8001"},
        {"S19 as objcopy", "S1078000860120FCD5\nS5030001FB\nS90380007C\n", "8000:860120FC @8000"},
        {"S2 and S8 inside 16 bits", "S208008000860120FCD4\nS8040080007B\n", "8000:860120FC @8000"},
        {"S3 and S7", "S30900008000860120FCD3\nS7050000800179\n", "8000:860120FC @8001"},
        {"S9 at 0 with no byte there", "S1078000860120FCD5\nS9030000FC\n", "8000:860120FC @8000"},
        {"HEX with a start record", ":04800000860120FCD9\n:040000030000800277\n:00000001FF\n", "8000:860120FC @8002"},
        {"HEX 02 and 04 of 0", ":020000020000FC\n:020000040000FA\n:04800000860120FCD9\n:00000001FF\n", "8000:860120FC @8000"},
        {"HEX 02 moves by 16", ":020000020800F4\n:04000000860120FC59\n:00000001FF\n", "8000:860120FC @8000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed result = parse(c.content);
        EXPECT_TRUE(result.ok) << result.image;
        EXPECT_EQ(result.image, c.image);
    }
    // Two runs with a gap, in address order, and the lowest address as start.
    Parsed two = parse("S1058100AABB14\nS1048000CCAF\nS9030000FC\n");
    EXPECT_EQ(two.image, "8000:CC 8100:AABB @8000");
    Parsed binary = parse(std::string("\x86\x01", 2), CodeFormat::Binary, 0xE000);
    EXPECT_EQ(binary.image, "E000:8601 @E000");
}

TEST(CodeFormats, BadRecordsAreRefusedWithTheirLineAndReason) {
    struct Case { const char* content; CodeFormat fallback; const char* reason; };
    const Case cases[] = {
        {"S1078000860120FCD6\nS90380007C\n", CodeFormat::Tcd, "Zeile 1: Pr\x81" "fsumme falsch"},
        {"S1078000860120FCD5\nS1088000860120FCD5\nS90380007C\n", CodeFormat::Tcd, "Zeile 2: Satzl\x84nge falsch"},
        {"S1078000860120FCD5\nS1078G00860120FCD5\n", CodeFormat::Tcd, "Zeile 2: keine Hexziffer"},
        {"S1078000860120FCD5\nS4030000FC\n", CodeFormat::Tcd, "Zeile 2: unbekannter Satztyp S4"},
        {"S1078000860120FCD5\nS5030002FA\nS90380007C\n", CodeFormat::Tcd, "Zeile 2: Anzahl der Datens\x84tze falsch"},
        {"S1078000860120FCD5\nS1058001AAAA25\nS90380007C\n", CodeFormat::Tcd, "Zeile 2: Adresse $8001 doppelt belegt"},
        {"S107FFFE860120FC58\nS9030000FC\n", CodeFormat::Tcd, "Zeile 1: Adresse \x81" "ber $FFFF"},
        {"S9030000FC\n", CodeFormat::Tcd, "kein Programm in der Datei"},
        {"hello\n", CodeFormat::SRecord, "Zeile 1: kein S-Record"},
        {":04800000860120FCD8\n:00000001FF\n", CodeFormat::Tcd, "Zeile 1: Pr\x81" "fsumme falsch"},
        {":020000040001F9\n:00000001FF\n", CodeFormat::Tcd, "Zeile 1: Adresse \x81" "ber $FFFF"},
        {":04800006860120FCD3\n:00000001FF\n", CodeFormat::Tcd, "Zeile 1: unbekannter Satztyp 06"},
        {"hello\n", CodeFormat::IntelHex, "Zeile 1: kein Intel-HEX-Satz"},
        {"\x7F" "ELF garbage", CodeFormat::Tcd, "kein ELF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Parsed result = parse(c.content, c.fallback);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.image, c.reason);
    }
}

TEST(CodeFormats, WrittenFilesReadBackToTheSameProgram) {
    Arena arena;
    CodeProgram program;
    std::string failure;
    // 40 bytes at $8000 and 3 at $9000, started at $9000.
    std::string text = "S123800000000000000000000000000000000000000000000000000000000000000000005C\n"
                       "S10B8020000000000000000054\nS106900011223303\nS90390006C\n";
    ASSERT_TRUE(parseProgram(text, CodeFormat::SRecord, 0, program, arena, failure)) << failure;
    std::string image = imageOf(program);
    for (CodeFormat format : {CodeFormat::SRecord, CodeFormat::IntelHex}) {
        SCOPED_TRACE(codeFormatName(format));
        EXPECT_EQ(parse(formatted(program, format)).image, image);
    }
    std::string s19 = formatted(program, CodeFormat::SRecord);
    EXPECT_TRUE(s19.starts_with("S00B000050524F472E5454588E\r\n")) << s19;
    EXPECT_NE(s19.find("\r\nS1238000"), std::string::npos);  // 32 data bytes a record
    // One run: the gap as FFh, the start at the lowest address.
    FormattedProgram tcd;
    ASSERT_TRUE(formatProgram(program, CodeFormat::Tcd, "", tcd, failure)) << failure;
    EXPECT_TRUE(tcd.gapsFilled);
    EXPECT_FALSE(tcd.runWraps);
    EXPECT_EQ(tcd.runStart, 0x8000);
    EXPECT_EQ(tcd.bytes.size(), 128u + 0x1003u / 128 * 128 + 128);
    EXPECT_EQ(static_cast<uint8_t>(tcd.bytes[128 + 0x28]), 0xFF);
    EXPECT_EQ(parse(tcd.bytes).image.substr(0, 5), "8000:");
}

// A .TCD counts its bytes in 16 bits: a run of 65536 would count as none.
TEST(CodeFormats, TcdOfAProgramAtBothEndsOfMemoryRunsPastTheTopOrIsRefused) {
    Arena arena;
    CodeProgram program;
    std::string failure;
    // One byte at $0000 and one at $FFFF: the short run from $FFFF on.
    ASSERT_TRUE(parseProgram("S1040000AA51\nS104FFFFBB42\nS9030000FC\n", CodeFormat::SRecord, 0, program, arena,
                             failure)) << failure;
    FormattedProgram tcd;
    ASSERT_TRUE(formatProgram(program, CodeFormat::Tcd, "", tcd, failure)) << failure;
    EXPECT_TRUE(tcd.runWraps);
    EXPECT_EQ(tcd.runStart, 0xFFFF);
    EXPECT_EQ(hexBytes(tcd.bytes.substr(0, 4)), "FF FF 02 00");
    EXPECT_EQ(parse(tcd.bytes).image, "FFFF:BB 0000:AA @FFFF");
    // A run shorter round the top than from the lowest address up.
    ASSERT_TRUE(parseProgram("S1050001AABB94\nS105FFF0CCDD62\nS9030000FC\n", CodeFormat::SRecord, 0, program, arena,
                             failure)) << failure;
    ASSERT_TRUE(formatProgram(program, CodeFormat::Tcd, "", tcd, failure)) << failure;
    EXPECT_EQ(hexBytes(tcd.bytes.substr(0, 4)), "F0 FF 13 00");
    // Every address of the 64 KB: no .TCD can hold it.
    std::string all(0x10000, '\x5A');
    ASSERT_TRUE(parseProgram(all, CodeFormat::Binary, 0, program, arena, failure)) << failure;
    EXPECT_FALSE(formatProgram(program, CodeFormat::Tcd, "", tcd, failure));
    EXPECT_EQ(failure, "Programm f\x81llt alle 65536 Bytes, TCD fasst h\x94" "chstens 65535 ($0000-$FFFE oder $0001-$FFFF)");
    EXPECT_TRUE(tcd.bytes.empty());
    ASSERT_TRUE(formatProgram(program, CodeFormat::Binary, "", tcd, failure));
    EXPECT_EQ(tcd.bytes.size(), 0x10000u);
}

TEST(CodeFormats, EepromImageFromSegmentsWithinTheEeprom) {
    Arena arena;
    CodeProgram program;
    std::string failure;
    ASSERT_TRUE(parseProgram("S105FE00AABB97\nS105FFFEFE00FF\nS903FE00FE\n", CodeFormat::SRecord, 0, program, arena,
                             failure)) << failure;
    CodeImage image;
    ASSERT_TRUE(eepromImageFromProgram(program, image, arena));
    EXPECT_EQ(image.startAddress, 0xFE00);
    EXPECT_EQ(image.byteCount, 512u);
    EXPECT_EQ(codeImageByte(image, 0), 0xAA);
    EXPECT_EQ(codeImageByte(image, 2), 0xFF);  // the gap: erased
    EXPECT_EQ(codeImageByte(image, 510), 0xFE);
    ASSERT_TRUE(parseProgram("S105FDFF00FFFF\nS9030000FC\n", CodeFormat::SRecord, 0, program, arena, failure));
    EXPECT_FALSE(eepromImageFromProgram(program, image, arena));
}

TEST(CodeFormats, ElfFromTheGnuLinkerLoadsItsSectionsNotTheGap) {
    if (std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils-m68hc1x not installed";
    TestDirectory directory;
    writeFileBytes(directory.path / "p.s", " .sect .text\n_start: ldaa #1\n bra _start\n .sect .data\n .byte 0x55\n");
    writeFileBytes(directory.path / "p.ld", "ENTRY(_start)\nSECTIONS {\n .text 0x8000 : { *(.text) }\n"
                                            " .data 0x8010 : { *(.data) }\n}\n");
    std::string command = "cd '" + directory.path.string() + "' && m68hc11-as -o p.o p.s && m68hc11-ld -T p.ld -o p.elf p.o 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Parsed elf = parse(readFileBytes(directory.path / "p.elf"));
    EXPECT_TRUE(elf.ok) << elf.image;
    EXPECT_EQ(elf.image, "8000:860120FC 8010:55 @8000");
}

TEST(CodeFormats, FormatByContentThenByName) {
    EXPECT_EQ(detectCodeFormat("\r\nS1078000860120FCD5\r\n", CodeFormat::Tcd), CodeFormat::SRecord);
    EXPECT_EQ(detectCodeFormat(":00000001FF", CodeFormat::Tcd), CodeFormat::IntelHex);
    EXPECT_EQ(detectCodeFormat(std::string("S\x80\x04\x00", 4), CodeFormat::Tcd), CodeFormat::Tcd);
    EXPECT_EQ(detectCodeFormat("junk", CodeFormat::SRecord), CodeFormat::SRecord);
    // The kind is the extension after the last dot of the last component.
    struct Case { const char* name; bool known; CodeFormat format; };
    const Case cases[] = {
        {"C:\\WORK\\PROG.srec", true, CodeFormat::SRecord}, {"PROG.S28", true, CodeFormat::SRecord},
        {"prog.s37", true, CodeFormat::SRecord},             {"C:PROG.S2", true, CodeFormat::SRecord},
        {"/tmp/prog.S3", true, CodeFormat::SRecord},         {"PROG.IHX", true, CodeFormat::IntelHex},
        {"A.B.TCD", true, CodeFormat::Tcd},                  {"C:\\V1.0\\PROG", false, CodeFormat::Tcd},
        {"/tmp/v1.s19/PROG", false, CodeFormat::Tcd},        {"PROG.TTX", false, CodeFormat::Tcd},
        {"PROG.S4", false, CodeFormat::Tcd},                 {"PROG.", false, CodeFormat::Tcd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeFormat format = CodeFormat::Binary;
        EXPECT_EQ(codeFormatOfName(c.name, format), c.known);
        if (c.known) {
            EXPECT_EQ(format, c.format);
        }
    }
}

// What a converter writes when asked for the data records alone: no end
// record, maybe no line end but CR. Read, with one warning; the start is the
// lowest address.
TEST(CodeFormats, DataRecordsWithoutTheirEndRecordAreReadWithAWarning) {
    struct Case { const char* what; std::string content; std::string image; const char* warning; };
    const Case cases[] = {
        {"S19 without S9", "S00600004844521B\nS1078000860120FCD5\nS1048010AAC1\n", "8000:860120FC 8010:AA @8000",
         "Endesatz S9, S8 oder S7 fehlt"},
        {"S19, CR alone", "S1078000860120FCD5\rS1048010AAC1\r", "8000:860120FC 8010:AA @8000",
         "Endesatz S9, S8 oder S7 fehlt"},
        {"S19 with S5, no line end at all", "S1078000860120FCD5\nS5030001FB", "8000:860120FC @8000",
         "Endesatz S9, S8 oder S7 fehlt"},
        {"HEX without 01", ":04800000860120FCD9\r\n:01801000AAC5\r\n", "8000:860120FC 8010:AA @8000",
         "Endesatz :00000001FF fehlt"},
        {"S19 with S9, CR alone", "S1078000860120FCD5\rS90380017B\r", "8000:860120FC @8001", ""},
        {"HEX with 01, CR alone", ":04800000860120FCD9\r:00000001FF\r", "8000:860120FC @8000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Arena arena;
        CodeProgram program;
        std::string failure;
        ASSERT_TRUE(parseProgram(c.content, detectCodeFormat(c.content, CodeFormat::Tcd), 0, program, arena, failure))
            << failure;
        EXPECT_EQ(imageOf(program), c.image);
        EXPECT_EQ(program.warning, c.warning);
    }
    // Line numbers count CR, LF and CR LF alike as one line end.
    EXPECT_EQ(parse("S1078000860120FCD5\r\rS1078000860120FCD6\rS9030000FC\r").image, "Zeile 3: Pr\x81" "fsumme falsch");
}

// A file cut short ends in the middle of a record, or loses records a count
// tells of: refused as before, the cut named as such.
TEST(CodeFormats, FileCutInTheMiddleOfARecordIsRefused) {
    struct Case { const char* content; const char* reason; };
    const Case cases[] = {
        {"S1078000860120FCD5\nS107800486", "Zeile 2: Datei endet mitten im Satz"},
        {"S1078000860120FCD5\nS107800486\r\n", "Zeile 2: Datei endet mitten im Satz"},
        {"S1078000860120FCD5\nS1", "Zeile 2: Datei endet mitten im Satz"},
        {"S1078000860120FCD5\nS10780048\nS9030000FC\n", "Zeile 2: Satzl\x84nge falsch"},
        {":04800000860120FCD9\n:0480040086", "Zeile 2: Datei endet mitten im Satz"},
        {":04800000860120FCD9\n:", "Zeile 2: Datei endet mitten im Satz"},
        {"S1078000860120FCD5\nS1078004860120FCD1\nS5030001FB\n", "Zeile 3: Anzahl der Datens\x84tze falsch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Parsed result = parse(c.content);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.image, c.reason);
    }
}

// A start without a byte is no program: the board would run what its memory
// happens to hold.
TEST(CodeFormats, FileWithoutABytePutIsNoProgram) {
    struct Case { const char* what; std::string content; CodeFormat fallback; const char* reason; };
    const Case cases[] = {
        {"S9 alone", "S9031234B6\n", CodeFormat::Tcd, "kein Programm in der Datei"},
        {"S0 and S9", "S00600004844521B\nS9031234B6\n", CodeFormat::Tcd, "kein Programm in der Datei"},
        {"HEX start and end", ":0400000300001234B3\n:00000001FF\n", CodeFormat::Tcd, "kein Programm in der Datei"},
        {"TCD counting none", tcdFile(0x8000, ""), CodeFormat::Tcd, "kein Programm in der Datei"},
        {"TCD cut", tcdFile(0x8000, std::string(300, '\x01')).substr(0, 128 + 256), CodeFormat::Tcd,
         "abgeschnitten, 300 Bytes angegeben, 256 vorhanden"},
        {"TCD without header", std::string(100, '\0'), CodeFormat::Tcd, "Lesefehler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed result = parse(c.content, c.fallback);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.image, c.reason);
    }
    // More records than the count needs stay a program of the count's bytes.
    EXPECT_EQ(parse(tcdFile(0x8000, std::string(256, '\x01'), 2)).image, "8000:0101 @8000");
}

// A long read asks now and then whether the user has given up (Esc in tavo),
// after a bounded piece of work each time, and stops when told.
TEST(CodeFormats, LongReadAsksForTheWayOutAndStops) {
    std::string text;
    for (int i = 0; i < 4096; ++i) text += "S1048000AAD1\n";
    text += "S9030000FC\n";
    Arena arena;
    CodeProgram program;
    std::string failure;
    ReadBreak counting;
    ASSERT_TRUE(parseProgram(text, CodeFormat::SRecord, 0, program, arena, failure, &counting)) << failure;
    EXPECT_EQ(counting.checks, 4u);
    int answers = 0;
    ReadBreak stop{[](void* n) { return ++*static_cast<int*>(n) >= 2; }, &answers};
    EXPECT_FALSE(parseProgram(text, CodeFormat::SRecord, 0, program, arena, failure, &stop));
    EXPECT_EQ(failure, "Abbruch mit Esc");
    EXPECT_EQ(program.firstSegment, nullptr);
}

}  // namespace
