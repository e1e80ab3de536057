// The disassembler against the 68HC11 opcode map (written out here
// independently of the shared table), the listing examples, and the chip
// vendor-neutral m68hc11-objdump as an oracle for mnemonics and lengths.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "isa/opcodes.h"
#include "disasm/disassembler.h"

namespace {

std::string lineFor(uint16_t address, std::vector<uint8_t> bytes, int* lengthOut = nullptr) {
    int length = 0;
    std::string text = formatDisassembly(address, bytes, length);
    if (lengthOut) *lengthOut = length;
    return text;
}

DisassemblyLine decode(uint16_t address, const std::vector<uint8_t>& bytes, uint16_t* next = nullptr) {
    auto fetch = [&](uint16_t at) -> uint8_t {
        std::size_t offset = static_cast<uint16_t>(at - address);
        return offset < bytes.size() ? bytes[offset] : 0;
    };
    DisassemblyLine line;
    uint16_t counter = address;
    disassembleWith(counter, line, fetch);
    if (next) *next = counter;
    return line;
}

// Page 1 of the opcode map as the monitor shows it (inherent unless noted).
std::array<std::string, 256> pageOneMnemonics() {
    std::array<std::string, 256> names;
    names.fill("ILL-P1");
    const char* low[] = {"TEST", "NOP", "IDIV", "FDIV", "LSRD", "ASLD", "TAP", "TPA",
                         "INX",  "DEX", "CLV",  "SEV",  "CLC",  "SEC",  "CLI", "SEI"};
    for (int i = 0; i < 16; ++i) names[i] = low[i];
    const char* tens[] = {"SBA", "CBA", "BRSET", "BRCLR", "BSET", "BCLR", "TAB", "TBA"};
    for (int i = 0; i < 8; ++i) names[0x10 + i] = tens[i];
    names[0x19] = "DAA";
    names[0x1B] = "ABA";
    names[0x1C] = "BSET"; names[0x1D] = "BCLR"; names[0x1E] = "BRSET"; names[0x1F] = "BRCLR";
    const char* branches[] = {"BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                              "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
    for (int i = 0; i < 16; ++i) names[0x20 + i] = branches[i];
    const char* stack[] = {"TSX", "INS", "PULA", "PULB", "DES", "TXS", "PSHA", "PSHB",
                           "PULX", "RTS", "ABX", "RTI", "PSHX", "MUL", "WAI", "SWI"};
    for (int i = 0; i < 16; ++i) names[0x30 + i] = stack[i];
    const std::map<int, std::string> unary = {{0, "NEG"}, {3, "COM"}, {4, "LSR"}, {6, "ROR"}, {7, "ASR"}, {8, "ASL"},
                                              {9, "ROL"}, {0xA, "DEC"}, {0xC, "INC"}, {0xD, "TST"}, {0xF, "CLR"}};
    for (auto [digit, name] : unary) {
        names[0x40 + digit] = name + "A";
        names[0x50 + digit] = name + "B";
        names[0x60 + digit] = name;
        names[0x70 + digit] = name;
    }
    names[0x6E] = names[0x7E] = "JMP";
    names[0x4B] = "=bkpt";
    names[0x4E] = "=eop";
    const char* groupA[] = {"SUBA", "CMPA", "SBCA", "SUBD", "ANDA", "BITA", "LDAA", "STAA",
                            "EORA", "ADCA", "ORAA", "ADDA", "CPX",  "JSR",  "LDS",  "STS"};
    const char* groupB[] = {"SUBB", "CMPB", "SBCB", "ADDD", "ANDB", "BITB", "LDAB", "STAB",
                            "EORB", "ADCB", "ORAB", "ADDB", "LDD",  "STD",  "LDX",  "STX"};
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 16; ++i) {
            names[0x80 + row * 16 + i] = groupA[i];
            names[0xC0 + row * 16 + i] = groupB[i];
        }
    names[0x87] = "=tron";
    names[0x8D] = "BSR";
    names[0x8F] = "XGDX";
    names[0xC7] = "=troff";
    names[0xCF] = "STOP";
    names[0x18] = names[0x1A] = names[0xCD] = "";  // page prefixes
    return names;
}

TEST(Disassembler, PageOneFollowsTheOpcodeMap) {
    std::array<std::string, 256> names = pageOneMnemonics();
    for (int code = 0; code < 256; ++code) {
        if (names[code].empty()) continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(decode(0x8000, {static_cast<uint8_t>(code), 0x12, 0x34, 0x56}).mnemonic, names[code]);
    }
}

TEST(Disassembler, PrefixPages) {
    std::map<int, std::string> pageTwo = {{0x08, "INY"}, {0x09, "DEY"}, {0x30, "TSY"}, {0x35, "TYS"},
                                          {0x38, "PULY"}, {0x3A, "ABY"}, {0x3C, "PSHY"}, {0x8F, "XGDY"}};
    for (int code : {0x8C, 0x9C, 0xAC, 0xBC}) pageTwo[code] = "CPY";
    for (int code : {0xCE, 0xDE, 0xEE, 0xFE}) pageTwo[code] = "LDY";
    for (int code : {0xDF, 0xEF, 0xFF}) pageTwo[code] = "STY";
    std::array<std::string, 256> pageOne = pageOneMnemonics();
    auto handed = [](int c) {
        return (c >= 0x1C && c <= 0x1F) || (c >= 0x60 && c <= 0x6F) || (c >= 0xA0 && c <= 0xAB) ||
               (c >= 0xAD && c <= 0xAF) || (c >= 0xE0 && c <= 0xED);
    };
    const std::map<int, std::string> pageThree = {{0x83, "CPD"}, {0x93, "CPD"}, {0xA3, "CPD"}, {0xB3, "CPD"},
                                                  {0xAC, "CPY"}, {0xEE, "LDY"}, {0xEF, "STY"}};
    const std::map<int, std::string> pageFour = {{0xA3, "CPD"}, {0xAC, "CPX"}, {0xEE, "LDX"}, {0xEF, "STX"}};
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        uint8_t c = static_cast<uint8_t>(code);
        std::string two = handed(code) ? pageOne[code] : pageTwo.count(code) ? pageTwo[code] : "ILL-P2";
        EXPECT_EQ(decode(0, {0x18, c, 0x12, 0x34, 0x56}).mnemonic, two);
        EXPECT_EQ(decode(0, {0x1A, c, 0x12, 0x34}).mnemonic, pageThree.count(code) ? pageThree.at(code) : "ILL-P3");
        EXPECT_EQ(decode(0, {0xCD, c, 0x12, 0x34}).mnemonic, pageFour.count(code) ? pageFour.at(code) : "ILL-P4");
    }
}

TEST(Disassembler, ListingLinesAsTheMonitorPrintsThem) {
    struct Case {
        uint16_t address;
        std::vector<uint8_t> bytes;
        const char* line;
        int length;
    };
    const Case cases[] = {
        {0x8000, {0x86, 0x41}, "8000: 86 41         LDAA    #$41                   .A   ", 2},
        {0x8002, {0xCE, 0x10, 0x00}, "8002: CE 10 00      LDX     #$1000                 ...  ", 3},
        {0x8005, {0x18, 0xA6, 0x05}, "8005: 18 A6 05      LDAA    $05,Y                  ...  ", 3},
        {0x800C, {0x4B, 0x07}, "800C: 4B 07         =bkpt   #$07                   K.   ", 2},
        {0x800E, {0x4E}, "800E: 4E            =eop                           N    ", 1},
        {0x800F, {0x18, 0x41}, "800F: 18 41         ILL-P2                         .A   ", 2},
        {0x8002, {0x18, 0x1E, 0x10, 0x01, 0xF0}, "8002: 18 1E 10 01 F0   BRSET   $10,Y $01 $7FF7        .....", 5},
        {0x8009, {0x20, 0xFE}, "8009: 20 FE         BRA     $8009                   .   ", 2},
        {0x0000, {0x20, 0x80}, "0000: 20 80         BRA     $FF82                   \x80   ", 2},
        {0x1000, {0x18, 0x61}, "1000: 18 61         ILL-P1                         .a   ", 2},
        {0x1000, {0x1A, 0x41}, "1000: 1A 41         ILL-P3                         .A   ", 2},
        {0x1000, {0xCD, 0x41}, "1000: CD 41         ILL-P4                         .A   ", 2},
        {0x1000, {0x87}, "1000: 87            =tron                          .    ", 1},
        {0x1000, {0xC7}, "1000: C7            =troff                         .    ", 1},
        {0x1000, {0x8D, 0x10}, "1000: 8D 10         BSR     $1012                  ..   ", 2},
        {0x1000, {0x1A, 0x83, 0x12, 0x34}, "1000: 1A 83 12 34   CPD     #$1234                 ...4 ", 4},
        {0x1000, {0x18, 0x8C, 0x12, 0x34}, "1000: 18 8C 12 34   CPY     #$1234                 ...4 ", 4},
        {0x1000, {0xCD, 0xAC, 0x05}, "1000: CD AC 05      CPX     $05,Y                  ...  ", 3},
        {0x1000, {0x7F, 0x80, 0x81}, "1000: 7F 80 81      CLR     $8081                  \x7F\x80.  ", 3},
        {0x1000, {0x1F}, "1000: 1F 00 00 00   BRCLR   $00,X $00 $1004        .... ", 4},
        {0x1000, {0x15, 0x20, 0x01}, "1000: 15 20 01      BCLR    $20 $01                . .  ", 3},
        {0x1000, {0x1D, 0x20, 0x01}, "1000: 1D 20 01      BCLR    $20,X $01              . .  ", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int length = 0;
        EXPECT_EQ(lineFor(c.address, c.bytes, &length), c.line);
        EXPECT_EQ(length, c.length);
    }
}

TEST(Disassembler, CounterWrapsAndEveryByteIsFetchedOnce) {
    std::vector<uint16_t> fetched;
    auto fetch = [&](uint16_t at) -> uint8_t {
        fetched.push_back(at);
        return at == 0xFFFF ? 0xCE : 0x12;
    };
    DisassemblyLine line;
    uint16_t counter = 0xFFFF;
    disassembleWith(counter, line, fetch);
    EXPECT_EQ(counter, 0x0002);
    EXPECT_EQ(fetched, (std::vector<uint16_t>{0xFFFF, 0x0000, 0x0001}));
    EXPECT_EQ(line.operand, "#$1212");
}

// Every legal opcode of the four pages in one stream; objdump must see the same
// instructions at the same addresses.
TEST(Disassembler, AgreesWithObjdump) {
    if (std::system("command -v m68hc11-objdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "no m68hc11-objdump";
    std::vector<uint8_t> stream;
    std::vector<std::pair<uint16_t, std::string>> ours;
    for (const OpcodeInfo& info : opcodeTable) {
        std::vector<uint8_t> bytes;
        if (info.prefix) bytes.push_back(info.prefix);
        bytes.push_back(info.opcode);
        while (bytes.size() < info.length) bytes.push_back(static_cast<uint8_t>(0x10 + bytes.size()));
        uint16_t address = static_cast<uint16_t>(stream.size());
        int length = 0;
        formatDisassembly(address, bytes, length);
        ASSERT_EQ(length, info.length) << info.mnemonic;
        ours.emplace_back(address, decode(address, bytes).mnemonic);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("tavo-dis-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
    std::string command = "m68hc11-objdump -D -b binary -m m68hc11 " + file.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<uint16_t, std::string> theirs;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
        unsigned address = 0;
        char bytesText[64], mnemonic[32];
        if (std::sscanf(buffer, " %x:\t%63[0-9a-f ]\t%31s", &address, bytesText, mnemonic) == 3) {
            std::string name = mnemonic;
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            theirs[static_cast<uint16_t>(address)] = name;
        }
    }
    pclose(pipe);
    std::filesystem::remove(file);
    // The same instruction under the other assembler's name.
    const std::map<std::string, std::string> sameAs = {{"BGND", "TEST"}, {"LSL", "ASL"}, {"LSLA", "ASLA"},
                                                       {"LSLB", "ASLB"}, {"LSLD", "ASLD"}, {"BHS", "BCC"},
                                                       {"BLO", "BCS"}};
    for (auto& [address, mnemonic] : ours) {
        SCOPED_TRACE(mnemonic);
        ASSERT_TRUE(theirs.count(address)) << "objdump lost step at " << address;
        std::string name = theirs[address];
        if (sameAs.count(name)) name = sameAs.at(name);
        EXPECT_EQ(name, mnemonic) << "at " << address;
    }
}

}  // namespace
