// The board-side programs beyond the dialogues of programs_test.cpp: an unset
// interrupt entering any pseudo-vector slot with the program's registers leaves
// the chip and the stopped frame intact, a restart after the end of a program is
// quick, unknown command bytes are ignored; BRENNER at slow crystals, with a
// short DELAY and its start of the burnt program; REGBRENN leaves the EEPROM
// alone; and the example programs with the terminal routines, run by the PC
// side's eXec command in host mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "link/bootstrap.h"
#include "link/line.h"
#include "monitor/monitor.h"
#include "tests/support/test_session.h"

using namespace boardtest;

namespace {

struct MonitorSlots : ::testing::Test {
    Pc pc;
    std::vector<uint8_t> urlader = readCodeFileBytes(buildFile("URLADER.TCD")).bytes;
    void SetUp() override {
        ASSERT_EQ(urlader.size(), 256u);
        ASSERT_EQ(pc.boot(urlader), 0) << "Ready after the boot";
    }
    // sp as the program sees it, then ccr, a, b, x, y, pc.
    struct Registers {
        uint16_t sp;
        uint8_t ccr, a, b;
        uint16_t x, y, pc;
        bool operator==(const Registers&) const = default;
    };
    Registers registers() {
        std::vector<uint8_t> f = pc.exchange();
        return {static_cast<uint16_t>(((f[0] << 8 | f[1]) + 8) & 0xFFFF), f[2], f[4], f[3],
                static_cast<uint16_t>(f[5] << 8 | f[6]), static_cast<uint16_t>(f[7] << 8 | f[8]),
                static_cast<uint16_t>(f[9] << 8 | f[10])};
    }
    // What the CPU does when it takes an interrupt: the nine-byte frame pushed
    // (PC low first, CCR last), I set, on at the vector's target. The boot ROM's
    // vectors point at the slots, so this is the entry the slot sees.
    void interruptInto(uint16_t slot) {
        hc11::Board& chip = pc.chip();
        hc11::Cpu& cpu = chip.cpu;
        const uint8_t frame[] = {static_cast<uint8_t>(cpu.pc), static_cast<uint8_t>(cpu.pc >> 8),
                                 static_cast<uint8_t>(cpu.y),  static_cast<uint8_t>(cpu.y >> 8),
                                 static_cast<uint8_t>(cpu.x),  static_cast<uint8_t>(cpu.x >> 8),
                                 cpu.a,                        cpu.b,
                                 cpu.ccr};
        for (uint8_t byte : frame) hc11::pokeByte(chip, cpu.sp--, byte);
        cpu.ccr |= hc11::ccrI;
        cpu.pc = slot;
    }
};

TEST_F(MonitorSlots, UnsetInterruptAtEverySlotKeepsTheChipAndTheFrame) {
    // The program: BRA * at 8000, entered with registers that would do harm if
    // the monitor stored them anywhere (A = 00 is HPRIO without SMOD and RBOOT).
    pc.writeMemory(0x8000, {0x20, 0xFE});
    const Registers program = {0x03FF, 0x00, 0x00, 0xFF, 0x1234, 0x5678, 0x8000};
    std::vector<uint16_t> slots;
    for (uint16_t slot = 0x00C4; slot <= 0x00EE; slot += 3) slots.push_back(slot);  // SCI .. IRQ
    slots.push_back(0x00F4);                                                         // SWI
    for (uint16_t slot : slots) {
        SCOPED_TRACE(testing::Message() << "slot $" << std::hex << slot);
        std::vector<uint8_t> frame = {0x03, 0xF7, program.ccr, program.b, program.a, 0x12, 0x34, 0x56, 0x78, 0x80, 0x00};
        pc.exchange(&frame);
        pc.send(4);
        pc.waitMs(1);
        ASSERT_EQ(pc.chip().cpu.pc, 0x8000) << "the program runs its loop";
        interruptInto(slot);
        ASSERT_EQ(pc.receive(), 5);
        int count = 0;
        while (pc.receive() != 0) ASSERT_LT(++count, 16);
        EXPECT_EQ(registers(), program) << "the stopped frame, its CCR at $03F7 included";
        EXPECT_EQ(pc.chip().hprio, 0xE5) << "special test mode, boot ROM on";
        EXPECT_EQ(pc.chip().sci.baud, 0x30);
        EXPECT_EQ(pc.chip().chipSelects.csctl, 0x05);
        EXPECT_EQ(pc.chip().chipSelects.csstrh, 0x00);
        EXPECT_EQ(pc.chip().chipSelects.csgadr << 8 | pc.chip().chipSelects.csgsiz, 0x0007);
        EXPECT_EQ(pc.readMemory(0x8000), 0x20) << "external RAM still there";
    }
}

TEST_F(MonitorSlots, RestartAfterTheEndOfAProgramIsQuick) {
    pc.writeMemory(0x8000, {0x4E});  // =eop
    std::vector<uint8_t> frame = pc.exchange();
    frame[9] = 0x80;
    frame[10] = 0x00;
    pc.exchange(&frame);
    pc.send(4);
    ASSERT_EQ(pc.receive(), 4);
    pc.receive();
    // endProgram: PC 0, Go; the monitor starts afresh and says Ready.
    frame = pc.exchange();
    frame[9] = frame[10] = 0;
    pc.exchange(&frame);
    uint64_t start = pc.chip().cpu.cycles;
    pc.send(4);
    ASSERT_EQ(pc.receive(), 0);
    EXPECT_LT(pc.chip().cpu.cycles - start, 20u * 2000u) << "no second start delay";
    EXPECT_EQ(registers().sp, 0x03FF) << "a fresh stack";
    EXPECT_EQ(pc.readMemory(0x8000), 0x4E);
}

TEST_F(MonitorSlots, UnknownCommandBytesAreIgnored) {
    for (uint8_t byte : {0x06, 0x1E, 0x80, 0xFF}) pc.send(byte);
    pc.writeMemory(0x9000, {0x5A});
    EXPECT_EQ(pc.readMemory(0x9000), 0x5A);
    EXPECT_FALSE(pc.available());
}

// BRENNER's dialogue up to C3h with the crystal byte given; true if C3h came.
bool startBrenner(Pc& pc, uint8_t mhz, uint32_t delayMs = 18) {
    CodeFileBytes brenner = readCodeFileBytes(buildFile("BRENNER.TCD"));
    EXPECT_LE(brenner.bytes.size(), 256u);
    resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
    pc.baud(1200);
    pc.waitMs(delayMs);
    pc.send(0xFF);
    for (std::size_t i = 0; i < 256; ++i) pc.send(i < brenner.bytes.size() ? brenner.bytes[i] : 0);
    pc.waitMs(2 * delayMs);
    pc.drain();
    if (pc.receive() < 0) return false;  // BRENNER's first byte
    pc.send(mhz);
    pc.waitMs(4 * delayMs);
    return pc.available() && pc.receive() == 0xC3;
}

// What a burnt program started by BRENNER finds: normal single-chip mode
// (vectors from $FFC0, EEPROM protected again), but not the chip as after a
// reset. SMOD went to 0 long after the 64-cycle window, so INIT, TMSK2's
// prescaler and BPROT are locked as they stand; the SCI is left at 1200 baud
// with port D wire-OR, as the boot ROM set it.
void expectWhatTheBurntProgramFinds(Pc& pc) {
    hc11::Board& chip = pc.chip();
    EXPECT_EQ(chip.hprio & 0xE0, 0) << "normal single chip: RBOOT, SMOD and MDA off";
    EXPECT_EQ(chip.eeprom.bprot, 0x1F) << "the EEPROM protected again";
    EXPECT_EQ(chip.sci.baud, 0x33) << "1200 baud, as the boot ROM chose";
    EXPECT_NE(chip.plainRegisters[hc11::regSpcr] & 0x20, 0) << "DWOM as the boot ROM set it";
    uint64_t now = chip.cpu.cycles;
    hc11::writeSlow(chip, 0x103D, 0x21, now);  // INIT
    hc11::writeSlow(chip, 0x1024, 0x03, now);  // TMSK2 PR
    hc11::writeSlow(chip, 0x1035, 0x00, now);  // BPROT
    EXPECT_EQ(chip.init, 0x01) << "INIT locked";
    EXPECT_EQ(chip.timer.tmsk2 & 0x03, 0) << "the prescaler locked";
    EXPECT_EQ(chip.eeprom.bprot, 0x1F) << "BPROT locked: the program cannot program its EEPROM";
}

// BRENNER with the crystal byte of a PC set to SPEED=4000000 (the virtual board
// itself runs at 8 MHz): twice the pulse length, still a correct burn; then FFh
// starts the burnt program in normal single-chip mode, not as after a reset.
TEST(BrennerBlock, SlowCrystalBurnsWithLongerPulsesAndTheProgramStartsInNormalSingleChipMode) {
    CodeFileBytes program = readCodeFileBytes(buildFile("examples/EEPROG.TCD"));
    ASSERT_EQ(program.bytes.size(), 512u);
    Pc pc;
    ASSERT_TRUE(startBrenner(pc, 4));
    EXPECT_EQ(pc.chip().option & 0x40, 0) << "no RC clock at E = 1 MHz";
    for (uint8_t byte : program.bytes) {
        pc.send(byte);
        if (byte != 0xFF) pc.waitMs(18);
    }
    std::vector<uint8_t> back;
    for (int i = 0; i < 512; ++i) back.push_back(static_cast<uint8_t>(pc.receive(6000)));
    ASSERT_EQ(back, program.bytes);
    pc.send(0xFF);
    pc.baud(9600);
    std::string text;
    for (int i = 0; i < 60; ++i) text += static_cast<char>(pc.receive(1500));
    EXPECT_NE(text.find("TAVO aus dem EEPROM\r\n"), std::string::npos) << text;
    EXPECT_EQ(pc.chip().hprio & 0xE0, 0) << "normal single chip: RBOOT, SMOD and MDA off";
}

// A burnt BRA * shows the chip exactly as BRENNER hands it over.
TEST(BrennerBlock, TheBurntProgramFindsNormalSingleChipModeNotTheResetState) {
    std::vector<uint8_t> image(512, 0xFF);
    image[0] = 0x20;  // $FE00: BRA *
    image[1] = 0xFE;
    image[510] = 0xFE;  // reset vector $FE00
    image[511] = 0x00;
    Pc pc;
    ASSERT_TRUE(startBrenner(pc, 8));
    for (uint8_t byte : image) {
        pc.send(byte);
        if (byte != 0xFF) pc.waitMs(18);
    }
    for (int i = 0; i < 512; ++i) ASSERT_EQ(pc.receive(6000), image[static_cast<std::size_t>(i)]);
    pc.send(0xFF);
    pc.waitMs(5);
    ASSERT_EQ(pc.chip().cpu.pc, 0xFE00) << "the burnt program runs";
    expectWhatTheBurntProgramFinds(pc);
}

// BRENNER on boards with a 2, 4, 6 and 8 MHz crystal, told the crystal: the
// burn and the read-back are right at each (from 1 to 2 MHz E the cells need
// 20 ms pulses), the burnt program runs, and below 4 MHz the pump ran from the
// RC clock (without it nothing would be burnt).
struct BrennerAtCrystal : ::testing::TestWithParam<uint32_t> {};

TEST_P(BrennerAtCrystal, BurnsReadsBackAndStartsTheProgram) {
    const uint32_t crystal = GetParam();
    CodeFileBytes program = readCodeFileBytes(buildFile("examples/EEPROG.TCD"));
    ASSERT_EQ(program.bytes.size(), 512u);
    Pc pc("", crystal);
    const uint32_t delayMs = 18 * 8000000 / crystal;  // DELAY as the PC scales it
    ASSERT_TRUE(startBrenner(pc, static_cast<uint8_t>(crystal / 1000000), delayMs));
    EXPECT_EQ((pc.chip().option & 0x40) != 0, crystal < 4000000) << "CSEL below a 4 MHz crystal";
    for (uint8_t byte : program.bytes) {
        pc.send(byte);
        if (byte != 0xFF) pc.waitMs(delayMs);
    }
    std::vector<uint8_t> back;
    for (int i = 0; i < 512; ++i) back.push_back(static_cast<uint8_t>(pc.receive(20000)));
    ASSERT_EQ(back, program.bytes);
    pc.send(0xFF);
    pc.baud(9600);
    std::string text;
    for (int i = 0; i < 60; ++i) text += static_cast<char>(pc.receive(6000));
    EXPECT_NE(text.find("TAVO aus dem EEPROM\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Crystals, BrennerAtCrystal, ::testing::Values(2000000u, 4000000u, 6000000u, 8000000u));

// A short DELAY (4 ms: the erase and the C3h together would take 20): the C3h
// comes before the erase, the data follow at once and faster than the pulses
// can take them; all wait in the buffer. Nothing is lost and the read-back
// follows the last pulse.
TEST(BrennerBlock, ShortDelayDataWaitDuringEraseAndPulses) {
    std::vector<uint8_t> image(512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : i * 5);
    Pc pc;
    ASSERT_TRUE(startBrenner(pc, 8, 4)) << "C3h within 4 x 4 ms";
    for (uint8_t byte : image) {
        pc.send(byte);
        if (byte != 0xFF) pc.waitMs(4);
    }
    std::vector<uint8_t> back;
    for (int i = 0; i < 512; ++i) back.push_back(static_cast<uint8_t>(pc.receive(6000)));
    EXPECT_EQ(back, image);
    pc.send(0x00);
    pc.waitMs(20);
    EXPECT_FALSE(pc.available()) << "idle after 00h";
}

// A PC that sends its start byte without waiting for the read-back: the 512
// bytes are all in the buffer while the last pulses still run, and the start
// byte waits in the SCI until BRENNER asks for it after the read-back.
TEST(BrennerBlock, StartByteDuringTheLastPulsesIsKept) {
    std::vector<uint8_t> image(512, 0x01);  // every byte a pulse
    image[0] = 0x20;  // $FE00: BRA *
    image[1] = 0xFE;
    image[510] = 0xFE;  // reset vector $FE00
    image[511] = 0x00;
    Pc pc;
    ASSERT_TRUE(startBrenner(pc, 8));
    for (uint8_t byte : image) pc.send(byte);
    pc.send(0xFF);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(pc.receive(8000), image[static_cast<std::size_t>(i)]) << "byte " << i;
    pc.waitMs(5);
    EXPECT_EQ(pc.chip().cpu.pc, 0xFE00) << "the burnt program runs";
}

// Below 4 MHz the charge pump needs the internal RC clock (OPTION CSEL). The
// pulses are then timed for that slow E clock, too short for the 8 MHz virtual
// board, so only the set-up is checked here.
TEST(BrennerBlock, CrystalBelowFourMegahertzTurnsOnTheRcClock) {
    Pc pc;
    ASSERT_TRUE(startBrenner(pc, 2));
    EXPECT_NE(pc.chip().option & 0x40, 0);
}

// REGBRENN erases and programs the CONFIG cell alone: the EEPROM array keeps
// its bytes, and the block's second byte is the value it programs.
TEST(RegbrennBlock, ProgramsConfigAndLeavesTheEepromAlone) {
    std::vector<uint8_t> block = readCodeFileBytes(buildFile("REGBRENN.TCD")).bytes;
    ASSERT_GE(block.size(), 2u);
    ASSERT_EQ(block[0], 0x86) << "LDAA #value";
    block[1] = 0xF5;  // EEPROM at $FE00, COP on
    Pc pc;
    for (int i = 0; i < 512; ++i) pc.chip().eeprom.cells[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 3);
    resetVirtualBoard(*pc.board, BoardResetMode::Bootstrap);
    pc.baud(1200);
    pc.send(0xFF);
    for (uint8_t byte : block) pc.send(byte);
    pc.waitMs(600);
    EXPECT_EQ(pc.chip().eeprom.configCell, 0xF5);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(pc.chip().eeprom.cells[static_cast<std::size_t>(i)], static_cast<uint8_t>(i * 3)) << "cell " << i;
}

TEST(ExamplePrograms, TheTerminalRoutinesAreTheSameInBothPlaces) {
    std::filesystem::path source(TAVO_SOURCE_DIR);
    std::string shipped = readFileBytes(source / "board/programs/TAVOIO.TTX");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(readFileBytes(source / "examples/TAVOIO.TTX"), shipped)
        << "examples/TAVOIO.TTX is the copy a user's INCL finds in examples/";
}

// eXec with H on an example program, against the in-process virtual board.
struct ExampleRun : ::testing::Test {
    TestDirectory directory;
    Session session;

    void SetUp() override {
        initTestSession(session, directory.path);
        for (const char* name : {"URLADER.TCD", "BRENNER.TCD", "REGBRENN.TCD"}) {
            std::filesystem::path built = buildFile(name);
            // The build always makes them: one missing is a fault of the build.
            if (!std::filesystem::exists(built)) FAIL() << name << " is not built";
            std::filesystem::copy_file(built, directory.path / name);
        }
        session.settings.boardFile = (directory.path / "VBOARD.EEP").string();
        beginLinkCommand(session);
        if (!openPort(session, baudCodeMonitor)) FAIL() << "the virtual board did not open";
    }
    void TearDown() override {
        if (session.board) destroyVirtualBoard(session.board);
    }
    // Runs the example in host mode with the keys given after the H.
    std::string runHosted(const std::string& name, const std::string& keys) {
        std::filesystem::path built = buildFile("examples/" + name + ".TCD");
        if (!std::filesystem::exists(built)) return "";
        std::filesystem::copy_file(built, directory.path / (name + ".TCD"));
        session.shell.codeFileName = "C:\\" + name + ".TCD";
        session.shell.codeFileChosen = true;
        pushKeys(session.console, "h" + keys);
        runExecCommand(session);
        EXPECT_TRUE(session.console.pendingKeys.empty()) << "every key was taken";
        return screenToText(session.console.screen);
    }
};

TEST_F(ExampleRun, HelloGreetsAndEnds) {
    std::string text = runHosted("HELLO", "Q\r");
    EXPECT_NE(text.find("Hallo, hier ist das TAVO-System!"), std::string::npos) << text;
    EXPECT_NE(text.find("?Q"), std::string::npos) << text;
}

TEST_F(ExampleRun, BreakpointDemoStopsAndContinuesWithK) {
    std::string text = runHosted("HALT", "K\rQ\r");
    EXPECT_NE(text.find("=bkpt   #$01"), std::string::npos) << text;
    EXPECT_NE(text.find("A=1234  X=1111"), std::string::npos) << text;
    EXPECT_NE(text.find("?K"), std::string::npos) << text;
    EXPECT_NE(text.find("weiter nach dem Haltepunkt"), std::string::npos) << text;
    EXPECT_NE(text.find("?Q"), std::string::npos) << text;
}

TEST_F(ExampleRun, TraceDemoStopsAtEveryInstructionUntilTroff) {
    // One key per step: INCA, INCA, ASLA, TAB, ABA, =troff; then the program ends.
    std::string text = runHosted("SCHRITT", "aaaaaaQ\r");
    for (const char* line : {"=tron", "INCA", "ASLA", "TAB", "ABA", "=troff"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("A=0100"), std::string::npos) << text;
    EXPECT_NE(text.find("A=0804"), std::string::npos) << "after ABA\n" << text;
    EXPECT_NE(text.find("?Q"), std::string::npos) << text;
}

TEST_F(ExampleRun, KeysAndCursorPositions) {
    std::string text = runHosted("TASTEN", "xQQ\r");
    EXPECT_EQ(screenRowText(session.console.screen, 3).substr(9, 24), "Tasten zeigen, Q beendet") << text;
    EXPECT_EQ(screenRowText(session.console.screen, 5).substr(0, 2), "78") << "the code of x\n" << text;
    EXPECT_EQ(screenRowText(session.console.screen, 7).substr(0, 4), "Ende") << text;
}

// An extended key: 00 and its scan code, also where the scan code is a Q's
// (PgDn, 81): only the key Q ends the program.
TEST_F(ExampleRun, AnExtendedKeyShowsItsScanCodeAndEndsNothing) {
    std::string text = runHosted("TASTEN", std::string("\0QQQ\r", 5));
    EXPECT_EQ(screenRowText(session.console.screen, 5).substr(0, 5), "00 51") << text;
    EXPECT_EQ(screenRowText(session.console.screen, 7).substr(0, 4), "Ende") << text;
}

TEST_F(ExampleRun, CounterStopsAtAKey) {
    // The R waits from the start: 00, half a second, then the end; the
    // command line then takes the R (the register line) and Q.
    std::string text = runHosted("ZAEHLER", "R\rQ\r");
    EXPECT_EQ(text.rfind("00\n?R\nPC=", 0), 0u) << "one number only\n" << text;
    EXPECT_NE(text.find("?Q"), std::string::npos) << text;
}

}  // namespace
