// The symbol file beside a code file, the ELF symbol table and the names the
// listing takes from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/elf_symbols.h"
#include "formats/symbol_file.h"
#include "tests/support/test_session.h"

namespace {

// A program at $8000-$801F with its labels, a constant and a name for the register block.
ProgramNames exampleNames() {
    ProgramNames names;
    parseSymbolFile("000D CR\r\n102E SCSR\r\n8000 START\r\n8010 LOOP\r\n8018 BUF\r\n"
                    "8000 PROG.TTX:4\r\n8010 C:\\LIB\\UP.TTX:12\r\n",
                    names);
    names.ranges.push_back({0x8000, 0x20});
    return names;
}

TEST(SymbolFile, ReadsWhatItWritesAndSortsByValueAndName) {
    ProgramNames names;
    names.names = {{0x8010, 0, "LOOP"}, {0x8000, 0, "START"}, {0x000D, 0, "CR"}, {0x8000, 0, "BEGIN"}};
    names.files = {"PROG.TTX", "UP.TTX"};
    names.lines = {{0x8010, 1, 3}, {0x8000, 0, 7}};
    EXPECT_EQ(settleProgramNames(names), 0);
    const std::string text = formatSymbolFile(names);
    EXPECT_EQ(text,
              "000D CR\r\n8000 BEGIN\r\n8000 START\r\n8010 LOOP\r\n"
              "8000 PROG.TTX:7\r\n8010 UP.TTX:3\r\n");
    ProgramNames back;
    parseSymbolFile(text, back);
    EXPECT_EQ(formatSymbolFile(back), text);
    EXPECT_EQ(back.skippedLines, 0);
    EXPECT_EQ(symbolFileNameFor("C:\\WORK\\PROG.TCD"), "C:\\WORK\\PROG.SYM");
    EXPECT_EQ(symbolFileNameFor("/tmp/x.y/prog.s19"), "/tmp/x.y/prog.sym");
    EXPECT_EQ(symbolFileNameFor("C:\\WORK.D\\PROG"), "C:\\WORK.D\\PROG.SYM");
}

TEST(SymbolFile, BadLinesAreSkippedAndCountedTheRestIsUsed) {
    struct Case {
        const char* line;
        bool skipped;
    } cases[] = {
        {"8000 GOOD", false},
        {"8000", true},                  // no name
        {"800 SHORT", true},             // three digits
        {"80G0 BADHEX", true},
        {"8000  TWOBLANKS", true},
        {"8000 TWO WORDS", true},
        {"8000 1DIGIT", true},
        {"8000 PROG.TTX:", true},        // no line number
        {"8000 PROG.TTX:0", true},
        {"8000 :5", true},               // no file
        {"8000 PROG.TTX:12x", true},
        {"", false},                     // an empty line is no fact and no fault
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProgramNames names;
        parseSymbolFile(std::string("9000 FIRST\r\n") + c.line + "\r\n9002 LAST", names);
        EXPECT_EQ(names.skippedLines, c.skipped ? 1 : 0);
        uint16_t value = 0;
        EXPECT_TRUE(findProgramName(names, "first", value) && value == 0x9000);
        EXPECT_TRUE(findProgramName(names, "LAST", value) && value == 0x9002);
    }
    // Ctrl-Z ends a DOS text: nothing after it counts, nothing is skipped.
    ProgramNames names;
    parseSymbolFile("9000 FIRST\r\n\x1A" "9002 AFTER\r\n", names);
    uint16_t value = 0;
    EXPECT_FALSE(findProgramName(names, "AFTER", value));
    EXPECT_EQ(names.skippedLines, 0);
}

TEST(SymbolFile, LongNamesDuplicatesAndSharedAddresses) {
    ProgramNames names;
    // Cut to the assembler's 9 characters; a name given again keeps its first
    // value (the later line counts as skipped); two names at one address stay.
    parseSymbolFile("8000 COUNTER_10\r\n8004 COUNTER_1\r\n8002 loop\r\n8006 LOOP\r\n8008 ALIAS\r\n8008 ANOTHER\r\n"
                    "8000 A.TTX:1\r\n8000 A.TTX:2\r\n",
                    names);
    names.ranges.push_back({0x8000, 0x10});
    EXPECT_EQ(names.skippedLines, 3);
    uint16_t value = 0;
    ASSERT_TRUE(findProgramName(names, "COUNTER_1", value));
    EXPECT_EQ(value, 0x8000);
    ASSERT_TRUE(findProgramName(names, "Loop", value));
    EXPECT_EQ(value, 0x8002);
    EXPECT_EQ(nameAt(names, 0x8008), "ALIAS");  // the first by name is shown
    ASSERT_TRUE(findProgramName(names, "ANOTHER", value));
    EXPECT_EQ(value, 0x8008);
    ASSERT_NE(sourceLineAt(names, 0x8000), nullptr);
    EXPECT_EQ(sourceLineAt(names, 0x8000)->line, 1u);
}

TEST(SymbolFile, OperandsAreNamedOnlyInsideTheProgramAndTheRegisterBlock) {
    ProgramNames names = exampleNames();
    struct Case {
        uint16_t address;
        const char* name;
    } cases[] = {
        {0x8000, "START"},  {0x8003, "START+3"}, {0x8010, "LOOP"},   {0x801F, "BUF+7"},
        {0x8020, ""},       // past the program's bytes
        {0x7FFF, ""},       // before them
        {0x000D, ""},       // CR EQU 13 is a constant, no address of the program
        {0x102E, "SCSR"},   // the program's own name for the register
        {0x1000, "PORTA"},  {0x100F, "TCNT+1"},  {0x1036, ""},       // unused in the F1's block
        {0x105F, "CSGSIZ"}, {0x1060, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nameOfTarget(names, c.address), c.name) << std::hex << c.address;
    EXPECT_EQ(nameAt(names, 0x8003), "");
    // INIT moved the registers to $2000.
    names.registerBase = 0x2000;
    EXPECT_EQ(nameOfTarget(names, 0x2001), "DDRA");
    EXPECT_EQ(nameOfTarget(names, 0x1001), "");
    uint16_t value = 0;
    ASSERT_TRUE(findProgramName(names, "tmsk2", value));
    EXPECT_EQ(value, 0x2024);
}

TEST(SymbolFile, AProgramLoadedElsewhereTakesItsNamesAlong) {
    ProgramNames names = exampleNames();
    moveProgramNames(names, static_cast<uint16_t>(0x9000 - 0x8000));
    uint16_t value = 0;
    ASSERT_TRUE(findProgramName(names, "LOOP", value));
    EXPECT_EQ(value, 0x9010);
    ASSERT_TRUE(findProgramName(names, "CR", value));
    EXPECT_EQ(value, 0x000D);  // constants stay
    ASSERT_TRUE(findProgramName(names, "SCSR", value));
    EXPECT_EQ(value, 0x102E);
    EXPECT_EQ(nameOfTarget(names, 0x9004), "START+4");
    ASSERT_NE(sourceLineAt(names, 0x9010), nullptr);
    EXPECT_EQ(names.files[sourceLineAt(names, 0x9010)->file], "C:\\LIB\\UP.TTX");
}

bool haveGnuLinker() {
    return std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1") == 0;
}

TEST(ElfSymbols, FunctionsObjectsAndUntypedSymbolsOfTheLinkedProgram) {
    if (!haveGnuLinker()) GTEST_SKIP() << "m68hc11-as or m68hc11-ld not installed";
    TestDirectory directory;
    writeFileBytes(directory.path / "p.s",
                   "        .text\n        .globl main\n        .type main,@function\n"
                   "main:   ldaa #13\nloop:   deca\n        bne loop\n        jsr helper\n        .byte 0x4e\n"
                   "helper: rts\n        .type table,@object\ntable:  .byte 1,2\n"
                   "width = 13\n");
    std::string d = directory.path.string();
    ASSERT_EQ(std::system(("cd '" + d + "' && m68hc11-as -o p.o p.s && m68hc11-ld -Ttext 0x8000 "
                           "-e main -o p.elf p.o").c_str()), 0);
    ProgramNames names;
    ASSERT_TRUE(readElfSymbols(readFileBytes(directory.path / "p.elf"), names));
    uint16_t value = 0;
    EXPECT_TRUE(findProgramName(names, "main", value) && value == 0x8000);
    EXPECT_TRUE(findProgramName(names, "loop", value) && value == 0x8002);
    EXPECT_TRUE(findProgramName(names, "helper", value) && value == 0x8009);
    EXPECT_TRUE(findProgramName(names, "table", value) && value == 0x800A);
    EXPECT_FALSE(findProgramName(names, "width", value));   // absolute: no section
    EXPECT_FALSE(findProgramName(names, "p.o", value));     // file symbol
    EXPECT_FALSE(findProgramName(names, ".text", value));   // section symbol
    EXPECT_FALSE(readElfSymbols("\x7F" "ELF", names));
    EXPECT_FALSE(readElfSymbols(std::string(64, 'x'), names));
}

}  // namespace
