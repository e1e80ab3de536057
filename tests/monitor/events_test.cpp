// The event step: the running program's terminal and its stops.
#include "monitor/monitor_loop.h"
#include "tests/link/link_script_support.h"

namespace {

struct Events : ScriptedLink {
    MonitorState state;
    void SetUp() override {
        ScriptedLink::SetUp();
        beginLinkCommand(session);
        ASSERT_TRUE(openPort(session, baudCodeMonitor));
        state.commandPhase = false;
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) eventStep(session, state);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> result;
        for (int row = 1; row <= screenRows; ++row) result.push_back(screenRow(row));
        while (!result.empty() && result.back().empty()) result.pop_back();
        return result;
    }
    static RegisterFrame at(uint16_t pc) {
        return RegisterFrame{.pc = pc, .d = 0x0102, .x = 0x0304, .y = 0x0506, .sp = 0x01FF, .ccr = 0xC4};
    }
    // The trap's first part: extra byte, registers read, opcode read, registers back.
    void scriptTrap(uint16_t pc, uint8_t opcode) {
        scriptReply(script, {0x04, 0x99});
        scriptRegisterRead(script, at(pc));
        scriptReadByte(script, pc, opcode);
        scriptRegisterWrite(script, at(pc), at(pc));
    }
};

TEST_F(Events, CharactersAreEchoedAndShown) {
    for (uint8_t byte : {72, 73, 13, 10, 65, 8}) {
        scriptReply(script, {byte});
        scriptExpect(script, {byte});
    }
    steps(6);
    expectScriptDone();
    EXPECT_EQ(rows(), std::vector<std::string>{"HI"});
    EXPECT_EQ(session.console.screen.cursorColumn, 1);
    EXPECT_EQ(session.console.screen.cursorRow, 2);
}

TEST_F(Events, CursorKeysAndReady) {
    gotoColumnRow(session.console, 40, 10);
    scriptReply(script, {30});
    scriptExpect(script, {30});
    scriptReply(script, {5});
    scriptExpect(script, {5});
    scriptReply(script, {81});  // outside the screen: the cursor stays
    scriptExpect(script, {81});
    scriptReply(script, {30});
    scriptExpect(script, {30});
    scriptReply(script, {1});
    scriptExpect(script, {1});
    scriptReply(script, {1});
    scriptExpect(script, {1});
    steps(1);
    EXPECT_EQ(session.console.screen.cursorColumn, 40);
    steps(1);
    EXPECT_EQ(session.console.screen.cursorColumn, 1);
    EXPECT_EQ(session.console.screen.cursorRow, 1);

    scriptReply(script, {1});
    scriptExpect(script, {0});  // no key waiting
    scriptReply(script, {1});
    scriptExpect(script, {1});  // a key waiting
    scriptReply(script, {2});
    scriptExpect(script, {'k'});
    scriptReply(script, {2});
    scriptExpect(script, {0});  // a cursor key: 0 now ...
    scriptReply(script, {2});
    scriptExpect(script, {scan::up});  // ... its scan code at the next request
    scriptReply(script, {0});
    steps(1);
    pushKeys(session.console, "k");
    steps(2);
    ASSERT_TRUE(session.console.pendingKeys.empty());
    pushScanKey(session.console, scan::up);
    steps(3);
    EXPECT_TRUE(state.commandPhase);
    expectScriptDone();
}

TEST_F(Events, BreakpointStopsForTheCommandLine) {
    scriptTrap(0x8010, 0x4B);
    scriptRegisterRead(script, at(0x8010));
    scriptRegisterRead(script, at(0x8010));
    scriptReadByte(script, 0x8010, 0x4B);
    scriptReadByte(script, 0x8011, 0x07);
    steps(1);
    expectScriptDone();
    EXPECT_TRUE(state.commandPhase);
    EXPECT_EQ(state.continueAddress, 0x8012);
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "PC=8010  A=0102  X=0304  Y=0506  S=01FF    S1 X1 H0 I0 N0 Z1 V0 C0",
                          "8010: 4B 07         =bkpt   #$07                   K."}));
}

TEST_F(Events, TraceOnThenStepsEscAndCtrlX) {
    scriptTrap(0x8030, 0x87);
    scriptRegisterRead(script, at(0x8030));
    scriptRegisterRead(script, at(0x8030));
    scriptReadByte(script, 0x8030, 0x87);
    scriptRegisterWrite(script, at(0x8030), at(0x8031));
    // The trace stop dialogue at 8031.
    scriptRegisterRead(script, at(0x8031));
    scriptRegisterRead(script, at(0x8031));
    scriptReadByte(script, 0x8031, 0x01);
    scriptRegisterWrite(script, at(0x8031), at(0x8031));
    scriptExpect(script, {0x05});  // any key: one more step
    pushKeys(session.console, "a");
    steps(1);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[1], "8030: 87            =tron                          .");
    EXPECT_EQ(rows()[3], "8031: 01            NOP                            .");

    for (uint8_t key : {uint8_t{keyEscape}, uint8_t{ctrlX}}) {
        scriptReply(script, {0x03, 0x00});
        scriptRegisterRead(script, at(0x8032));
        scriptRegisterRead(script, at(0x8032));
        scriptReadByte(script, 0x8032, 0x01);
        scriptRegisterWrite(script, at(0x8032), at(0x8032));
        if (key == keyEscape) {
            scriptExpect(script, {0x04});
        } else {
            scriptRegisterWrite(script, at(0x8032), at(0x0000));
            scriptExpect(script, {0x04});
        }
        pushKeys(session.console, std::string(1, static_cast<char>(key)));
        steps(1);
    }
    expectScriptDone();
    EXPECT_FALSE(state.commandPhase);
}

TEST_F(Events, TroffEopIllegalAndUnsetInterrupt) {
    scriptTrap(0x8020, 0xC7);
    scriptRegisterWrite(script, at(0x8020), at(0x8021));
    scriptExpect(script, {0x04});
    steps(1);
    EXPECT_TRUE(rows().empty());

    scriptTrap(0x8050, 0x4E);
    scriptRegisterWrite(script, at(0x8050), at(0x0000));
    scriptExpect(script, {0x04});
    steps(1);
    EXPECT_TRUE(rows().empty());

    scriptTrap(0x8040, 0x41);
    scriptRegisterRead(script, at(0x8040));
    scriptReadByte(script, 0x8040, 0x41);
    scriptRegisterWrite(script, at(0x8040), at(0x0000));
    scriptExpect(script, {0x04});
    steps(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "Illegaler Opcode", "PC=8040  A=0102  X=0304  Y=0506  S=01FF    S1 X1 H0 I0 N0 Z1 V0 C0",
                          "8040: 41            ILL-P1                         A"}));
    EXPECT_FALSE(state.commandPhase);

    scriptReply(script, {0x05, 0x07, 0x30, 0x00});
    int bells = session.console.screen.bellCount;
    steps(1);
    EXPECT_TRUE(state.commandPhase);
    EXPECT_EQ(session.console.screen.bellCount, bells + 1);
    EXPECT_EQ(rows().back(), "nicht initialisierter Interrupt");
    expectScriptDone();
}

}  // namespace
