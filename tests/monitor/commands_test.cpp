// The Mon and eXec commands as a whole against a scripted board.
#include "monitor/monitor.h"
#include "tests/link/link_script_support.h"

namespace {

struct WholeCommand : ScriptedLink {
    std::vector<uint8_t> boot = countingBytes(256, 0x20);
    void SetUp() override {
        ScriptedLink::SetUp();
        writeCode("URLADER.TCD", 0x0000, boot);
        writeCode("PROG.TCD", 0x8000, {0x86, 0x41, 0x4E});
        session.shell.codeFileName = "C:\\PROG.TCD";
        session.shell.codeFileChosen = true;
    }
    // The boot ROM takes the block; the monitor's first byte comes a while later.
    void scriptBoot(uint8_t firstByte) {
        scriptWait(script, 18);
        scriptExpect(script, {0xFF});
        scriptExpectBytes(script, boot);
        scriptWait(script, 36);
        scriptWhenAsked(script);
        scriptReply(script, {firstByte});
    }
    void scriptStart() {
        scriptExpect(script, {0x01, 0x80, 0x00, 0x03, 0x86, 0x41, 0x4E});
        RegisterFrame board{.pc = 0, .d = 0, .x = 0, .y = 0, .sp = 0x03FF, .ccr = 0xD0};
        scriptRegisterRead(script, board);
        RegisterFrame started = board;
        started.pc = 0x8000;
        scriptRegisterWrite(script, board, started);
        scriptExpect(script, {0x04});
    }
};

TEST_F(WholeCommand, MonBootsAndRunsCommandLinesUntilQ) {
    scriptBoot(0x00);
    scriptRegisterRead(script, RegisterFrame{.pc = 0x8000, .sp = 0x0100});
    scriptExpect(script, {0x03});
    pushKeys(session.console, "r\rq\r");
    runMonCommand(session);
    expectScriptDone();
    EXPECT_EQ(screenRow(1), "Monitor");
    EXPECT_EQ(screenRow(2), "?r");
    EXPECT_EQ(screenRow(3), "PC=8000  A=0000  X=0000  Y=0000  S=0100    S0 X0 H0 I0 N0 Z0 V0 C0");
    EXPECT_EQ(screenRow(4), "?q");
    EXPECT_EQ(panelLine(5), "");
}

// A line that the end of input cut off before its Enter is not carried out
// (here 9000 would read and write the registers and read a byte): the monitor
// ends its dialogue as with Q.
TEST_F(WholeCommand, MonEndsAsWithQWhenTheInputEndsBeforeAnEnter) {
    scriptBoot(0x00);
    scriptRegisterRead(script, RegisterFrame{.pc = 0x8000, .sp = 0x0100});
    scriptExpect(script, {0x03});
    pushKeys(session.console, "r\r9000");
    runMonCommand(session);
    expectScriptDone();
    EXPECT_EQ(screenRow(4), "?9000");
    EXPECT_EQ(screenRow(5), "");
}

TEST_F(WholeCommand, SilentBoardLeavesTheNoAnswerMessage) {
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    scriptExpectBytes(script, boot);
    scriptWait(script, 36);
    runMonCommand(session);
    expectScriptDone();
    EXPECT_TRUE(script.starved);
    EXPECT_EQ(panelLine(5), "Keine Antwort vom TAVO-System");
}

TEST_F(WholeCommand, ExecInHostModeShowsTheProgramsCharacters) {
    scriptBoot(0x00);
    scriptStart();
    for (uint8_t byte : {'H', 'I'}) {
        scriptReply(script, {byte});
        scriptExpect(script, {byte});
    }
    scriptReply(script, {0x00});
    scriptExpect(script, {0x03});
    pushKeys(session.console, "hQ\r");
    runExecCommand(session);
    expectScriptDone();
    EXPECT_EQ(screenRow(1), "HI?Q");
}

TEST_F(WholeCommand, ExecStandaloneNotStartedAndMissingFile) {
    scriptBoot(0x00);
    scriptStart();
    pushKeys(session.console, "s");
    runExecCommand(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(3), "Programm gestartet...");

    script = LinkScript{};
    session.panel = MessagePanel{};
    scriptBoot(0x00);
    scriptExpect(script, {0x01, 0x80, 0x00, 0x03, 0x86, 0x41, 0x4E});
    scriptExpect(script, {0x03});
    pushKeys(session.console, "x");
    runExecCommand(session);
    expectScriptDone();
    for (int line = 1; line <= 6; ++line) EXPECT_EQ(panelLine(line), "");

    script = LinkScript{};
    scriptBoot(0x00);
    session.shell.codeFileName = "C:\\NONE.TCD";
    clearScreen(session.console);
    runExecCommand(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(5), "Fehler beim Einlesen von C:\\NONE.TCD");
    // The reader's own line stands inside the panel's frame, where line 5 will
    // say why, not after the activity marker across the frame.
    EXPECT_EQ(screenRow(15).rfind("\xB3 File C:\\NONE.TCD nicht vorhanden ", 0), 0u) << screenRow(15);
    EXPECT_EQ(screenRow(16).substr(0, 1), "\xB3");
    EXPECT_EQ(screenRow(14).find("nicht"), std::string::npos);
}

}  // namespace
