// The monitor's protocol, command lines and event step against a scripted board.
#include <functional>

#include "monitor/monitor_loop.h"
#include "tests/link/link_script_support.h"

namespace {

const RegisterFrame boardFrame{.pc = 0x1234, .d = 0xA1B2, .x = 0x1000, .y = 0x2000, .sp = 0x03FF, .ccr = 0xD0};

struct Monitor : ScriptedLink {
    MonitorState state;
    void SetUp() override {
        ScriptedLink::SetUp();
        beginLinkCommand(session);
        ASSERT_TRUE(openPort(session, baudCodeMonitor));
    }
    // The screen's rows from the top down to the last one with text.
    std::vector<std::string> rows() const {
        std::vector<std::string> result;
        for (int row = 1; row <= screenRows; ++row) result.push_back(screenRow(row));
        while (!result.empty() && result.back().empty()) result.pop_back();
        return result;
    }
    RegisterFrame withPc(uint16_t pc) const {
        RegisterFrame frame = boardFrame;
        frame.pc = pc;
        return frame;
    }
    // An address typed on the command line also becomes the program counter.
    void scriptAddressTyped(uint16_t address) {
        scriptRegisterRead(script, boardFrame);
        scriptRegisterWrite(script, boardFrame, withPc(address));
    }
};

TEST_F(Monitor, RegisterExchangeByteOrder) {
    RegisterFrame board{.pc = 0x8000, .d = 0x1234, .x = 0x1000, .y = 0, .sp = 0x00FE, .ccr = 0xD0};
    std::vector<uint8_t> onLine = frameLineBytes(board);
    EXPECT_EQ(onLine, (std::vector<uint8_t>{0x00, 0xF6, 0xD0, 0x34, 0x12, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00}));
    scriptRegisterRead(script, board);
    RegisterFrame written = board;
    written.sp = 0x0000;
    scriptExpect(script, {0x00});
    const uint8_t answers[] = {0xFF, 0xF8, 0xD0, 0x34, 0x12, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00};
    for (std::size_t i = 0; i < 11; ++i) {
        scriptReply(script, {onLine[i]});
        scriptExpect(script, {answers[i]});
    }
    scriptReadByte(script, 0x8000, 0x86);
    EXPECT_EQ(readRegisters(session), board);
    writeRegisters(session, written);
    EXPECT_EQ(readTargetByte(session, 0x8000), 0x86);
    expectScriptDone();
}

TEST_F(Monitor, CommandLines) {
    struct Case {
        const char* typed;
        std::function<void(Monitor&)> board;
        std::vector<std::string> screen;
        uint16_t currentAddress;
        bool commandPhase;
    };
    const std::string bell = "";  // the bell is heard, not seen: its line stays empty
    const Case cases[] = {
        {"G",
         [](Monitor& m) {
             m.scriptAddressTyped(0x0000);
             scriptExpect(m.script, {0x04});
         },
         {bell, "Hexwert erwartet"}, 0x0000, false},
        {"8000",
         [](Monitor& m) {
             m.scriptAddressTyped(0x8000);
             scriptReadByte(m.script, 0x8000, 0x12);
         },
         {"8000:  12"}, 0x8001, true},
        {"8000:12 ",
         [](Monitor& m) {
             m.scriptAddressTyped(0x8000);
             scriptExpect(m.script, {0x01, 0x80, 0x00, 0x01, 0x12});
             scriptExpect(m.script, {0x01, 0x80, 0x01, 0x01, 0x00});
         },
         {bell, "Hexwert erwartet"}, 0x8002, true},
        {"R:A",
         [](Monitor& m) {
             scriptRegisterRead(m.script, boardFrame);
             RegisterFrame cleared = boardFrame;
             cleared.d = 0;
             scriptRegisterWrite(m.script, boardFrame, cleared);
         },
         {bell, "Hexwert erwartet"}, 0x1234, true},
        {"R:Q1",
         [](Monitor& m) {
             scriptRegisterRead(m.script, boardFrame);
             scriptRegisterWrite(m.script, boardFrame, boardFrame);
         },
         {bell, "Register unbekannt"}, 0x1234, true},
        {"R:C2",
         [](Monitor& m) {
             scriptRegisterRead(m.script, boardFrame);
             scriptRegisterWrite(m.script, boardFrame, boardFrame);
         },
         {bell, "Fehler im Condition-Bit"}, 0x1234, true},
        {"R:X1",
         [](Monitor& m) {
             scriptRegisterRead(m.script, boardFrame);
             RegisterFrame changed = boardFrame;
             changed.x = 0x0001;
             scriptRegisterWrite(m.script, boardFrame, changed);
         },
         {}, 0x1234, true},
        {"r:a00ff x1234 c1 z0",
         [](Monitor& m) {
             scriptRegisterRead(m.script, boardFrame);
             RegisterFrame changed = boardFrame;
             changed.d = 0x00FF;
             changed.x = 0x1234;
             changed.ccr = 0xD1;
             scriptRegisterWrite(m.script, boardFrame, changed);
         },
         {}, 0x1234, true},
        {"R", [](Monitor& m) { scriptRegisterRead(m.script, boardFrame); },
         {"PC=1234  A=A1B2  X=1000  Y=2000  S=03FF    S1 X1 H0 I1 N0 Z0 V0 C0"}, 0x1234, true},
        {"L TEST.TCD", [](Monitor&) {}, {}, 0x0000, true},
        {"8000.800F X", [](Monitor& m) { m.scriptAddressTyped(0x8000); }, {}, 0x8000, true},
        {"12345",
         [](Monitor& m) {
             m.scriptAddressTyped(0x2345);
             scriptReadByte(m.script, 0x2345, 0xA5);
         },
         {"2345:  A5"}, 0x2346, true},
        {"8000 Z",
         [](Monitor& m) {
             m.scriptAddressTyped(0x8000);
             scriptReadByte(m.script, 0x8000, 0x01);
         },
         {"8000:  01"}, 0x8001, true},
        {"8000.8012",
         [](Monitor& m) {
             m.scriptAddressTyped(0x8000);
             for (int i = 0; i <= 0x12; ++i) scriptReadByte(m.script, static_cast<uint16_t>(0x8000 + i), static_cast<uint8_t>(i));
         },
         {"8000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", "8010:  10 11 12"}, 0x8013, true},
        {"Q", [](Monitor& m) { scriptExpect(m.script, {0x03}); }, {}, 0x0000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        script = LinkScript{};
        clearScreen(session.console);
        state = MonitorState{};
        c.board(*this);
        runCommandLine(session, state, c.typed);
        expectScriptDone();
        EXPECT_EQ(rows(), c.screen);
        EXPECT_EQ(state.currentAddress, c.currentAddress);
        EXPECT_EQ(state.commandPhase, c.commandPhase);
    }
}

TEST_F(Monitor, EmptyLineDumpsTheRestOfTheRowAndKResumes) {
    state.currentAddress = 0x8001;
    for (int i = 1; i <= 0xF; ++i) scriptReadByte(script, static_cast<uint16_t>(0x8000 + i), 0xEE);
    runCommandLine(session, state, "");
    EXPECT_EQ(rows(), std::vector<std::string>{"8001:  EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE"});
    EXPECT_EQ(state.currentAddress, 0x8010);

    state.continueAddress = 0x8012;
    scriptRegisterRead(script, boardFrame);
    scriptRegisterWrite(script, boardFrame, withPc(0x8012));
    scriptExpect(script, {0x04});
    runCommandLine(session, state, "K");
    EXPECT_FALSE(state.commandPhase);
    expectScriptDone();
}

TEST_F(Monitor, DumpPausesOnAKeyAndEscEndsIt) {
    // Esc as the first key ends a long dump after the current line.
    scriptAddressTyped(0x9000);
    for (int i = 0; i < 16; ++i) scriptReadByte(script, static_cast<uint16_t>(0x9000 + i), 0);
    pushKeys(session.console, "\x1b");
    runCommandLine(session, state, "9000.9FFF");
    expectScriptDone();
    EXPECT_EQ(state.currentAddress, 0x9010);

    // Another key pauses; the key after it resumes (or, if Esc, ends).
    script = LinkScript{};
    scriptAddressTyped(0x9000);
    for (int i = 0; i < 32; ++i) scriptReadByte(script, static_cast<uint16_t>(0x9000 + i), 0);
    pushKeys(session.console, " x");
    runCommandLine(session, state, "9000.901F");
    expectScriptDone();
    EXPECT_TRUE(session.console.pendingKeys.empty());

    script = LinkScript{};
    scriptAddressTyped(0x9000);
    for (int i = 0; i < 16; ++i) scriptReadByte(script, static_cast<uint16_t>(0x9000 + i), 0);
    pushKeys(session.console, " \x1b");
    runCommandLine(session, state, "9000.901F");
    expectScriptDone();
    EXPECT_EQ(state.currentAddress, 0x9010);
}

TEST_F(Monitor, ListingShowsTwentyInstructions) {
    scriptAddressTyped(0x8000);
    for (int i = 0; i < 20; ++i) scriptReadByte(script, static_cast<uint16_t>(0x8000 + i), 0x01);
    runCommandLine(session, state, "8000Z");
    expectScriptDone();
    std::vector<std::string> screen = rows();
    ASSERT_EQ(screen.size(), 20u);
    EXPECT_EQ(screen[0], "8000: 01            NOP                            .");
    EXPECT_EQ(screen[19].substr(0, 5), "8013:");
    EXPECT_EQ(state.currentAddress, 0x8014);
}

TEST_F(Monitor, LoadWithStartAndWithNewAddress) {
    writeCode("TEST.TCD", 0x8000, {0x86, 0x41, 0x4E});
    scriptExpect(script, {0x01, 0x80, 0x00, 0x03, 0x86, 0x41, 0x4E});
    scriptRegisterRead(script, boardFrame);
    scriptRegisterWrite(script, boardFrame, withPc(0x8000));
    scriptExpect(script, {0x04});
    runCommandLine(session, state, "LTEST.TCD,G");
    expectScriptDone();
    EXPECT_FALSE(state.commandPhase);
    EXPECT_EQ(rows()[0], "Startadresse = 8000  Laenge = 0003");

    script = LinkScript{};
    clearScreen(session.console);
    state = MonitorState{};
    scriptExpect(script, {0x01, 0x90, 0x00, 0x03, 0x86, 0x41, 0x4E});
    runCommandLine(session, state, "ltest.tcd,9000");
    expectScriptDone();
    EXPECT_TRUE(state.commandPhase);
    EXPECT_EQ(rows()[0], "Startadresse = 9000  Laenge = 0003");

    // The other two forms: plain, and new address with start.
    script = LinkScript{};
    clearScreen(session.console);
    scriptExpect(script, {0x01, 0x80, 0x00, 0x03, 0x86, 0x41, 0x4E});
    runCommandLine(session, state, "LTEST.TCD");
    expectScriptDone();
    EXPECT_TRUE(state.commandPhase);

    script = LinkScript{};
    clearScreen(session.console);
    scriptExpect(script, {0x01, 0xA0, 0x00, 0x03, 0x86, 0x41, 0x4E});
    scriptRegisterRead(script, boardFrame);
    scriptRegisterWrite(script, boardFrame, withPc(0xA000));
    scriptExpect(script, {0x04});
    runCommandLine(session, state, "LTEST.TCD,A000,g");
    expectScriptDone();
    EXPECT_FALSE(state.commandPhase);

    script = LinkScript{};
    clearScreen(session.console);
    state.commandPhase = true;
    runCommandLine(session, state, "LNONE.TCD,G");
    EXPECT_TRUE(script.sent.empty());
    EXPECT_TRUE(state.commandPhase);
    EXPECT_NE(screen().find("NONE.TCD nicht vorhanden"), std::string::npos);

    // An address that is there but no number loads nothing (at 0 it would
    // overwrite the monitor); a missing one counts as 0.
    for (const char* typed : {"LTEST.TCD,ZZ", "LTEST.TCD,9Z00,G", "LTEST.TCD, X"}) {
        SCOPED_TRACE(typed);
        script = LinkScript{};
        clearScreen(session.console);
        runCommandLine(session, state, typed);
        EXPECT_TRUE(script.sent.empty());
        EXPECT_EQ(rows(), (std::vector<std::string>{"", "Hexwert erwartet"}));
    }
    script = LinkScript{};
    clearScreen(session.console);
    scriptExpect(script, {0x01, 0x00, 0x00, 0x03, 0x86, 0x41, 0x4E});
    runCommandLine(session, state, "LTEST.TCD,");
    expectScriptDone();
    ASSERT_GE(rows().size(), 3u);
    EXPECT_EQ(rows()[1], "Hexwert erwartet");
    EXPECT_EQ(rows()[2], "Startadresse = 0000  Laenge = 0003");

    // An address with G starts there.
    script = LinkScript{};
    scriptAddressTyped(0x8000);
    scriptExpect(script, {0x04});
    runCommandLine(session, state, "8000G");
    expectScriptDone();
    EXPECT_FALSE(state.commandPhase);
}

}  // namespace
