// The chip's peripherals: the bit-level serial line, SCI flags, the output
// compare that drives XIRQ, EEPROM and CONFIG programming, the COP.
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace boardtest;
using namespace hc11;

namespace {

// The chip at a given cycle: peripherals brought up to it, as an access there would.
void runTo(Board& board, uint64_t cycle) {
    board.cpu.cycles = cycle;
    advancePeripherals(board, cycle);
}

void writeRegister(Board& board, uint8_t offset, uint8_t value) {
    writeSlow(board, static_cast<uint16_t>(0x1000 + offset), value, board.cpu.cycles);
}
uint8_t readRegister(Board& board, uint8_t offset) {
    return readSlow(board, static_cast<uint16_t>(0x1000 + offset), board.cpu.cycles);
}

// The board's SCI at a BAUD value, the PC at a rate; one byte sent and received.
struct Line {
    Board board;
    Line(uint8_t baud, uint32_t pcBaud) {
        powerUp(board, ResetMode::SpecialTest);
        writeRegister(board, regBaud, baud);
        writeRegister(board, regSccr2, 0x0C);
        setPcBaud(board, pcBaud);
    }
    // Returns SCSR after the byte, RDR in data.
    uint8_t send(uint8_t byte, uint8_t& data) {
        int64_t end = pcTransmit(board, byte, static_cast<int64_t>(board.cpu.cycles) * subCycles);
        runTo(board, static_cast<uint64_t>(end / subCycles) + 400);
        uint8_t status = readRegister(board, regScsr);
        data = readRegister(board, regScdr);
        return status;
    }
};

}  // namespace

TEST(Line, SyncCharacterAt1200ArrivesGarbledAt7812) {
    Line line(0x22, 1200);
    uint8_t data = 0;
    uint8_t status = line.send(0xFF, data);
    EXPECT_TRUE(status & scsrRdrf);
    EXPECT_NE(data, 0xFF);
    EXPECT_TRUE(data == 0xC0 || data == 0xE0) << int(data);
    Line same(0x22, 7812);
    same.send(0xFF, data);
    EXPECT_EQ(data, 0xFF);
}

TEST(Line, EqualSpeedsPassEveryByte) {
    Line line(0x30, 9600);
    for (int value = 0; value < 256; ++value) {
        uint8_t data = 0;
        uint8_t status = line.send(static_cast<uint8_t>(value), data);
        ASSERT_EQ(data, value);
        ASSERT_FALSE(status & (scsrFe | scsrOr)) << value;
    }
    // And back: the board's transmitter to the PC's receiver.
    for (int value = 0; value < 256; value += 17) {
        writeRegister(line.board, regScdr, static_cast<uint8_t>(value));
        runTo(line.board, line.board.cpu.cycles + 2500);
        ASSERT_EQ(line.board.sci.pcInbox.size(), 1u);
        EXPECT_EQ(line.board.sci.pcInbox.front(), value);
        line.board.sci.pcInbox.clear();
    }
}

TEST(Line, SlowerSenderGivesAFramingError) {
    Line line(0x30, 4800);
    uint8_t data = 0;
    uint8_t status = line.send(0x00, data);
    EXPECT_TRUE(status & scsrFe);
    EXPECT_FALSE(line.send(0xFF, data) & scsrFe) << "read of SCSR then SCDR cleared it";
}

TEST(Sci, ReceiveFlagsClearOnlyBySequenceAndOverrunKeepsTheFirst) {
    Line line(0x30, 9600);
    pcTransmit(line.board, 'A', static_cast<int64_t>(line.board.cpu.cycles) * subCycles);
    int64_t end = pcTransmit(line.board, 'B', 0);
    runTo(line.board, static_cast<uint64_t>(end / subCycles) + 400);
    EXPECT_EQ(readRegister(line.board, regScdr), 'A') << "the second byte did not replace the first";
    EXPECT_TRUE(peekByte(line.board, 0x102E) & scsrRdrf) << "SCDR alone does not clear RDRF";
    uint8_t status = readRegister(line.board, regScsr);
    EXPECT_TRUE(status & scsrOr);
    readRegister(line.board, regScdr);
    EXPECT_FALSE(peekByte(line.board, 0x102E) & (scsrRdrf | scsrOr));
    // Transmit: TDRE falls with the write, TC returns when the line is idle again.
    readRegister(line.board, regScsr);
    writeRegister(line.board, regScdr, 'x');
    writeRegister(line.board, regScdr, 'y');
    EXPECT_FALSE(peekByte(line.board, 0x102E) & scsrTdre) << "both buffers full";
    runTo(line.board, line.board.cpu.cycles + 5000);
    EXPECT_EQ(peekByte(line.board, 0x102E) & (scsrTdre | scsrTc), scsrTdre | scsrTc);
    EXPECT_EQ(line.board.sci.pcInbox.size(), 2u);
}

TEST(Timer, OutputCompareFiveDrivesXirqToTheCycle) {
    Chip chip;
    Board& board = chip.board;
    writeRegister(board, regDdra, 0x08);  // PA3 an output: OC5 drives it
    writeRegister(board, regTctl1, 0x03);
    writeRegister(board, regCforc, 0x08);
    EXPECT_FALSE(board.xirqPin) << "forced high";
    writeRegister(board, regTctl1, 0x02);
    uint64_t now = board.cpu.cycles;
    uint16_t count = timerCount(board, now);
    board.timer.toc[4] = static_cast<uint16_t>(count + 26);
    updateRequests(board);
    runTo(board, now + 25);
    EXPECT_FALSE(board.xirqPin);
    runTo(board, now + 26);
    EXPECT_TRUE(board.xirqPin) << "the pin falls in the cycle TCNT reaches TOC5";
    EXPECT_TRUE(board.timer.tflg1 & 0x08);
    // A 16-bit read of TCNT is coherent: the low byte latched at the high read.
    uint16_t before = timerCount(board, board.cpu.cycles);
    uint8_t high = readSlow(board, 0x100E, board.cpu.cycles);
    uint8_t low = readSlow(board, 0x100F, board.cpu.cycles + 300);
    EXPECT_EQ(high << 8 | low, before);
}

// PA3 is bidirectional: with DDRA bit 3 clear (as out of reset) it is an
// input, XIRQ's pull-up holds it high and OC5 does not reach it; with the bit
// set and OC5 off the pin, PORTA bit 3 drives it.
TEST(Timer, OutputCompareFiveReachesPa3OnlyAsAnOutput) {
    Chip chip;
    Board& board = chip.board;
    writeRegister(board, regTctl1, 0x02);  // OC5: clear the pin
    writeRegister(board, regCforc, 0x08);
    EXPECT_FALSE(board.xirqPin) << "an input: the pull-up wins";
    EXPECT_TRUE(readRegister(board, regPorta) & 0x08);
    writeRegister(board, regDdra, 0x08);
    EXPECT_TRUE(board.xirqPin) << "an output: OC5's low level";
    EXPECT_FALSE(readRegister(board, regPorta) & 0x08);
    writeRegister(board, regTctl1, 0x00);  // OC5 off the pin
    EXPECT_TRUE(board.xirqPin) << "PORTA bit 3, 0 out of reset";
    writeRegister(board, regPorta, 0x08);
    EXPECT_FALSE(board.xirqPin);
    writeRegister(board, regPactl, 0x04);  // I4/O5: input capture 4
    writeRegister(board, regTctl1, 0x02);
    EXPECT_FALSE(board.xirqPin) << "PA3 is IC4's: OC5 has no pin";
}

TEST(Timer, PrescalerAndOverflowFlag) {
    Chip chip;
    Board& board = chip.board;
    writeRegister(board, regTmsk2, 0x03);  // E/16, allowed in special modes
    uint64_t now = board.cpu.cycles;
    uint16_t count = timerCount(board, now);
    runTo(board, now + 160);
    EXPECT_EQ(static_cast<uint16_t>(timerCount(board, board.cpu.cycles) - count), 10);
    runTo(board, now + 16u * 65536u + 32);
    EXPECT_TRUE(board.timer.tflg2 & 0x80);
    writeRegister(board, regTflg2, 0x80);
    EXPECT_FALSE(board.timer.tflg2 & 0x80) << "cleared by writing 1";
}

// TCNT read as a program reads it: high byte, then the latched low byte.
uint16_t readTcnt(Board& board) {
    uint8_t high = readRegister(board, regTcnt);
    return static_cast<uint16_t>(high << 8 | readRegister(board, regTcnt + 1));
}

// The count goes on from its value at the new rate, whether the prescaler is
// chosen a few cycles after power-up (count x rate is then more than the
// cycles gone by) or long after; the overflow flag comes when it wraps.
TEST(Timer, EveryPrescaleCountsOnFromTheValueEarlyAndLate) {
    struct Case {
        uint8_t pr;
        uint32_t rate;
        uint64_t writeAt;
    };
    const Case cases[] = {{0, 1, 3}, {1, 4, 3}, {2, 8, 3}, {3, 16, 3},
                          {0, 1, 1000000}, {1, 4, 1000000}, {2, 8, 1000000}, {3, 16, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " at cycle " + std::to_string(c.writeAt));
        Chip chip;  // special test mode: PR may be written at any time
        Board& board = chip.board;
        runTo(board, c.writeAt);
        uint16_t before = readTcnt(board);
        EXPECT_EQ(before, static_cast<uint16_t>(c.writeAt - board.resetCycle));
        writeRegister(board, regTmsk2, c.pr);
        writeRegister(board, regTflg2, 0x80);  // overflows before the write
        uint64_t at = board.cpu.cycles;
        runTo(board, at + 100 * c.rate - 1);
        EXPECT_EQ(readTcnt(board), static_cast<uint16_t>(before + 99));
        runTo(board, at + 100 * c.rate);
        EXPECT_EQ(readTcnt(board), static_cast<uint16_t>(before + 100));
        uint64_t wrap = at + (65536u - before) * uint64_t{c.rate};
        runTo(board, wrap - 1);
        EXPECT_FALSE(board.timer.tflg2 & 0x80);
        EXPECT_EQ(readTcnt(board), 0xFFFF);
        runTo(board, wrap);
        EXPECT_TRUE(board.timer.tflg2 & 0x80) << "TOF as TCNT wraps";
        EXPECT_EQ(readTcnt(board), 0);
    }
}

namespace {

struct Eeprom {
    Board board;
    explicit Eeprom(uint32_t crystalHz = hc11::crystalHz) {
        board.crystalHz = crystalHz;
        powerUp(board, ResetMode::Bootstrap);
        writeRegister(board, regBprot, 0x00);
    }
    void at(uint64_t cycles) { runTo(board, board.cpu.cycles + cycles); }
    // Program one byte with a pulse of pulseCycles.
    void program(uint16_t address, uint8_t value, uint64_t pulseCycles) {
        writeRegister(board, regPprog, pprogEelat);
        writeSlow(board, address, value, board.cpu.cycles);
        writeRegister(board, regPprog, pprogEelat | pprogEpgm);
        at(pulseCycles);
        writeRegister(board, regPprog, 0);
    }
};

}  // namespace

TEST(EepromProgramming, TenMillisecondsProgramNineDoNothing) {
    Eeprom chip;
    chip.program(0xFE10, 0x55, 18000);  // 9 ms at E = 2 MHz
    EXPECT_EQ(peekByte(chip.board, 0xFE10), 0xFF);
    chip.program(0xFE10, 0x55, 20000);
    EXPECT_EQ(peekByte(chip.board, 0xFE10), 0x55);
    chip.program(0xFE10, 0xF0, 20000);
    EXPECT_EQ(peekByte(chip.board, 0xFE10), 0x50) << "programming only clears bits";
    EXPECT_TRUE(chip.board.eeprom.nonVolatileChanged);
}

// Below E = 1 MHz (a crystal under 4 MHz) the charge pump has no clock but the
// internal RC oscillator, switched on by OPTION's CSEL and running 10 ms after;
// a pulse without it programs nothing. With it a pulse takes 10 ms.
TEST(EepromProgramming, BelowOneMegahertzOnlyTheRcClockDrivesThePump) {
    Eeprom slow(2000000);                  // E = 500 kHz: 10 ms are 5000 cycles
    slow.program(0xFE10, 0x55, 6000);
    EXPECT_EQ(peekByte(slow.board, 0xFE10), 0xFF) << "no CSEL: no pump";
    writeRegister(slow.board, regOption, 0x40);
    slow.program(0xFE10, 0x55, 6000);
    EXPECT_EQ(peekByte(slow.board, 0xFE10), 0xFF) << "the RC clock still starting during the pulse";
    slow.program(0xFE10, 0x55, 6000);
    EXPECT_EQ(peekByte(slow.board, 0xFE10), 0x55) << "RC clock running";
}

// From E = 1 MHz up to 2 MHz the pump runs from E and a pulse must last
// 20 ms; from 2 MHz on, 10 ms.
TEST(EepromProgramming, BelowTwoMegahertzAPulseLastsTwentyMilliseconds) {
    struct Case {
        uint32_t crystalHz;
        uint32_t neededMs;
    };
    for (const Case& c : {Case{4000000, 20}, Case{6000000, 20}, Case{7996000, 20}, Case{8000000, 10},
                          Case{20000000, 10}}) {
        SCOPED_TRACE("crystal " + std::to_string(c.crystalHz));
        Eeprom chip(c.crystalHz);
        uint64_t millisecond = c.crystalHz / 4 / 1000;
        chip.program(0xFE10, 0x55, (c.neededMs - 1) * millisecond);
        EXPECT_EQ(peekByte(chip.board, 0xFE10), 0xFF) << c.neededMs - 1 << " ms";
        chip.program(0xFE10, 0x55, c.neededMs * millisecond);
        EXPECT_EQ(peekByte(chip.board, 0xFE10), 0x55) << c.neededMs << " ms";
    }
}

TEST(EepromProgramming, LatchAndPumpInOneWriteIsRefused) {
    Eeprom chip;
    writeRegister(chip.board, regPprog, pprogEelat | pprogEpgm);
    EXPECT_EQ(chip.board.eeprom.pprog & pprogEpgm, 0);
    writeSlow(chip.board, 0xFE20, 0x00, chip.board.cpu.cycles);
    chip.at(25000);
    writeRegister(chip.board, regPprog, 0);
    EXPECT_EQ(peekByte(chip.board, 0xFE20), 0xFF);
}

TEST(EepromProgramming, ArrayUnreadableWhileLatchedAndErases) {
    Eeprom chip;
    chip.program(0xFE00, 0x12, 20000);
    chip.program(0xFE11, 0x34, 20000);
    chip.program(0xFF00, 0x56, 20000);
    writeRegister(chip.board, regPprog, pprogEelat);
    EXPECT_EQ(readSlow(chip.board, 0xFE00, chip.board.cpu.cycles), 0xFF) << "no reads while EELAT is set";
    writeRegister(chip.board, regPprog, 0);
    EXPECT_EQ(readSlow(chip.board, 0xFE00, chip.board.cpu.cycles), 0x12);
    // Row erase of $FE10-$FE1F.
    writeRegister(chip.board, regPprog, pprogRow | pprogErase | pprogEelat);
    writeSlow(chip.board, 0xFE15, 0, chip.board.cpu.cycles);
    writeRegister(chip.board, regPprog, pprogRow | pprogErase | pprogEelat | pprogEpgm);
    chip.at(20000);
    writeRegister(chip.board, regPprog, 0);
    EXPECT_EQ(peekByte(chip.board, 0xFE11), 0xFF);
    EXPECT_EQ(peekByte(chip.board, 0xFE00), 0x12);
    // Bulk erase through an array address leaves CONFIG alone.
    chip.board.eeprom.configCell = 0x0F;
    writeRegister(chip.board, regPprog, pprogErase | pprogEelat);
    writeSlow(chip.board, 0xFE00, 0, chip.board.cpu.cycles);
    writeRegister(chip.board, regPprog, pprogErase | pprogEelat | pprogEpgm);
    chip.at(20000);
    writeRegister(chip.board, regPprog, 0);
    EXPECT_EQ(peekByte(chip.board, 0xFF00), 0xFF);
    EXPECT_EQ(chip.board.eeprom.configCell, 0x0F);
}

TEST(EepromProgramming, ProtectedBlocksAndConfigNeedTheirBitsCleared) {
    Eeprom chip;
    writeRegister(chip.board, regBprot, 0x11);  // PTCON and BPRT0
    chip.program(0xFE00, 0x00, 20000);
    EXPECT_EQ(peekByte(chip.board, 0xFE00), 0xFF);
    chip.program(0x103F, 0x0F, 20000);
    EXPECT_EQ(chip.board.eeprom.configCell, 0xFF);
    writeRegister(chip.board, regBprot, 0x00);
    chip.program(0x103F, 0x0F, 20000);
    EXPECT_EQ(chip.board.eeprom.configCell, 0x0F);
    EXPECT_EQ(peekByte(chip.board, 0x103F), 0xFF) << "CONFIG takes effect at the next reset";
    resetBoard(chip.board, ResetMode::SingleChip);
    EXPECT_EQ(peekByte(chip.board, 0x103F), 0x0F);
    EXPECT_EQ(chip.board.eepromBase, 0x0E00);
}

// The time-protected bits in the normal modes: only the first write of the
// register within 64 E cycles of reset sets them; in the special modes every
// write does. The register's other bits are written as always.
TEST(Registers, TimeProtectedBitsTakeOnlyTheFirstEarlyWriteInTheNormalModes) {
    struct Case {
        uint8_t offset, first, second;
        uint8_t afterSecondNormal;  // the second write's other bits taken, the protected ones not
        uint8_t late, afterLateNormal;  // a first write at cycle 64
    };
    const Case cases[] = {
        {regTmsk2, 0x01, 0x82, 0x81, 0x03, 0x00},   // PR1:0; TOI always
        {regOption, 0x01, 0x42, 0x41, 0x03, 0x00},  // CR1:0; CSEL always
        {regBprot, 0x10, 0x00, 0x10, 0x00, 0x1F},   // clearing a bit; setting one always
        {regInit, 0x01, 0x21, 0x01, 0x21, 0x01},    // RAM to $2000
    };
    for (const Case& c : cases) {
        for (ResetMode mode : {ResetMode::SingleChip, ResetMode::Expanded, ResetMode::Bootstrap, ResetMode::SpecialTest}) {
            bool special = mode == ResetMode::Bootstrap || mode == ResetMode::SpecialTest;
            SCOPED_TRACE("register " + std::to_string(c.offset) + (special ? " special" : " normal") + " mode");
            Board board;
            powerUp(board, mode);
            uint16_t address = static_cast<uint16_t>(0x1000 + c.offset);
            uint64_t reset = board.resetCycle;
            writeSlow(board, address, c.first, reset + 10);
            EXPECT_EQ(peekByte(board, address), c.first);
            writeSlow(board, address, c.second, reset + 20);
            EXPECT_EQ(peekByte(board, address), special ? c.second : c.afterSecondNormal) << "a second early write";
            Board late;
            powerUp(late, mode);
            writeSlow(late, address, c.late, late.resetCycle + 64);
            EXPECT_EQ(peekByte(late, address), special ? c.late : c.afterLateNormal) << "a first write at cycle 64";
        }
    }
}

TEST(Cop, ResetsWhenNotServicedAndNotWhenServiced) {
    for (bool serviced : {false, true}) {
        Board board;
        powerUp(board, ResetMode::SingleChip);
        board.eeprom.configCell = 0xFB;  // NOCOP clear: the COP watches
        // $FE00: service loop (LDAA #$55, STAA COPRST, LDAA #$AA, STAA COPRST, BRA) or BRA *
        const uint8_t loop[] = {0x86, 0x55, 0xB7, 0x10, 0x3A, 0x86, 0xAA, 0xB7, 0x10, 0x3A, 0x20, 0xF4};
        const uint8_t idle[] = {0x20, 0xFE};
        for (int i = 0; i < 12; ++i) board.eeprom.cells[static_cast<std::size_t>(i)] = serviced ? loop[i] : (i < 2 ? idle[i] : 0);
        board.eeprom.cells[0x1FE] = 0xFE;  // reset vector $FE00
        board.eeprom.cells[0x1FF] = 0x00;
        board.eeprom.cells[0x1FA] = 0xFE;  // COP failure vector $FE80
        board.eeprom.cells[0x1FB] = 0x80;
        board.eeprom.cells[0x80] = 0x20;
        board.eeprom.cells[0x81] = 0xFE;
        resetBoard(board, ResetMode::SingleChip);
        ASSERT_EQ(board.cpu.pc, 0xFE00);
        runUntil(board, board.cpu.cycles + 40000);
        if (serviced)
            EXPECT_LT(board.cpu.pc, 0xFE10);
        else
            EXPECT_EQ(board.cpu.pc, 0xFE80) << "the COP reset goes through its own vector";
    }
}

TEST(Memory, MapFollowsModeInitAndConfig) {
    Board board;
    powerUp(board, ResetMode::Expanded);
    pokeByte(board, 0x8000, 0x42);
    resetBoard(board, ResetMode::SingleChip);
    EXPECT_EQ(peekByte(board, 0x8000), 0xFF) << "no external bus in single-chip mode";
    EXPECT_EQ(peekByte(board, 0xBF00), 0xFF) << "no boot ROM outside bootstrap mode";
    resetBoard(board, ResetMode::Bootstrap);
    EXPECT_EQ(peekByte(board, 0xBFFE) << 8 | peekByte(board, 0xBFFF), 0xBF00);
    EXPECT_EQ(board.cpu.pc, 0xBF00);
    resetBoard(board, ResetMode::Expanded);
    EXPECT_EQ(peekByte(board, 0x8000), 0x42);
    // INIT moves RAM and registers (special modes: at any time).
    resetBoard(board, ResetMode::SpecialTest);
    board.ram[0] = 0x99;
    writeRegister(board, regInit, 0x21);
    EXPECT_EQ(peekByte(board, 0x2000), 0x99);
    EXPECT_EQ(peekByte(board, 0x0000), 0x42) << "CSPROG's 64 KB out of reset: the RAM seen through A0-A14";
}

// The boot ROM answers at $BF00-$BFFF only: the external RAM above it, here
// with the chip in special test mode and the boot ROM on as the monitor leaves
// it for a program, reads and writes as RAM, also through the decoded path.
TEST(Memory, ExternalRamAboveTheBootRom) {
    Board board;
    powerUp(board, ResetMode::Bootstrap);
    writeRegister(board, regHprio, 0xE5);   // special test, boot ROM on
    writeRegister(board, regCsctl, 0x05);   // CSPROG: 32 KB at $8000
    writeRegister(board, regCsstrh, 0x03);  // stretched: every access decoded
    for (uint16_t address : {0xC000, 0xD0F0, 0xFDFF}) {
        pokeByte(board, address, 0x5A);
        EXPECT_EQ(peekByte(board, address), 0x5A) << std::hex << address;
        writeSlow(board, address, 0xA5, board.cpu.cycles);
        EXPECT_EQ(readSlow(board, address, board.cpu.cycles), 0xA5) << std::hex << address;
    }
    EXPECT_EQ(peekByte(board, 0xBF00), readSlow(board, 0xBF00, board.cpu.cycles));
    EXPECT_EQ(peekByte(board, 0xBF00), 0x8E);  // the boot ROM's first instruction, LDS #
}

// The program chip select decides where the external RAM answers: nowhere
// until CSCTL enables it (bootstrap mode comes out of reset with CSPROG off),
// then in the 64, 32, 16 or 8 KB below $FFFF that its size bits give, the RAM
// seen through A0-A14; and only while the mode has the expanded bus.
TEST(Memory, ExternalRamOnlyWhereTheProgramChipSelectSaysSo) {
    Board board;
    powerUp(board, ResetMode::Bootstrap);
    EXPECT_EQ(board.chipSelects.csctl, 0x00);
    EXPECT_EQ(board.chipSelects.csstrh, 0x03);
    EXPECT_EQ(board.chipSelects.csgsiz, 0x07);
    writeRegister(board, regHprio, 0xE5);
    board.external[0x4000] = 0x11;  // $C000 (and $4000 through A0-A14)
    board.external[0x6000] = 0x22;  // $E000
    EXPECT_EQ(peekByte(board, 0xC000), 0xFF) << "MDA on, CSPROG still off: nothing answers";
    struct Case {
        uint8_t csctl;
        uint8_t at4000, atC000, atE000;
    };
    const Case cases[] = {
        {0x04, 0x11, 0x11, 0x22},  // 64 KB
        {0x05, 0xFF, 0x11, 0x22},  // 32 KB at $8000
        {0x06, 0xFF, 0x11, 0x22},  // 16 KB at $C000
        {0x07, 0xFF, 0xFF, 0x22},  // 8 KB at $E000
        {0x03, 0xFF, 0xFF, 0xFF},  // PCSEN off
    };
    for (const Case& c : cases) {
        writeRegister(board, regCsctl, c.csctl);
        EXPECT_EQ(peekByte(board, 0x4000), c.at4000) << int(c.csctl);
        EXPECT_EQ(peekByte(board, 0xC000), c.atC000) << int(c.csctl);
        EXPECT_EQ(readSlow(board, 0xE000, board.cpu.cycles), c.atE000) << int(c.csctl);
    }
    writeRegister(board, regCsctl, 0x05);
    writeRegister(board, regHprio, 0xC5);  // MDA off again: no expanded bus
    EXPECT_EQ(peekByte(board, 0xC000), 0xFF);
}

// CSSTRH's PSTH bits stretch every access CSPROG selects by 0-3 E cycles: a
// 4-cycle LDAA extended run from external RAM and reading it makes four
// accesses there. The timer counts on meanwhile.
TEST(Memory, ProgramChipSelectStretchLengthensEachExternalAccess) {
    for (uint8_t stretch = 0; stretch < 4; ++stretch) {
        Chip chip;
        writeRegister(chip.board, regCsstrh, stretch);
        chip.code({0xB6, 0x90, 0x00});  // LDAA $9000
        chip.load(0x9000, {0x77});
        uint16_t before = timerCount(chip.board, chip.cpu().cycles);
        EXPECT_EQ(chip.step(), 4 + 4 * stretch) << int(stretch);
        EXPECT_EQ(chip.cpu().a, 0x77);
        EXPECT_EQ(static_cast<uint16_t>(timerCount(chip.board, chip.cpu().cycles) - before), 4 + 4 * stretch);
    }
    // From internal RAM to a stretched register-free page: only the data access.
    Chip chip;
    writeRegister(chip.board, regCsstrh, 0x02);
    chip.cpu().pc = 0x0100;
    chip.load(0x0100, {0xB6, 0x90, 0x00});
    EXPECT_EQ(chip.step(), 4 + 2);
}

TEST(Memory, ExternalRamAboveTheBootRomReadsAndWritesAsRam) {
    hc11::Board board;
    hc11::powerUp(board, hc11::ResetMode::Bootstrap);
    hc11::writeSlow(board, 0x103C, 0xE5, board.cpu.cycles);  // HPRIO: special test, boot ROM on
    hc11::writeSlow(board, 0x105D, 0x05, board.cpu.cycles);  // CSCTL: CSPROG on, 32 KB, as the monitor sets it
    for (uint16_t address : {0xC000, 0xD0F0, 0xFDFF}) {
        hc11::pokeByte(board, address, 0x5A);
        EXPECT_EQ(hc11::peekByte(board, address), 0x5A) << std::hex << address;
        hc11::writeSlow(board, address, 0xA5, board.cpu.cycles);
        EXPECT_EQ(hc11::readSlow(board, address, board.cpu.cycles), 0xA5) << std::hex << address;
    }
    EXPECT_EQ(hc11::peekByte(board, 0xBF00), hc11::readSlow(board, 0xBF00, board.cpu.cycles));
    EXPECT_EQ(hc11::peekByte(board, 0xBF00), 0x8E);  // the boot ROM's first instruction, LDS #
}
