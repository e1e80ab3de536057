// End to end in-process against the virtual board (COM=0, unpaced; host mode,
// S and C also at a 2 and 4 MHz crystal): assemble a
// program, run it in host mode with a breakpoint, a register change, K and a
// trace, burn the EEPROM and see the burnt program run in single-chip mode,
// program CONFIG and read it back after a reset; where the burnt EEPROM is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "assembler/assembler.h"
#include "board/virtual_board.h"
#include "board/virtual_board_internal.h"
#include "link/bootstrap.h"
#include "link/line.h"
#include "link/config_register.h"
#include "link/eeprom.h"
#include "link/virtual_line.h"
#include "monitor/monitor.h"
#include "monitor/monitor_loop.h"
#include "menu/menu.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_session.h"

namespace {

const char* const hostProgram =
    "SCSR    EQU     $102E\r\n"
    "SCDR    EQU     $102F\r\n"
    "        ORG     $8000\r\n"
    "START   LDX     #TEXT\r\n"
    "LOOP    LDAA    0,X\r\n"
    "        BEQ     SHOWN\r\n"
    "        BSR     OUTCH\r\n"
    "        INX\r\n"
    "        BRA     LOOP\r\n"
    "SHOWN   LDAA    #$2D\r\n"
    "        BKPT    #$07\r\n"
    "        BSR     OUTCH\r\n"
    "        TRON\r\n"
    "        NOP\r\n"
    "        INCA\r\n"
    "        INCA\r\n"
    "        NOP\r\n"
    "        TROFF\r\n"
    "        EOP\r\n"
    "* a character to the PC, acknowledged by its echo\r\n"
    "OUTCH   LDAB    SCSR\r\n"
    "        BITB    #$80\r\n"
    "        BEQ     OUTCH\r\n"
    "        STAA    SCDR\r\n"
    "ECHO    LDAB    SCSR\r\n"
    "        BITB    #$20\r\n"
    "        BEQ     ECHO\r\n"
    "        LDAB    SCDR\r\n"
    "        RTS\r\n"
    "TEXT    FCC     'HALLO'\r\n"
    "        FCB     0\r\n";

struct EndToEnd : ::testing::Test {
    TestDirectory directory;
    Session session;
    int32_t crystalHz = 8000000;  // SPEED=, with DELAY scaled to it as the settings do

    void SetUp() override {
        initTestSession(session, directory.path);
        session.settings.crystalHz = crystalHz;
        session.settings.delayMs = static_cast<uint16_t>(18 * 8000000 / crystalHz);
        for (const char* name : {"URLADER.TCD", "BRENNER.TCD", "REGBRENN.TCD"}) {
            std::filesystem::path built = std::filesystem::path(TAVO_BUILD_DIR) / name;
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
    std::string screen() const { return screenToText(session.console.screen); }
    // A typed command line in the monitor (lines with dumps are run one by one,
    // so that keys typed ahead do not pause them).
    void monitorLine(MonitorState& state, const char* text) {
        pushKeys(session.console, std::string(text) + "\r");
        commandLineStep(session, state);
        while (!state.commandPhase && !state.quit && !linkAborted(session)) eventStep(session, state);
    }
};

// The same on boards with a 2, 4 and 8 MHz crystal: host mode, S and C.
struct EndToEndAtCrystal : EndToEnd, ::testing::WithParamInterface<int32_t> {
    EndToEndAtCrystal() { crystalHz = GetParam(); }
};

TEST_P(EndToEndAtCrystal, HostModeBreakpointRegistersTraceAndCtrlX) {
    writeFileBytes(directory.path / "HOST.TTX", hostProgram);
    session.shell.textFileName = "C:\\HOST.TTX";
    session.shell.textFileChosen = true;
    AssemblerOutcome outcome = runAssembler(session);
    ASSERT_TRUE(outcome.codeWritten) << screen() << session.panel.lines[1] << session.panel.lines[2];
    ASSERT_EQ(session.shell.codeFileName, "C:\\HOST.TCD");

    // H, then at the breakpoint: A := 41 ('A'), K; three trace steps; Ctrl-X; Q.
    pushKeys(session.console, "h");
    pushKeys(session.console, "R:A4100\rK\r");
    pushKeys(session.console, "aaa\x18");
    pushKeys(session.console, "Q\r");
    runExecCommand(session);
    std::string text = screen();
    EXPECT_EQ(session.panel.lines[4], "") << text;
    EXPECT_NE(text.find("HALLO"), std::string::npos) << text;
    EXPECT_NE(text.find("=bkpt   #$07"), std::string::npos) << text;
    EXPECT_NE(text.find("?R:A4100"), std::string::npos) << text;
    EXPECT_NE(text.find("=tron"), std::string::npos) << text;
    EXPECT_NE(text.find("NOP"), std::string::npos) << text;
    EXPECT_NE(text.find("INCA"), std::string::npos) << text;
    EXPECT_NE(text.find("\nAPC="), std::string::npos) << text;  // the program printed the changed A
    EXPECT_NE(text.find("A=4141"), std::string::npos) << text;
    EXPECT_NE(text.find("A=4341"), std::string::npos) << text;  // after the two INCA steps
    EXPECT_NE(text.find("?Q"), std::string::npos) << text;
    EXPECT_TRUE(session.console.pendingKeys.empty());
}

// ROM.TCD for $FE00: sends 'E' for ever at 9615 baud from the EEPROM, started
// by the reset vector; chosen as the code file. The EEPROM's 512 bytes.
std::string chooseRomFile(Session& session, const std::filesystem::path& directory) {
    std::vector<uint8_t> rom = {0x8E, 0x03, 0xFF, 0x86, 0x30, 0xB7, 0x10, 0x2B, 0x86, 0x08, 0xB7, 0x10, 0x2D,
                                0xB6, 0x10, 0x2E, 0x84, 0x80, 0x27, 0xF9, 0x86, 0x45, 0xB7, 0x10, 0x2F, 0x20, 0xF2};
    rom.resize(512, 0xFF);
    rom[510] = 0xFE;
    rom[511] = 0x00;
    writeFileBytes(directory / "ROM.TCD", tcdFile(0xFE00, std::string(rom.begin(), rom.end())));
    session.shell.codeFileName = "C:\\ROM.TCD";
    session.shell.codeFileChosen = true;
    return std::string(rom.begin(), rom.end());
}

TEST_P(EndToEndAtCrystal, BurntEepromRunsInSingleChipMode) {
    chooseRomFile(session, directory.path);
    pushKeys(session.console, "\rn");
    programEeprom(session);
    EXPECT_EQ(session.panel.lines[1], "") << session.panel.lines[1] << "|" << session.panel.lines[2];
    EXPECT_EQ(session.panel.lines[4], "");

    VirtualBoard& board = *session.board;
    resetVirtualBoard(board, BoardResetMode::SingleChip);
    setPcLineBaud(board, static_cast<uint32_t>(9600LL * crystalHz / 8000000));
    uint8_t byte = 0;
    for (int slice = 0; slice < 50 && !pcByteReady(board); ++slice) runUntilPcByte(board, 20000);
    ASSERT_TRUE(takePcByte(board, byte));
    EXPECT_EQ(byte, 'E');
}

TEST_F(EndToEnd, ABurntEepromThatCannotBeKeptIsReportedAndKeptLater) {
    // The disk fills up: the 513-byte state file must neither become empty
    // nor be counted as written.
    writeFileBytes(directory.path / "VBOARD.EEP", std::string(513, '\xFF'));
    std::string rom = chooseRomFile(session, directory.path);
    session.board->options.failStateWritesAfterBytes = 100;
    pushKeys(session.console, "S\rn");
    runMenuLoop(session);
    EXPECT_EQ(session.panel.lines[5], "EEPROM des virtuellen Boards nicht gespeichert: Datentr\x84ger voll");
    EXPECT_EQ(readFileBytes(directory.path / "VBOARD.EEP"), std::string(513, '\xFF'));
    // Room again: the next save writes what is still pending.
    session.board->options.failStateWritesAfterBytes = -1;
    session.panel = MessagePanel{};
    keepVirtualBoardState(session);
    EXPECT_EQ(session.panel.lines[5], "");
    EXPECT_EQ(readFileBytes(directory.path / "VBOARD.EEP"), rom + '\xFF');  // CONFIG as erased
}

// Whatever the answer to the start question, "Taste ..." on row 25 takes one
// key whole (here M, which would start the monitor, or F7, a zero and a scan code)
// and drops it; the menu then shows what eXec left in its panel, and the next
// key (Q) is a menu key again.
TEST_F(EndToEnd, ExecWaitsForOneKeyAfterEveryAnswerAndTheNextKeyIsAMenuKey) {
    writeFileBytes(directory.path / "LOOP.TCD", tcdFile(0x8000, "\x20\xFE"));  // BRA to itself
    struct Case { const char* answer; bool functionKey; const char* panelLine3; } cases[] = {
        {"s", false, "Programm gestartet..."},
        {"n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        session.quit = false;
        session.shell.codeFileName = "C:\\LOOP.TCD";
        session.shell.codeFileChosen = true;
        pushKeys(session.console, std::string("x") + c.answer);
        if (c.functionKey) pushScanKey(session.console, scan::f7);  // its scan code 65 is an "A"
        else pushKeys(session.console, "m");
        pushKeys(session.console, "q");
        runMenuLoop(session);
        EXPECT_TRUE(session.quit) << screen();
        EXPECT_TRUE(session.console.pendingKeys.empty());
        EXPECT_EQ(screen().find("Monitor"), std::string::npos) << screen();
        std::string line3 = screenRowText(session.console.screen, 13).substr(2, 76);
        EXPECT_EQ(line3, std::string(c.panelLine3) + std::string(76 - std::string(c.panelLine3).size(), ' '));
    }
}

TEST_F(EndToEnd, AReadOnlyProgramDirectoryKeepsTheBoardInTheUsersStateDirectory) {
    destroyVirtualBoard(session.board);
    session.board = nullptr;
    session.settings.boardFile.clear();  // VBOARD.EEP in the program directory
    std::string rom = chooseRomFile(session, directory.path);
    std::filesystem::path state = directory.path / "state";
    std::filesystem::create_directory(state);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    bool kept = asOrdinaryUser(directory.path, [&] {
        chmod(directory.path.c_str(), 0555);  // a system-wide install
        pushKeys(session.console, "S\rn");
        runMenuLoop(session);
        bool ok = session.panel.lines[5].empty() && readFileBytes(state / "tavo" / "VBOARD.EEP") == rom + '\xFF';
        chmod(directory.path.c_str(), 0755);
        return ok;
    });
    unsetenv("XDG_STATE_HOME");
    EXPECT_TRUE(kept);
}

TEST_P(EndToEndAtCrystal, ConfigProgrammedAndReadBackAfterReset) {
    pushKeys(session.console, "\r7F\r");
    programConfigRegister(session);
    EXPECT_EQ(session.panel.lines[1], "Configprogrammierung durchgef\x81hrt");

    // Mon boots the board anew (a reset): CONFIG $103F shows the new value.
    MonitorState state;
    beginLinkCommand(session);
    ASSERT_TRUE(bootTarget(session));
    ASSERT_EQ(receiveByte(session), 0);
    monitorLine(state, "103F");
    EXPECT_NE(screen().find("103F:  7F"), std::string::npos) << screen();
    monitorLine(state, "Q");

    // Back to the erased value, so that the EEPROM sits at $FE00 again.
    pushKeys(session.console, "\rFF\r");
    programConfigRegister(session);
    beginLinkCommand(session);
    ASSERT_TRUE(bootTarget(session));
    ASSERT_EQ(receiveByte(session), 0);
    monitorLine(state, "103F");
    EXPECT_NE(screen().find("103F:  FF"), std::string::npos) << screen();
}

TEST_F(EndToEnd, GnuProgramsLoadSegmentBySegmentThroughExecAndL) {
    if (std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils-m68hc1x not installed";
    writeFileBytes(directory.path / "p.s", " .sect .text\n_start: ldx #msg\n bra _start\n .sect .data\nmsg: .asciz \"GNU\"\n");
    writeFileBytes(directory.path / "p.ld", "ENTRY(_start)\nSECTIONS {\n .text 0x8000 : { *(.text) }\n"
                                            " .data 0x8100 : { *(.data) }\n}\n");
    std::string build = "cd '" + directory.path.string() + "' && m68hc11-as -o p.o p.s && m68hc11-ld -T p.ld -o P.ELF p.o"
                        " 2>/dev/null && m68hc11-objcopy -O srec P.ELF P.S19 && m68hc11-objcopy -O ihex P.ELF P.HEX";
    ASSERT_EQ(std::system(build.c_str()), 0);
    for (const char* name : {"P.S19", "P.HEX", "P.ELF"}) {
        SCOPED_TRACE(name);
        session.shell.codeFileName = std::string("C:\\") + name;
        session.shell.codeFileChosen = true;
        pushKeys(session.console, "n");
        runExecCommand(session);
        EXPECT_EQ(session.panel.lines[4], "") << screen();
        // The monitor shows what eXec put there, then loads the file again with L.
        MonitorState state;
        beginLinkCommand(session);
        ASSERT_TRUE(bootTarget(session));
        ASSERT_EQ(receiveByte(session), 0);
        clearScreen(session.console);
        monitorLine(state, "8000.8004");
        monitorLine(state, "8100.8103");
        EXPECT_NE(screen().find("CE 81 00 20 FB"), std::string::npos) << screen();
        EXPECT_NE(screen().find("47 4E 55 00"), std::string::npos) << screen();
        monitorLine(state, (std::string("L") + name).c_str());
        EXPECT_NE(screen().find("Startadresse = 8000  Laenge = 0005"), std::string::npos) << screen();
        EXPECT_NE(screen().find("Startadresse = 8100  Laenge = 0004"), std::string::npos) << screen();
        monitorLine(state, "Q");
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Crystals, EndToEndAtCrystal, ::testing::Values(2000000, 4000000, 8000000));

// REGBRENN, told no crystal, times its pulses by loops that take longer at a
// slower crystal; the board time the PC gives it after C covers them down to
// the virtual board's slowest crystal.
struct ConfigAtSlowCrystal : EndToEnd, ::testing::WithParamInterface<int32_t> {
    ConfigAtSlowCrystal() { crystalHz = GetParam(); }
};

TEST_P(ConfigAtSlowCrystal, ConfigIsProgrammedWithinTheTimeGiven) {
    pushKeys(session.console, "\r7F\r");
    programConfigRegister(session);
    EXPECT_EQ(session.panel.lines[1], "Configprogrammierung durchgef\x81hrt");
    EXPECT_EQ(virtualBoardChip(*session.board).eeprom.configCell, 0x7F);
}

INSTANTIATE_TEST_SUITE_P(SlowCrystals, ConfigAtSlowCrystal, ::testing::Values(1000000, 1400000));

// VCDFILE: each eXec writes a new dump of the virtual board's pins, with the
// program's characters on TxD; a file that cannot be written ends eXec with
// the reason before the board is reset.
TEST_F(EndToEnd, EachExecWritesANewPinDumpAndAnUnwritableOneStopsIt) {
    writeFileBytes(directory.path / "AB.TTX",
                   "SCSR    EQU     $102E\r\nSCDR    EQU     $102F\r\n        ORG     $8000\r\n"
                   "START   LDAA    #$41\r\n        BSR     OUTCH\r\n        LDAA    #$42\r\n"
                   "        BSR     OUTCH\r\n        EOP\r\n"
                   "OUTCH   LDAB    SCSR\r\n        BITB    #$80\r\n        BEQ     OUTCH\r\n"
                   "        STAA    SCDR\r\nECHO    LDAB    SCSR\r\n        BITB    #$20\r\n"
                   "        BEQ     ECHO\r\n        LDAB    SCDR\r\n        RTS\r\n");
    session.shell.textFileName = "C:\\AB.TTX";
    session.shell.textFileChosen = true;
    ASSERT_TRUE(runAssembler(session).codeWritten);
    std::filesystem::path vcd = directory.path / "RUN.VCD";
    session.settings.vcdFile = vcd.string();
    for (int run = 0; run < 2; ++run) {
        std::filesystem::remove(vcd);
        clearScreen(session.console);
        pushKeys(session.console, "h");
        runExecCommand(session);
        keepVirtualBoardState(session);
        ASSERT_NE(screen().find("AB"), std::string::npos) << screen();
        std::string dump = readFileBytes(vcd);
        EXPECT_NE(dump.find("$var wire 1 * PD1_TXD $end"), std::string::npos) << run;
        // 'A' and 'B' on TxD: start bit, the 0 bits and the 1 bits between.
        std::size_t txChanges = 0;
        for (std::size_t at = dump.find("\n0*"); at != std::string::npos; at = dump.find("\n0*", at + 1)) ++txChanges;
        EXPECT_GE(txChanges, 4u) << run;
    }
    session.settings.vcdFile = (directory.path / "missing" / "RUN.VCD").string();
    clearScreen(session.console);
    pushKeys(session.console, "h");
    runExecCommand(session);
    EXPECT_EQ(screen().find("AB"), std::string::npos) << screen();
    EXPECT_NE(session.panel.lines[4].find("VCD-Datei "), std::string::npos) << session.panel.lines[4];
    EXPECT_NE(session.panel.lines[4].find("nicht beschreibbar"), std::string::npos) << session.panel.lines[4];
}
