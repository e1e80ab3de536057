// The 68HC11 core: every opcode's length and cycles against the data book's
// table (tools/gen/hc11-opcodes.tsv, not the table the core is built from),
// arithmetic edge cases, traps, interrupt entry, priorities, WAI, STOP, XIRQ.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "isa/opcodes.h"
#include "board_fixture.h"
#include "disasm/disassembler.h"

using namespace boardtest;
using namespace hc11;

namespace {

// Runs the bytes at $8000 with the given registers; returns the cycles.
struct Executed {
    Chip chip;
    int cycles = 0;
    Executed(std::initializer_list<uint8_t> bytes, uint8_t a = 0, uint8_t b = 0, uint8_t ccr = 0x00, uint16_t x = 0x9000,
        uint16_t y = 0x9000) {
        chip.code(bytes);
        chip.cpu().a = a;
        chip.cpu().b = b;
        chip.cpu().ccr = ccr;
        chip.cpu().x = x;
        chip.cpu().y = y;
        cycles = chip.step();
    }
    Cpu& cpu() { return chip.cpu(); }
    bool flag(uint8_t bit) { return chip.cpu().ccr & bit; }
};

}  // namespace

namespace {

// One row of the data book's opcode list: prefix (none, 18, 1A, CD), opcode,
// mnemonic, mode (INH, IMM, ..., PREFIX, - for an illegal code), bytes with
// the prefix, cycles ("-" for TEST and the codes that are no instruction).
struct BookRow {
    uint8_t prefix = 0, opcode = 0;
    std::string mnemonic, mode;
    int bytes = 0, cycles = 0;
};

std::vector<BookRow> dataBookRows() {
    std::ifstream file(std::string(TAVO_SOURCE_DIR) + "/tools/gen/hc11-opcodes.tsv");
    std::vector<BookRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 6 || f[0] == "prefix") continue;
        BookRow row;
        row.prefix = f[0] == "none" ? 0 : static_cast<uint8_t>(std::stoi(f[0], nullptr, 16));
        row.opcode = static_cast<uint8_t>(std::stoi(f[1], nullptr, 16));
        row.mnemonic = f[2];
        row.mode = f[3];
        row.bytes = f[4] == "-" ? 0 : std::stoi(f[4]);
        row.cycles = f[5] == "-" ? 0 : std::stoi(f[5]);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// Each instruction is run once and its E cycles and length measured; the
// figures come from the data book's list, so a wrong row of the table the core
// is compiled from, or a core that miscounts, shows here.
TEST(Cpu, EveryOpcodeRunsWithTheDataBooksLengthAndCycles) {
    std::vector<BookRow> rows = dataBookRows();
    ASSERT_EQ(rows.size(), 331u) << "the list has 308 instructions, 3 prefixes and 20 undefined codes";
    std::size_t instructions = 0;
    for (const BookRow& info : rows) {
        if (info.mode == "PREFIX" || info.mode == "-") {
            EXPECT_EQ(lookupOpcode(info.prefix, info.opcode), nullptr) << "prefix " << int(info.prefix) << " opcode " << int(info.opcode);
            continue;
        }
        ++instructions;
        const OpcodeInfo* decoded = lookupOpcode(info.prefix, info.opcode);
        ASSERT_NE(decoded, nullptr) << info.mnemonic << " prefix " << int(info.prefix) << " opcode " << int(info.opcode);
        EXPECT_EQ(decoded->mnemonic, info.mnemonic) << "prefix " << int(info.prefix) << " opcode " << int(info.opcode);
        if (info.mnemonic == "TEST" || info.mnemonic == "WAI" || info.mnemonic == "SWI") continue;
        Chip chip;
        std::vector<uint8_t> bytes;
        if (info.prefix) bytes.push_back(info.prefix);
        bytes.push_back(info.opcode);
        while (bytes.size() < static_cast<std::size_t>(info.bytes)) bytes.push_back(0);
        uint16_t next = static_cast<uint16_t>(0x8000 + info.bytes);
        Cpu& cpu = chip.cpu();
        cpu.x = cpu.y = 0x9000;
        cpu.sp = 0x03F0;
        cpu.ccr = ccrS;  // STOP acts as NOP
        if (info.mnemonic == "JMP" || info.mnemonic == "JSR") {
            if (info.mode == "EXT") {
                bytes[bytes.size() - 2] = static_cast<uint8_t>(next >> 8);
                bytes[bytes.size() - 1] = static_cast<uint8_t>(next);
            } else if (info.mode == "DIR") {
                continue;  // JSR direct lands in page 0; its cycles are checked below
            } else {
                cpu.x = cpu.y = next;
            }
        }
        if (info.mnemonic == "RTS") chip.load(0x03F1, {static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)});
        if (info.mnemonic == "RTI")
            chip.load(0x03F1, {ccrS, 0, 0, 0x90, 0x00, 0x90, 0x00, static_cast<uint8_t>(next >> 8),
                               static_cast<uint8_t>(next)});
        for (std::size_t i = 0; i < bytes.size(); ++i) chip.load(static_cast<uint16_t>(0x8000 + i), {bytes[i]});
        int cycles = chip.step();
        EXPECT_EQ(cycles, info.cycles) << info.mnemonic << " prefix " << int(info.prefix) << " opcode " << int(info.opcode);
        EXPECT_EQ(cpu.pc, next) << info.mnemonic << " opcode " << int(info.opcode);
    }
    EXPECT_EQ(instructions, opcodeCount) << "the core knows no instruction the list does not";
    Chip jsr;
    jsr.code({0x9D, 0x40});
    EXPECT_EQ(jsr.step(), 5);
    EXPECT_EQ(jsr.cpu().pc, 0x0040);
}

TEST(Cpu, LoadStoreAndFlagsOfTypicalInstructions) {
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint8_t a, b, ccr;
        uint8_t wantA, wantB, wantCcr;
    };
    const Case cases[] = {
        {{0x86, 0x80}, 0, 0, ccrV, 0x80, 0, ccrN},                  // LDAA #$80: N, V cleared
        {{0x4F}, 5, 0, ccrN | ccrV | ccrC, 0, 0, ccrZ},             // CLRA
        {{0x43}, 0x0F, 0, 0, 0xF0, 0, ccrN | ccrC},                 // COMA
        {{0x40}, 0x80, 0, 0, 0x80, 0, ccrN | ccrV | ccrC},          // NEGA $80
        {{0x40}, 0x00, 0, ccrC, 0x00, 0, ccrZ},                     // NEGA 0: C clear
        {{0x4C}, 0x7F, 0, ccrC, 0x80, 0, ccrN | ccrV | ccrC},       // INCA $7F: V, C kept
        {{0x4A}, 0x80, 0, 0, 0x7F, 0, ccrV},                        // DECA $80
        {{0x48}, 0xC0, 0, 0, 0x80, 0, ccrN | ccrC},                 // ASLA: V = N xor C = 0
        {{0x48}, 0x40, 0, 0, 0x80, 0, ccrN | ccrV},                 // ASLA: V = 1
        {{0x44}, 0x01, 0, ccrN, 0x00, 0, ccrZ | ccrV | ccrC},       // LSRA: N 0, V = C
        {{0x47}, 0x81, 0, 0, 0xC0, 0, ccrN | ccrC},                 // ASRA keeps bit 7; V = 1 xor 1 = 0
        {{0x46}, 0x01, 0, ccrC, 0x80, 0, ccrN | ccrC},              // RORA
        {{0x49}, 0x80, 0, 0, 0x00, 0, ccrZ | ccrV | ccrC},          // ROLA
        {{0x8B, 0x08}, 0x08, 0, 0, 0x10, 0, ccrH},                  // ADDA: half carry
        {{0x8B, 0x01}, 0x7F, 0, 0, 0x80, 0, ccrH | ccrN | ccrV},    // ADDA overflow
        {{0x89, 0x00}, 0xFF, 0, ccrC, 0x00, 0, ccrH | ccrZ | ccrC}, // ADCA carry in
        {{0x1B}, 0x0F, 0x01, 0, 0x10, 0x01, ccrH},                  // ABA: H
        {{0x80, 0x01}, 0x00, 0, ccrH, 0xFF, 0, ccrH | ccrN | ccrC}, // SUBA: H untouched
        {{0x82, 0x00}, 0x00, 0, ccrC, 0xFF, 0, ccrN | ccrC},        // SBCA borrow
        {{0x81, 0x80}, 0x7F, 0, 0, 0x7F, 0, ccrN | ccrV | ccrC},    // CMPA
        {{0xC3, 0x00, 0x01}, 0x7F, 0xFF, ccrH, 0x80, 0x00, ccrH | ccrN | ccrV}, // ADDD: H untouched
        {{0x05}, 0x80, 0x01, 0, 0x00, 0x02, ccrC | ccrV},           // ASLD
        {{0x04}, 0x00, 0x01, 0, 0x00, 0x00, ccrZ | ccrC | ccrV},    // LSRD
        {{0x16}, 0x00, 0x55, ccrV, 0x00, 0x00, ccrZ},               // TAB
        {{0x3D}, 0x0C, 0x0C, 0, 0x00, 0x90, ccrC},                  // MUL: C = bit 7 of B
        {{0x3D}, 0x02, 0x03, ccrC, 0x00, 0x06, 0},                  // MUL: C clear
        {{0x3D}, 0xFF, 0xFF, 0, 0xFE, 0x01, 0},                     // MUL $FF x $FF
    };
    for (const Case& c : cases) {
        Executed run(c.bytes, c.a, c.b, c.ccr);
        EXPECT_EQ(run.cpu().a, c.wantA) << "opcode " << int(*c.bytes.begin());
        EXPECT_EQ(run.cpu().b, c.wantB) << "opcode " << int(*c.bytes.begin());
        EXPECT_EQ(run.cpu().ccr, c.wantCcr) << "opcode " << int(*c.bytes.begin());
    }
}

TEST(Cpu, DecimalAdjustFollowsTheCorrectionTable) {
    struct Case {
        uint8_t a;
        bool carry, half;
        uint8_t result;
        bool carryOut;
    };
    const Case cases[] = {
        {0x45, false, false, 0x45, false}, {0x4B, false, false, 0x51, false}, {0x42, false, true, 0x48, false},
        {0xA5, false, false, 0x05, true},  {0x9B, false, false, 0x01, true},  {0xA2, false, true, 0x08, true},
        {0x25, true, false, 0x85, true},   {0x2B, true, false, 0x91, true},   {0x32, true, true, 0x98, true},
    };
    for (const Case& c : cases) {
        Executed run({0x19}, c.a, 0, static_cast<uint8_t>((c.carry ? ccrC : 0) | (c.half ? ccrH : 0)));
        EXPECT_EQ(run.cpu().a, c.result) << std::hex << int(c.a);
        EXPECT_EQ(run.flag(ccrC), c.carryOut) << std::hex << int(c.a);
    }
    // 0x19 + 0x28 = 0x41 with H: DAA gives 47 (decimal 19 + 28).
    Chip chip;
    chip.code({0x86, 0x19, 0x8B, 0x28, 0x19});
    chip.step();
    chip.step();
    chip.step();
    EXPECT_EQ(chip.cpu().a, 0x47);
}

TEST(Cpu, DivisionsByZeroAndOverflow) {
    Executed idiv({0x02}, 0x00, 100, ccrZ | ccrV, 7);
    EXPECT_EQ(idiv.cpu().x, 14);
    EXPECT_EQ(idiv.cpu().b, 2);
    EXPECT_EQ(idiv.cycles, 41);
    EXPECT_FALSE(idiv.flag(ccrZ) || idiv.flag(ccrV) || idiv.flag(ccrC));
    Executed idivZero({0x02}, 0x12, 0x34, 0, 0);
    EXPECT_EQ(idivZero.cpu().x, 0xFFFF);
    EXPECT_TRUE(idivZero.flag(ccrC));
    EXPECT_FALSE(idivZero.flag(ccrZ));
    EXPECT_EQ(idivZero.cpu().a << 8 | idivZero.cpu().b, 0x1234) << "the dividend stays in D";
    Executed idivSmall({0x02}, 0x00, 3, 0, 7);
    EXPECT_TRUE(idivSmall.flag(ccrZ));
    Executed fdiv({0x03}, 0x00, 0x01, 0, 0x0002);
    EXPECT_EQ(fdiv.cpu().x, 0x8000);
    EXPECT_EQ(fdiv.cpu().a << 8 | fdiv.cpu().b, 0);
    Executed fdivOverflow({0x03}, 0x00, 0x05, 0, 0x0005);
    EXPECT_EQ(fdivOverflow.cpu().x, 0xFFFF);
    EXPECT_TRUE(fdivOverflow.flag(ccrV));
    EXPECT_FALSE(fdivOverflow.flag(ccrC));
    Executed fdivZero({0x03}, 0x00, 0x05, 0, 0);
    EXPECT_EQ(fdivZero.cpu().x, 0xFFFF);
    EXPECT_TRUE(fdivZero.flag(ccrV) && fdivZero.flag(ccrC));
}

TEST(Cpu, BranchesBitInstructionsAndStack) {
    Chip chip;
    chip.load(0x0040, {0x81});
    chip.code({0x12, 0x40, 0x81, 0x10});  // BRSET $40 #$81 +16
    chip.step();
    EXPECT_EQ(chip.cpu().pc, 0x8014);
    Chip clr;
    clr.load(0x0040, {0x81});
    clr.code({0x13, 0x40, 0x01, 0x10});  // BRCLR: bit set, not taken
    clr.step();
    EXPECT_EQ(clr.cpu().pc, 0x8004);
    Chip bset;
    bset.cpu().y = 0x0040;
    bset.code({0x18, 0x1C, 0x00, 0x0F});  // BSET 0,Y #$0F
    EXPECT_EQ(bset.step(), 8);
    EXPECT_EQ(bset.peek(0x0040), 0x0F);
    Chip stack;
    stack.cpu().x = 0x1234;
    stack.cpu().sp = 0x0300;
    stack.code({0x3C, 0x30});  // PSHX, TSX
    stack.step();
    EXPECT_EQ(stack.peek(0x02FF), 0x12) << "high byte at the lower address";
    EXPECT_EQ(stack.peek(0x0300), 0x34);
    stack.step();
    EXPECT_EQ(stack.cpu().x, 0x02FF) << "TSX gives SP + 1";
    Executed bra({0x20, 0xFE});
    EXPECT_EQ(bra.cpu().pc, 0x8000);
    EXPECT_EQ(bra.cycles, 3);
}

TEST(Cpu, IllegalOpcodesTrapOnAllPagesWithThePrefixStacked) {
    const std::vector<std::vector<uint8_t>> codes = {{0x41}, {0x87}, {0x18, 0x41}, {0x18, 0x18}, {0x1A, 0x08},
                                                     {0xCD, 0x08}, {0xCD, 0x1A}};
    for (const auto& code : codes) {
        Chip chip;
        chip.load(0xBFF8, {0x90, 0x00});  // special test mode: vectors at $BFxx
        for (std::size_t i = 0; i < code.size(); ++i) chip.load(static_cast<uint16_t>(0x8000 + i), {code[i]});
        chip.cpu().sp = 0x03F0;
        chip.step();
        EXPECT_EQ(chip.cpu().pc, 0x9000) << int(code[0]) << " " << int(code.back());
        EXPECT_EQ(chip.peek(0x03EF) << 8 | chip.peek(0x03F0), 0x8000);
        EXPECT_TRUE(chip.cpu().ccr & ccrI);
    }
}

// $00 is TEST: in the special modes the chip counts on its address bus until
// reset and takes no interrupt, not even XIRQ; in the normal modes it traps
// like any undefined opcode.
TEST(Cpu, TestOpcodeHangsInTheSpecialModesAndTrapsInTheNormalOnes) {
    Chip special;
    special.code({0x00});
    uint64_t start = special.cpu().cycles;
    special.step();
    special.cpu().ccr = 0;  // X and I clear: nothing masked
    special.board.externalXirqLow = true;
    updateRequests(special.board);
    for (int i = 0; i < 2000; ++i) special.step();
    EXPECT_TRUE(special.cpu().testing);
    EXPECT_TRUE(special.board.testHit);
    EXPECT_EQ(special.board.testAddress, 0x8000);
    EXPECT_EQ(special.cpu().pc, 0x8000) << "no interrupt entered";
    EXPECT_EQ(special.cpu().sp, 0x03FF) << "nothing stacked";
    EXPECT_GT(special.cpu().cycles - start, 65536u) << "the clocks run on";
    EXPECT_TRUE(special.board.timer.tflg2 & 0x80) << "the timer with them";
    hc11::resetBoard(special.board, hc11::ResetMode::SpecialTest);
    EXPECT_FALSE(special.cpu().testing) << "a reset ends it";

    Board normal;
    powerUp(normal, ResetMode::Expanded);  // vectors at $FFxx, in the EEPROM
    pokeByte(normal, 0xFFF8, 0x90);
    pokeByte(normal, 0xFFF9, 0x00);
    pokeByte(normal, 0x8000, 0x00);
    normal.cpu.pc = 0x8000;
    normal.cpu.sp = 0x03F0;
    step(normal);
    EXPECT_EQ(normal.cpu.pc, 0x9000) << "trapped";
    EXPECT_TRUE(normal.trapHit);
    EXPECT_FALSE(normal.testHit);
}

TEST(Cpu, InterruptFrameOrderAndRti) {
    Chip chip;
    chip.load(0xBFF6, {0x90, 0x00});  // SWI
    chip.load(0x9000, {0x3B});        // RTI
    Cpu& cpu = chip.cpu();
    cpu.a = 0xAA;
    cpu.b = 0xBB;
    cpu.x = 0x1122;
    cpu.y = 0x3344;
    cpu.ccr = 0x01;
    cpu.sp = 0x03F0;
    chip.code({0x3F});
    EXPECT_EQ(chip.step(), 14);
    EXPECT_EQ(cpu.sp, 0x03E7);
    const uint8_t frame[] = {0x01, 0xBB, 0xAA, 0x11, 0x22, 0x33, 0x44, 0x80, 0x01};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(chip.peek(static_cast<uint16_t>(0x03E8 + i)), frame[i]) << i;
    cpu.a = cpu.b = 0;
    cpu.x = cpu.y = 0;
    EXPECT_EQ(chip.step(), 12);
    EXPECT_EQ(cpu.pc, 0x8001);
    EXPECT_EQ(cpu.a, 0xAA);
    EXPECT_EQ(cpu.y, 0x3344);
    EXPECT_EQ(cpu.ccr, 0x01);
    EXPECT_EQ(cpu.sp, 0x03F0);
}

namespace {

// Timer overflow and OC5 both requesting, both enabled.
void twoRequests(Chip& chip) {
    chip.load(0xBFDE, {0x91, 0x00});  // TOF
    chip.load(0xBFE0, {0x92, 0x00});  // OC5
    chip.board.timer.tflg2 = 0x80;
    chip.board.timer.tmsk2 = 0x80;
    chip.board.timer.tflg1 = 0x08;
    chip.board.timer.tmsk1 = 0x08;
    updateRequests(chip.board);
}

}  // namespace

TEST(Cpu, MaskablePrioritiesAndPromotion) {
    Chip chip;
    twoRequests(chip);
    chip.code({0x01});
    chip.cpu().ccr = 0;
    chip.step();
    EXPECT_EQ(chip.cpu().pc, 0x9200) << "OC5 comes before TOF";
    Chip promoted;
    twoRequests(promoted);
    promoted.code({0x86, 0x60, 0xB7, 0x10, 0x3C, 0x0E, 0x01});  // HPRIO PSEL = TOF (I is set), CLI
    promoted.cpu().ccr = ccrI;
    promoted.step();
    promoted.step();
    EXPECT_EQ(promoted.board.hprio & 0x0F, 0);
    promoted.step();                       // CLI
    promoted.step();                       // one more instruction after CLI
    EXPECT_EQ(promoted.cpu().pc, 0x8007);  // NOP ran
    promoted.step();
    EXPECT_EQ(promoted.cpu().pc, 0x9100) << "TOF promoted above OC5";
}

TEST(Cpu, XirqAndTheXBit) {
    Chip chip;
    chip.load(0xBFF4, {0x93, 0x00});
    chip.code({0x01, 0x86, 0x00, 0x06, 0x01, 0x86, 0x40, 0x06, 0x01});
    chip.board.externalXirqLow = true;
    updateRequests(chip.board);
    chip.cpu().ccr = ccrX | ccrI;
    chip.step();
    EXPECT_EQ(chip.cpu().pc, 0x8001) << "X masks XIRQ";
    chip.step();
    chip.step();  // TAP clears X
    EXPECT_EQ(chip.cpu().ccr & ccrX, 0);
    chip.step();  // one more instruction after TAP, as after CLI
    EXPECT_EQ(chip.cpu().pc, 0x8005);
    chip.step();
    EXPECT_EQ(chip.cpu().pc, 0x9300);
    EXPECT_EQ(chip.cpu().ccr & (ccrX | ccrI), ccrX | ccrI) << "XIRQ entry sets X and I";
    Chip tap;
    tap.code({0x86, 0x40, 0x06});
    tap.cpu().ccr = 0;
    tap.step();
    tap.step();
    EXPECT_EQ(tap.cpu().ccr & ccrX, 0) << "software cannot set X";
}

TEST(Cpu, WaitStacksOnceAndStopDependsOnS) {
    Chip chip;
    chip.load(0xBFE6, {0x94, 0x00});  // OC2
    chip.board.timer.tmsk1 = 0x40;
    chip.board.timer.toc[1] = static_cast<uint16_t>(timerCount(chip.board, chip.cpu().cycles) + 200);
    updateRequests(chip.board);
    chip.cpu().ccr = 0;
    chip.cpu().sp = 0x03F0;
    chip.code({0x3E});
    uint64_t start = chip.cpu().cycles;
    EXPECT_EQ(chip.step(), 12);
    while (chip.cpu().pc != 0x9400) chip.step();
    EXPECT_EQ(chip.cpu().sp, 0x03E7) << "one frame";
    EXPECT_GE(chip.cpu().cycles - start, 200u);
    EXPECT_LE(chip.cpu().cycles - start, 200u + 80u);

    Executed stopAsNop({0xCF}, 0, 0, ccrS);
    EXPECT_EQ(stopAsNop.cycles, 2);
    EXPECT_FALSE(stopAsNop.cpu().stopped);
    Chip stopped;
    stopped.code({0xCF, 0x01});
    stopped.cpu().ccr = ccrX;
    stopped.step();
    EXPECT_TRUE(stopped.cpu().stopped);
    uint16_t frozen = timerCount(stopped.board, stopped.cpu().cycles);
    for (int i = 0; i < 100; ++i) stopped.step();
    EXPECT_EQ(stopped.cpu().pc, 0x8001);
    EXPECT_EQ(timerCount(stopped.board, stopped.cpu().cycles), frozen) << "the clocks stand still";
    stopped.board.externalXirqLow = true;
    updateRequests(stopped.board);
    stopped.step();
    EXPECT_FALSE(stopped.cpu().stopped);
    stopped.step();
    EXPECT_EQ(stopped.cpu().pc, 0x8002) << "X set: STOP continues without the interrupt";
}

TEST(Cpu, EmulatorAgreesWithTheDisassemblerOnEveryLength) {
    // Each legal opcode's executed length equals what the monitor's listing decodes.
    for (const OpcodeInfo& info : opcodeTable) {
        uint8_t bytes[5] = {0, 0, 0, 0, 0};
        int n = 0;
        if (info.prefix) bytes[n++] = info.prefix;
        bytes[n] = info.opcode;
        int length = 0;
        formatDisassembly(0x8000, std::span<const uint8_t>(bytes, 5), length);
        EXPECT_EQ(length, info.length) << info.mnemonic;
    }
}

namespace {

// A timer interrupt every 100 cycles (OC2) over a loop that reads TCNT,
// writes RAM and sets OC3 to interrupt 25 cycles on, within the loop's pass:
// the run loop's fast path and its boundary path both at work, and a register
// write that brings an interrupt nearer.
void loadInterruptLoop(Chip& chip) {
    chip.load(0xBFE6, {0x90, 0x00});  // OC2 vector
    chip.load(0xBFE4, {0x91, 0x00});  // OC3 vector
    chip.code({0xFC, 0x10, 0x0E,      // LDD TCNT
               0xC3, 0x00, 0x64,      // ADDD #100
               0xFD, 0x10, 0x18,      // STD TOC2
               0x86, 0x60,            // LDAA #$60
               0xB7, 0x10, 0x23,      // STAA TFLG1
               0xB7, 0x10, 0x22,      // STAA TMSK1: OC2I, OC3I
               0x0E,                  // CLI
               0xFC, 0x10, 0x0E,      // LOOP LDD TCNT
               0xC3, 0x00, 0x19,      //      ADDD #25
               0xFD, 0x10, 0x1A,      //      STD TOC3
               0x08,                  //      INX
               0x18, 0x08,            //      INY
               0xB6, 0x10, 0x0E,      //      LDAA TCNT
               0xB7, 0x01, 0x00,      //      STAA $0100
               0x20, 0xEC});          //      BRA LOOP
    chip.load(0x9000, {0xFC, 0x10, 0x18,   // LDD TOC2
                       0xC3, 0x00, 0x64,   // ADDD #100
                       0xFD, 0x10, 0x18,   // STD TOC2
                       0x86, 0x40,         // LDAA #$40
                       0xB7, 0x10, 0x23,   // STAA TFLG1
                       0x7C, 0x01, 0x01,   // INC $0101
                       0x3B});             // RTI
    chip.load(0x9100, {0x86, 0x20,         // LDAA #$20
                       0xB7, 0x10, 0x23,   // STAA TFLG1
                       0x7C, 0x01, 0x02,   // INC $0102
                       0x3B});             // RTI
}

// OC2 every 100 cycles as above; OC4 sets its flag with its mask off, and the
// main loop's write of TMSK1 enables the mask on the flag already set: the
// write itself requests the interrupt, taken at the next boundary. The OC4
// handler masks OC4 again and sets TOC4 37 counts on.
void loadMaskOnSetFlag(Chip& chip) {
    chip.load(0xBFE6, {0x90, 0x00});  // OC2 vector
    chip.load(0xBFE2, {0x91, 0x00});  // OC4 vector
    chip.code({0xFC, 0x10, 0x0E,      // LDD TCNT
               0xC3, 0x00, 0x64,      // ADDD #100
               0xFD, 0x10, 0x18,      // STD TOC2
               0xC3, 0x00, 0x10,      // ADDD #16
               0xFD, 0x10, 0x1C,      // STD TOC4
               0x86, 0x50,            // LDAA #$50
               0xB7, 0x10, 0x23,      // STAA TFLG1
               0x86, 0x40,            // LDAA #$40
               0xB7, 0x10, 0x22,      // STAA TMSK1: OC2I
               0x0E,                  // CLI
               0x08,                  // LOOP INX
               0x18, 0x08,            //      INY
               0x86, 0x50,            //      LDAA #$50
               0xB7, 0x10, 0x22,      //      STAA TMSK1: OC2I, OC4I
               0x7C, 0x01, 0x00,      //      INC $0100
               0x01,                  //      NOP
               0x20, 0xF3});          //      BRA LOOP
    chip.load(0x9000, {0xFC, 0x10, 0x18,   // LDD TOC2
                       0xC3, 0x00, 0x64,   // ADDD #100
                       0xFD, 0x10, 0x18,   // STD TOC2
                       0x86, 0x40,         // LDAA #$40
                       0xB7, 0x10, 0x23,   // STAA TFLG1
                       0x86, 0x40,         // LDAA #$40
                       0xB7, 0x10, 0x22,   // STAA TMSK1: OC4I off
                       0x7C, 0x01, 0x01,   // INC $0101
                       0x3B});             // RTI
    chip.load(0x9100, {0x86, 0x10,         // LDAA #$10
                       0xB7, 0x10, 0x23,   // STAA TFLG1
                       0x86, 0x40,         // LDAA #$40
                       0xB7, 0x10, 0x22,   // STAA TMSK1: OC4I off
                       0xFC, 0x10, 0x0E,   // LDD TCNT
                       0xC3, 0x00, 0x25,   // ADDD #37
                       0xFD, 0x10, 0x1C,   // STD TOC4
                       0x7C, 0x01, 0x02,   // INC $0102
                       0x3B});             // RTI
}

}  // namespace

TEST(Cpu, RunningToACycleAgreesWithSteppingEveryInstruction) {
    struct Workload {
        const char* name;
        void (*load)(Chip&);
        int oc2AtLeast, otherAtLeast;  // interrupts of OC2 and of the second source in 20,000 cycles
    };
    for (const Workload& workload : {Workload{"a register write brings an interrupt nearer", loadInterruptLoop, 150, 100},
                                     Workload{"a mask written on a flag already set", loadMaskOnSetFlag, 150, 50}}) {
    SCOPED_TRACE(workload.name);
    Chip stepped, run;
    workload.load(stepped);
    workload.load(run);
    uint32_t slice = 1;
    while (run.cpu().cycles < 20000) {
        slice = slice * 1103515245u + 12345u;
        uint64_t target = run.cpu().cycles + 1 + (slice >> 16) % 300;
        EXPECT_EQ(runUntil(run.board, target), RunStop::Limit);
        while (stepped.cpu().cycles < target) stepped.step();
        const Cpu &a = stepped.cpu(), &b = run.cpu();
        ASSERT_EQ(a.cycles, b.cycles);
        ASSERT_EQ(a.pc, b.pc) << "at cycle " << a.cycles;
        ASSERT_EQ(a.a << 8 | a.b, b.a << 8 | b.b);
        ASSERT_EQ(a.x, b.x);
        ASSERT_EQ(a.y, b.y);
        ASSERT_EQ(a.sp, b.sp);
        ASSERT_EQ(a.ccr, b.ccr);
        ASSERT_EQ(stepped.peek(0x0100), run.peek(0x0100));
        ASSERT_EQ(stepped.peek(0x0101), run.peek(0x0101));
        ASSERT_EQ(stepped.peek(0x0102), run.peek(0x0102));
    }
    EXPECT_GT(run.peek(0x0101), workload.oc2AtLeast) << "OC2 came every 100 cycles";
    EXPECT_GT(run.peek(0x0102), workload.otherAtLeast) << "the second source came within the loop";
    }
}

TEST(Cpu, RunningReadsTheCodeThatAStoreHasJustChangedOrMapped) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> ram;  // internal RAM from $0000
        std::initializer_list<uint8_t> code;  // at $8000: 6 E cycles up to $8005, 2 more there
        uint8_t a, b;
    };
    for (const Case& c : {
             Case{"the next opcode overwritten", {}, {0x86, 0x4C, 0xB7, 0x80, 0x05, 0x01}, 0x4D, 0x00},
             Case{"the next operand overwritten", {}, {0x86, 0x77, 0xB7, 0x80, 0x06, 0xC6, 0x00}, 0x77, 0x77},
             // INIT $81 puts the internal RAM at $8000, over the external RAM
             // the code runs in: the opcode after the store is the RAM's INCA.
             Case{"INIT moves the RAM under the code", {0, 0, 0, 0, 0, 0x4C}, {0x86, 0x81, 0xB7, 0x10, 0x3D, 0x01}, 0x82,
                  0x00},
         }) {
        SCOPED_TRACE(c.name);
        Chip chip;
        chip.load(0x0000, c.ram);
        chip.code(c.code);
        uint64_t start = chip.cpu().cycles;
        EXPECT_EQ(runUntil(chip.board, start + 8), RunStop::Limit);
        EXPECT_EQ(chip.cpu().cycles, start + 8);
        EXPECT_EQ(chip.cpu().pc, 0x8006 + (c.code.size() - 6));
        EXPECT_EQ(chip.cpu().a, c.a);
        EXPECT_EQ(chip.cpu().b, c.b);
    }
}

TEST(Cpu, RunningAcrossAPageEndKeepsEveryLengthAndCycle) {
    // LDX #$1111, INCA, LDAB #5, LDY #$2222, ADDB #3, INY, INX: 15 bytes, 20 E
    // cycles; placed so that each of its bytes in turn is the last of a page.
    const std::initializer_list<uint8_t> code = {0xCE, 0x11, 0x11, 0x4C, 0xC6, 0x05, 0x18, 0xCE,
                                                 0x22, 0x22, 0xCB, 0x03, 0x18, 0x08, 0x08};
    for (uint16_t at = 0x80F0; at <= 0x8100; ++at) {
        SCOPED_TRACE(at);
        Chip chip;
        chip.cpu().pc = at;
        chip.code(code);
        uint64_t start = chip.cpu().cycles;
        EXPECT_EQ(runUntil(chip.board, start + 20), RunStop::Limit);
        EXPECT_EQ(chip.cpu().cycles, start + 20);
        EXPECT_EQ(chip.cpu().pc, at + 15);
        EXPECT_EQ(chip.cpu().a << 8 | chip.cpu().b, 0x0108);
        EXPECT_EQ(chip.cpu().x, 0x1112);
        EXPECT_EQ(chip.cpu().y, 0x2223);
    }
}

TEST(Cpu, RunUntilStopsBeforeAnUndefinedOpcodeAndAfterAVector) {
    Chip chip;
    chip.load(0xBFF8, {0x90, 0x00});  // illegal opcode
    chip.load(0xBFF6, {0x91, 0x00});  // SWI
    chip.code({0x01, 0x41});          // NOP, then an undefined opcode
    uint64_t start = chip.cpu().cycles;
    EXPECT_EQ(runUntil(chip.board, start + 1000, stopAtTrap | stopAtVector), RunStop::Trap);
    EXPECT_EQ(chip.cpu().pc, 0x8001);
    EXPECT_EQ(chip.cpu().cycles, start + 2) << "nothing of it has run";
    EXPECT_EQ(chip.cpu().sp, 0x03FF);
    EXPECT_EQ(runUntil(chip.board, start + 1000, stopAtVector), RunStop::Vector) << "without the stop it traps";
    EXPECT_EQ(chip.board.lastVectorTaken, 0xF8);
    EXPECT_EQ(chip.cpu().pc, 0x9000);
    chip.load(0x9000, {0x3F});  // SWI
    EXPECT_EQ(runUntil(chip.board, start + 1000, stopAtVector), RunStop::Vector);
    EXPECT_EQ(chip.board.lastVectorTaken, 0xF6);
    EXPECT_EQ(chip.cpu().pc, 0x9100);
    EXPECT_EQ(runUntil(chip.board, start + 1000), RunStop::Limit);
    EXPECT_GE(chip.cpu().cycles, start + 1000);
}
