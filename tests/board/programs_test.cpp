// The board-side programs on the emulator, byte for byte against the PC's
// dialogues: boot and every monitor command, trace, breakpoints, traps,
// uninitialised interrupts, the end of a program, EEPROM and CONFIG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "board_fixture.h"

using namespace boardtest;

namespace {

std::vector<uint8_t> programBytes(const std::string& name) { return readCodeFileBytes(buildFile(name)).bytes; }

struct MonitorTest : ::testing::Test {
    Pc pc;
    std::vector<uint8_t> urlader = programBytes("URLADER.TCD");
    void SetUp() override {
        ASSERT_EQ(urlader.size(), 256u);
        ASSERT_EQ(pc.boot(urlader), 0) << "Ready after the boot";
    }
    void load(uint16_t address, const std::vector<uint8_t>& bytes) { pc.writeMemory(address, bytes); }
    // The frame as the PC reads it.
    struct Registers {
        uint16_t sp, x, y, pc;
        uint8_t ccr, a, b;
    };
    Registers registers() {
        std::vector<uint8_t> f = pc.exchange();
        return {static_cast<uint16_t>(((f[0] << 8 | f[1]) + 8) & 0xFFFF), static_cast<uint16_t>(f[5] << 8 | f[6]),
                static_cast<uint16_t>(f[7] << 8 | f[8]),   static_cast<uint16_t>(f[9] << 8 | f[10]),
                f[2], f[4], f[3]};
    }
    void setPc(uint16_t address) {
        std::vector<uint8_t> frame = pc.exchange();
        frame[9] = static_cast<uint8_t>(address >> 8);
        frame[10] = static_cast<uint8_t>(address);
        pc.exchange(&frame);
    }
    // The bytes of one event answered as the PC's event step does; returns the
    // characters the program wrote.
    std::string serveUntilStop(int& event) {
        std::string text;
        for (;;) {
            int byte = pc.receive();
            if (byte < 0 || byte == 0 || byte == 3 || byte == 4 || byte == 5) {
                event = byte;
                return text;
            }
            if (byte == 1 || byte == 2) {
                pc.send(0);
                continue;
            }
            pc.send(static_cast<uint8_t>(byte));
            text += static_cast<char>(byte);
        }
    }
};

}  // namespace

TEST(BoardPrograms, CodeFilesAreBuiltAndTheBootBlockFits) {
    CodeFileBytes urlader = readCodeFileBytes(buildFile("URLADER.TCD"));
    EXPECT_EQ(urlader.start, 0x0000);
    EXPECT_LE(urlader.bytes.size(), 256u);
    EXPECT_LE(readCodeFileBytes(buildFile("BRENNER.TCD")).bytes.size(), 256u);
    CodeFileBytes regbrenn = readCodeFileBytes(buildFile("REGBRENN.TCD"));
    ASSERT_GE(regbrenn.bytes.size(), 2u);
    EXPECT_EQ(regbrenn.bytes[0], 0x86) << "the block begins with LDAA #value";
}

TEST(BoardPrograms, BootRomImageIsTheAssembledSource) {
    CodeFileBytes rom = readCodeFileBytes(buildFile("board/BOOTROM.TCD"));
    ASSERT_EQ(rom.start, 0xBF00);
    ASSERT_EQ(rom.bytes.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(rom.bytes[i], hc11::bootRomImage[i]) << "offset " << i << ": rebuild board/boot_rom.inc (target boot_rom_inc)";
}

TEST_F(MonitorTest, ReadyComesLateEnoughAndTheFreshFrameIsDocumented) {
    // A second boot measured: nothing at the monitor speed for 300 ms.
    resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
    pc.baud(1200);
    pc.send(0xFF);
    for (uint8_t byte : urlader) {
        pc.send(byte);
        pc.drain();
    }
    uint64_t start = pc.chip().cpu.cycles;
    pc.waitMs(40);
    pc.drain();
    pc.baud(9600);
    ASSERT_EQ(pc.receive(), 0);
    EXPECT_GE(pc.chip().cpu.cycles - start, 300u * 2000u);
    Registers r = registers();
    EXPECT_EQ(r.sp, 0x03FF);
    EXPECT_EQ(r.ccr, 0xD0);
}

TEST_F(MonitorTest, MemoryCommandsReachRamAndExternalRam) {
    load(0x8000, {0x12, 0x34, 0x56});
    load(0x0300, {0xA5});
    EXPECT_EQ(pc.readMemory(0x8000), 0x12);
    EXPECT_EQ(pc.readMemory(0x8002), 0x56);
    EXPECT_EQ(pc.readMemory(0x0300), 0xA5);
    std::vector<uint8_t> block(300);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    load(0xC000, block);
    for (std::size_t i = 0; i < block.size(); i += 37) EXPECT_EQ(pc.readMemory(static_cast<uint16_t>(0xC000 + i)), block[i]);
}

// URLADER sets every chip-select register and leaves none to its reset value
// (CSPROG would be off in bootstrap mode and stretched), and makes PA3 an
// output for OC5. External RAM it never wrote holds the power-up pattern.
TEST_F(MonitorTest, BootSetsTheChipSelectsAndPa3) {
    hc11::Board& chip = pc.chip();
    EXPECT_EQ(chip.chipSelects.csstrh, 0x00) << "no clock stretch";
    EXPECT_EQ(chip.chipSelects.csctl, 0x05) << "CSPROG: 32 KB at $8000";
    EXPECT_EQ(chip.chipSelects.csgadr, 0x00);
    EXPECT_EQ(chip.chipSelects.csgsiz, 0x07) << "the general-purpose chip select off";
    EXPECT_EQ(chip.timer.ddra, 0x08) << "PA3 an output, driven by OC5";
    EXPECT_EQ(pc.readMemory(0x9000), hc11::externalFillByte);
}

// A program that runs into TEST ($00) in the monitor's special test mode hangs
// the board until reset: no event, nothing on the line (the PC waits until
// Esc). The next boot, with its reset, finds the board working again.
TEST_F(MonitorTest, TestOpcodeHangsTheBoardUntilTheNextReset) {
    load(0x8000, {0x01, 0x00});  // NOP, TEST
    pc.startAt(0x8000);
    EXPECT_EQ(pc.receive(2000), -1) << "silent";
    EXPECT_TRUE(pc.chip().cpu.testing);
    EXPECT_EQ(pc.chip().testAddress, 0x8001);
    EXPECT_EQ(pc.boot(urlader), 0) << "Ready after the reset and boot";
}

TEST_F(MonitorTest, RegisterWriteMovesTheFrameAndReadsBackUnchanged) {
    // sp 0380, ccr C1, B 34, A 12, X 1111, Y 2222, PC 8000 (line carries sp - 8)
    std::vector<uint8_t> frame = {0x03, 0x78, 0xC1, 0x34, 0x12, 0x11, 0x11, 0x22, 0x22, 0x80, 0x00};
    pc.exchange(&frame);
    EXPECT_EQ(pc.exchange(), frame);
    EXPECT_EQ(pc.exchange(), frame) << "a read changes nothing";
}

TEST_F(MonitorTest, ProgramPrintsThroughEventsAndEndsWithReady) {
    // LDAA #'H' ; JSR OUT ; LDAA #'I' ; JSR OUT ; =eop ; OUT: send, wait for the echo
    load(0x8000, {0x86, 'H', 0xBD, 0x80, 0x0B, 0x86, 'I', 0xBD, 0x80, 0x0B, 0x4E,
                  0x7D, 0x10, 0x2E, 0x2A, 0xFB, 0xB7, 0x10, 0x2F,     // OUT: TST SCSR, BPL, STAA SCDR
                  0xB6, 0x10, 0x2E, 0x85, 0x20, 0x27, 0xF9, 0xB6, 0x10, 0x2F, 0x39});
    pc.startAt(0x8000);
    int event = -1;
    EXPECT_EQ(serveUntilStop(event), "HI");
    ASSERT_EQ(event, 4);
    pc.receive();  // the extra byte
    Registers r = registers();
    EXPECT_EQ(r.pc, 0x800A) << "the trap reports the opcode's address";
    EXPECT_EQ(r.sp, 0x03FF);
    EXPECT_EQ(pc.readMemory(r.pc), 0x4E);
    // endProgram: PC 0, Go; the monitor starts afresh and says Ready.
    std::vector<uint8_t> frame = pc.exchange();
    frame[9] = frame[10] = 0;
    pc.exchange(&frame);
    pc.send(4);
    EXPECT_EQ(pc.receive(), 0);
    EXPECT_EQ(registers().sp, 0x03FF);
}

TEST_F(MonitorTest, TraceStepRunsExactlyOneInstruction) {
    // LDAA #1, IDIV (41 cycles), NOP, INCA, LDX $8000 (ext), BRA back
    load(0x8000, {0x86, 0x01, 0x02, 0x01, 0x4C, 0xFE, 0x80, 0x00, 0x20, 0xF6});
    setPc(0x8000);
    const uint16_t expected[] = {0x8002, 0x8003, 0x8004, 0x8005, 0x8008, 0x8000, 0x8002};
    for (uint16_t next : expected) {
        pc.send(5);
        ASSERT_EQ(pc.receive(), 3);
        pc.receive();
        EXPECT_EQ(registers().pc, next);
    }
    // Go after tracing runs freely: the loop never stops.
    pc.send(4);
    EXPECT_EQ(pc.receive(50), -1);
}

TEST_F(MonitorTest, TraceIntoATrapReportsTheTrap) {
    load(0x8000, {0x01, 0x4E});  // NOP, =eop
    setPc(0x8000);
    pc.send(5);
    ASSERT_EQ(pc.receive(), 3);
    pc.receive();
    EXPECT_EQ(registers().pc, 0x8001);
    pc.send(5);
    ASSERT_EQ(pc.receive(), 4) << "the trap, not a trace stop inside the monitor";
    pc.receive();
    EXPECT_EQ(registers().pc, 0x8001);
}

TEST_F(MonitorTest, BreakpointStopsWithPcOnItAndContinues) {
    // LDAA #$12 ; =bkpt #7 ; LDAA #$34 ; =eop
    load(0x8000, {0x86, 0x12, 0x4B, 0x07, 0x86, 0x34, 0x4E});
    pc.startAt(0x8000);
    ASSERT_EQ(pc.receive(), 4);
    pc.receive();
    Registers r = registers();
    EXPECT_EQ(r.pc, 0x8002);
    EXPECT_EQ(r.a, 0x12);
    EXPECT_EQ(pc.readMemory(0x8002), 0x4B);
    pc.startAt(0x8004);  // K: behind the breakpoint
    ASSERT_EQ(pc.receive(), 4);
    pc.receive();
    r = registers();
    EXPECT_EQ(r.pc, 0x8006);
    EXPECT_EQ(r.a, 0x34);
}

TEST_F(MonitorTest, IllegalOpcodesOnEveryPageReportThePrefixAddress) {
    const std::vector<std::vector<uint8_t>> codes = {{0x41}, {0x18, 0x41}, {0x1A, 0x41}, {0xCD, 0x41}};
    for (const auto& code : codes) {
        load(0x8100, code);
        pc.startAt(0x8100);
        ASSERT_EQ(pc.receive(), 4);
        pc.receive();
        EXPECT_EQ(registers().pc, 0x8100);
    }
}

TEST_F(MonitorTest, UninitialisedInterruptReportsAndWaitsForCommands) {
    // TMSK2 = TOI, CLI, BRA *: the timer overflow has no handler.
    load(0x8000, {0x86, 0x80, 0xB7, 0x10, 0x24, 0x0E, 0x20, 0xFE});
    pc.startAt(0x8000);
    ASSERT_EQ(pc.receive(), 5);
    int count = 0;
    while (pc.receive() != 0) ASSERT_LT(++count, 16);
    Registers r = registers();
    EXPECT_EQ(r.pc, 0x8006) << "the interrupted program's frame";
    EXPECT_EQ(pc.readMemory(0x8000), 0x86);
}

TEST_F(MonitorTest, SoftwareInterruptWithoutHandlerIsReported) {
    load(0x8000, {0x3F});
    pc.startAt(0x8000);
    ASSERT_EQ(pc.receive(), 5);
    while (pc.receive() > 0) {
    }
    EXPECT_EQ(registers().pc, 0x8001);
}

// The boot ROM leaves HPRIO alone, as the chip's own does: the loader runs on
// in special test mode with the boot ROM on, as the monitor left the chip.
TEST_F(MonitorTest, EndMonitorReturnsToTheBootstrapLoader) {
    pc.send(3);
    pc.waitMs(5);
    EXPECT_EQ(pc.chip().hprio, 0xE5) << "special test mode, boot ROM on: HPRIO untouched";
    EXPECT_EQ(pc.chip().cpu.pc & 0xFF00, 0xBF00) << "in the loader";
    // A second boot without a reset: the loader must be listening again.
    pc.baud(1200);
    pc.waitMs(18);
    pc.send(0xFF);
    for (uint8_t byte : urlader) {
        pc.send(byte);
        pc.drain();
    }
    pc.waitMs(36);
    pc.drain();
    pc.baud(9600);
    EXPECT_EQ(pc.receive(), 0);
    EXPECT_EQ(pc.readMemory(0x00C4), urlader[0xC4]);
}

TEST_F(MonitorTest, TerminalRoutinesAnswerKeysAndCursor) {
    // The HELLO example, assembled with TAVOIO.TTX.
    CodeFileBytes hello = readCodeFileBytes(buildFile("examples/HELLO.TCD"));
    ASSERT_FALSE(hello.bytes.empty());
    load(hello.start, hello.bytes);
    pc.startAt(hello.start);
    int event = -1;
    EXPECT_EQ(serveUntilStop(event), "Hallo, hier ist das TAVO-System!\r\n");
    EXPECT_EQ(event, 4);
}

namespace {

// The EEPROM dialogue up to the read-back; returns the bytes read back.
std::vector<uint8_t> burnEeprom(Pc& pc, const std::vector<uint8_t>& image, uint32_t delayMs = 18, bool reset = true) {
    std::vector<uint8_t> brenner = programBytes("BRENNER.TCD");
    if (reset) resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
    pc.baud(1200);
    pc.waitMs(delayMs);
    pc.send(0xFF);
    for (std::size_t i = 0; i < 256; ++i) pc.send(i < brenner.size() ? brenner[i] : 0);
    pc.waitMs(2 * delayMs);
    int last = -1;
    while (pc.available()) last = pc.receive();
    EXPECT_EQ(last, 256 <= brenner.size() ? brenner[255] : 0) << "the last echo";
    EXPECT_GE(pc.receive(), 0) << "BRENNER's first byte";
    pc.send(8);
    pc.waitMs(4 * delayMs);
    EXPECT_TRUE(pc.available());
    EXPECT_EQ(pc.receive(), 0xC3);
    for (uint8_t byte : image) {
        pc.send(byte);
        if (byte != 0xFF) pc.waitMs(delayMs);
    }
    std::vector<uint8_t> back;
    for (int i = 0; i < 512; ++i) back.push_back(static_cast<uint8_t>(pc.receive(6000)));
    return back;
}

}  // namespace

TEST(BoardPrograms, EepromBurnReadBackAndSingleChipStart) {
    CodeFileBytes program = readCodeFileBytes(buildFile("examples/EEPROG.TCD"));
    ASSERT_EQ(program.start, 0xFE00);
    ASSERT_EQ(program.bytes.size(), 512u);
    Pc pc;
    // Some cells programmed before: the bulk erase must clear them.
    for (int i = 0; i < 512; ++i) pc.chip().eeprom.cells[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    EXPECT_EQ(burnEeprom(pc, program.bytes), program.bytes);
    pc.send(0x00);  // do not start
    pc.waitMs(20);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(pc.chip().eeprom.cells[static_cast<std::size_t>(i)], program.bytes[static_cast<std::size_t>(i)]);
    // Reset into single-chip mode: the burnt program greets at 9600 baud.
    resetVirtualBoard(*pc.board, BoardResetMode::SingleChip);
    pc.baud(9600);
    pc.drain();
    std::string text;
    for (int i = 0; i < 21; ++i) text += static_cast<char>(pc.receive());
    EXPECT_EQ(text, "TAVO aus dem EEPROM\r\n");
}

TEST(BoardPrograms, EepromStartAfterBurnRunsTheProgram) {
    CodeFileBytes program = readCodeFileBytes(buildFile("examples/EEPROG.TCD"));
    Pc pc;
    ASSERT_EQ(burnEeprom(pc, program.bytes, 5), program.bytes) << "a short DELAY: bytes come during pulses";
    pc.send(0xFF);
    pc.baud(9600);
    std::string text;
    for (int i = 0; i < 60; ++i) text += static_cast<char>(pc.receive(1500));
    EXPECT_NE(text.find("TAVO aus dem EEPROM\r\n"), std::string::npos) << text;
}

TEST(BoardPrograms, ConfigProgrammedTakesEffectAfterResetAndIsKept) {
    // A name of this run's own: the temporary directory is shared with other runs of the tests.
    std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("tavo_board_config_test_" + std::to_string(getpid()) + ".eep");
    std::filesystem::remove(state);
    std::vector<uint8_t> block = programBytes("REGBRENN.TCD");
    ASSERT_GE(block.size(), 2u) << "REGBRENN.TCD missing from the build directory";
    block[1] = 0x0F;  // EEPROM at $0E00
    {
        Pc pc(state.string());
        resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
        pc.baud(1200);
        pc.send(0xFF);
        for (uint8_t byte : block) pc.send(byte);
        pc.waitMs(600);
        EXPECT_EQ(pc.chip().eeprom.configCell, 0x0F);
        EXPECT_EQ(pc.chip().config, 0xFF) << "the working register changes only at reset";
        resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
        EXPECT_EQ(hc11::peekByte(pc.chip(), 0x103F), 0x0F);
        EXPECT_TRUE(pc.chip().eepromOn);
        EXPECT_EQ(pc.chip().eepromBase, 0x0E00);
    }
    Pc again(state.string());
    EXPECT_EQ(hc11::peekByte(again.chip(), 0x103F), 0x0F) << "kept in the state file";
    std::filesystem::remove(state);
}

// After EndMonitor the chip stays in special test mode (HPRIO $E5): the loader
// there still takes BRENNER, which burns and verifies as after a reset.
TEST(BoardPrograms, EepromBurnFromTheStateEndMonitorLeaves) {
    CodeFileBytes program = readCodeFileBytes(buildFile("examples/EEPROG.TCD"));
    Pc pc;
    ASSERT_EQ(pc.boot(programBytes("URLADER.TCD")), 0);
    pc.send(3);  // EndMonitor
    pc.waitMs(5);
    ASSERT_EQ(pc.chip().hprio, 0xE5);
    EXPECT_EQ(burnEeprom(pc, program.bytes, 18, false), program.bytes);
}

// The boot ROM sends a break at every reset and at every return of the
// monitor through the reset vector, until the PC's first start bit: the PC
// receives one $00 (a framing error), whatever its speed, and nothing more,
// and the loader then takes the block as ever.
TEST(BoardPrograms, BootRomBreakReachesThePcAsOneZeroUntilThePcSends) {
    std::vector<uint8_t> urlader = readCodeFileBytes(buildFile("URLADER.TCD")).bytes;
    ASSERT_EQ(urlader.size(), 256u);
    Pc pc;
    for (uint32_t speed : {9600u, 1200u}) {
        SCOPED_TRACE(speed);
        resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
        pc.baud(speed);
        pc.drain();
        pc.waitMs(40);
        EXPECT_EQ(pc.receive(0), 0x00);
        pc.baud(speed == 9600 ? 1200 : 9600);  // the PC changes its speed meanwhile
        pc.waitMs(200);
        EXPECT_FALSE(pc.available()) << pc.receive(0);
        EXPECT_EQ(hc11::lineLevel(pc.chip().sci.txWire, static_cast<int64_t>(pc.chip().cpu.cycles) * hc11::subCycles), 0);
    }
    EXPECT_EQ(pc.boot(urlader), 0) << "the monitor's Ready after the boot";
    // Q: the monitor returns through the reset vector, with the break.
    pc.send(3);
    pc.waitMs(20);
    EXPECT_EQ(pc.receive(0), 0x00);
    pc.waitMs(100);
    EXPECT_FALSE(pc.available());
}

namespace {
std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// Two tavo in one folder share VBOARD.EEP: each board writes back only what
// it changed itself, so a burn on one and a CONFIG change on the other both
// stay, in either order, and each board finds the other's at its next reset.
TEST(BoardPrograms, TwoBoardsOnOneStateFileKeepEachOthersChanges) {
    std::filesystem::path state = std::filesystem::temp_directory_path() / ("tavo_shared_state_" + std::to_string(getpid()));
    for (bool burnSavedFirst : {true, false}) {
        SCOPED_TRACE(burnSavedFirst);
        std::filesystem::remove(state);
        Pc burner(state.string()), configurer(state.string());
        hc11::pokeByte(burner.chip(), 0xFE10, 0x5A);  // as BRENNER's pulses leave it
        configurer.chip().eeprom.configCell = 0x0F;
        configurer.chip().eeprom.nonVolatileChanged = true;
        VirtualBoard& first = burnSavedFirst ? *burner.board : *configurer.board;
        VirtualBoard& second = burnSavedFirst ? *configurer.board : *burner.board;
        int error = 0;
        ASSERT_TRUE(keepBoardState(first, error));
        ASSERT_TRUE(keepBoardState(second, error));
        std::string kept = readFileBytes(state);
        ASSERT_EQ(kept.size(), 513u);
        EXPECT_EQ(static_cast<uint8_t>(kept[0x10]), 0x5A) << "the burn";
        EXPECT_EQ(static_cast<uint8_t>(kept[512]), 0x0F) << "the CONFIG cell";
        // A later save of either board does not take the other's change back.
        hc11::pokeByte(burner.chip(), 0xFE11, 0xA5);
        ASSERT_TRUE(keepBoardState(*burner.board, error));
        EXPECT_EQ(static_cast<uint8_t>(readFileBytes(state)[512]), 0x0F);
        resetVirtualBoard(*burner.board, BoardResetMode::Bootstrap);
        EXPECT_EQ(burner.chip().eeprom.configCell, 0x0F) << "the other's CONFIG at the next reset";
        resetVirtualBoard(*configurer.board, BoardResetMode::Bootstrap);
        EXPECT_EQ(configurer.chip().eeprom.cells[0x11], 0xA5);
    }
    std::filesystem::remove(state);
}
