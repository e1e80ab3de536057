// Debugging by name against the virtual board: the names of the symbol file
// (or an ELF's symbol table) beside the Z listing and the stop displays, the
// source line of a stop, @NAME typed for an address, the NAMES=0 switch and a
// broken symbol file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "assembler/assembler.h"
#include "board/virtual_board.h"
#include "link/bootstrap.h"
#include "link/line.h"
#include "monitor/monitor.h"
#include "monitor/monitor_loop.h"
#include "tests/support/test_session.h"

namespace {

// Addresses: START 8000, LOOP 8002, BNE 8003, JSR 8005, HALT 8008, TRON 800A,
// WEITER 800B, NOP 800E, TROFF 800F, EOP 8010, SUB 8011, BUF 8012.
const char* const program =
    "SCSR     EQU $102E\r\n"
    "CR       EQU 13\r\n"
    "         ORG $8000\r\n"
    "START    LDAA #CR\r\n"
    "LOOP     DECA\r\n"
    "         BNE LOOP\r\n"
    "         JSR SUB\r\n"
    "HALT     BKPT #$01\r\n"
    "         TRON\r\n"
    "WEITER   LDAB SCSR\r\n"
    "         NOP\r\n"
    "         TROFF\r\n"
    "         EOP\r\n"
    "SUB      RTS\r\n"
    "BUF      DB 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n";

struct Names : ::testing::Test {
    TestDirectory directory;
    Session session;

    void SetUp() override {
        initTestSession(session, directory.path);
        std::filesystem::path built = std::filesystem::path(TAVO_BUILD_DIR) / "URLADER.TCD";
        if (!std::filesystem::exists(built)) GTEST_SKIP() << "URLADER.TCD is not built";
        std::filesystem::copy_file(built, directory.path / "URLADER.TCD");
        session.settings.boardFile = (directory.path / "VBOARD.EEP").string();
        writeFileBytes(directory.path / "PROG.TTX", program);
        session.shell.textFileName = "C:\\PROG.TTX";
        session.shell.textFileChosen = true;
        ASSERT_TRUE(runAssembler(session).codeWritten);
    }
    void TearDown() override {
        if (session.board) destroyVirtualBoard(session.board);
    }
    std::string screen() const { return screenToText(session.console.screen); }
    bool shows(std::string_view text) const { return screen().find(text) != std::string::npos; }
    void boot(MonitorState& state) {
        state = MonitorState{};
        beginLinkCommand(session);
        ASSERT_TRUE(bootTarget(session));
        ASSERT_EQ(receiveByte(session), 0);
        clearScreen(session.console);
    }
    // A typed line (and keys for what follows it), up to the next command line.
    void monitorLine(MonitorState& state, const std::string& text, const std::string& keysAfter = "") {
        pushKeys(session.console, text + "\r" + keysAfter);
        commandLineStep(session, state);
        while (!state.commandPhase && !state.quit && !linkAborted(session)) eventStep(session, state);
    }
};

TEST_F(Names, ListingBreakpointTraceAndEndNameLabelTargetAndSourceLine) {
    MonitorState state;
    boot(state);
    monitorLine(state, "LPROG.TCD");
    monitorLine(state, "@START Z");
    // The lines as specified, the names from column 59 on.
    EXPECT_TRUE(shows("\n8000: 86 0D         LDAA    #$0D                   ..     START:\n")) << screen();
    EXPECT_TRUE(shows("\n8002: 4A            DECA                           J      LOOP:\n")) << screen();
    EXPECT_TRUE(shows("\n8003: 26 FD         BNE     $8002                  &.     LOOP\n")) << screen();
    EXPECT_TRUE(shows("\n8005: BD 80 11      JSR     $8011                  .Ç.    SUB\n")) << screen();
    EXPECT_TRUE(shows("\n8008: 4B 01         =bkpt   #$01                   K.     HALT:\n")) << screen();
    EXPECT_TRUE(shows("\n800B: F6 10 2E      LDAB    $102E                  ...    WEITER: SCSR\n")) << screen();
    EXPECT_TRUE(shows("\n8012: 01            NOP                            .      BUF:\n")) << screen();

    // Started at START: the breakpoint, its source line, then the prompt.
    clearScreen(session.console);
    monitorLine(state, "@START G");
    EXPECT_TRUE(shows("\n8008: 4B 01         =bkpt   #$01                   K.     HALT:\n"
                      "PROG.TTX:8: HALT     BKPT #$01\n")) << screen();
    // K: =tron, a trace step (any key), Esc runs on freely to the end.
    clearScreen(session.console);
    monitorLine(state, "K", "a\x1b");
    EXPECT_TRUE(shows("\n800A: 87            =tron                          .\nPROG.TTX:9:          TRON\n")) << screen();
    EXPECT_TRUE(shows("\n800B: F6 10 2E      LDAB    $102E                  ...    WEITER: SCSR\n"
                      "PROG.TTX:10: WEITER   LDAB SCSR\n")) << screen();
    EXPECT_TRUE(shows("\n800E: 01            NOP                            .\nPROG.TTX:11:          NOP\n")) << screen();
    EXPECT_TRUE(shows("\n8010: 4E            =eop                           N\nPROG.TTX:13:          EOP\n")) << screen();

    // The source line as the file stands now; a line beyond its end is named without text.
    writeFileBytes(directory.path / "PROG.TTX", "; shorter now\r\n");
    clearScreen(session.console);
    monitorLine(state, "@START G");
    EXPECT_TRUE(shows("K.     HALT:\nPROG.TTX:8:\n")) << screen();
}

// A program's last text without a line end, or with a CR alone: the line of
// its end starts a line of its own instead of running on after the text or
// over it.
TEST_F(Names, TheEndOfAProgramStartsOnALineOfItsOwn) {
    std::filesystem::copy_file(std::filesystem::path(TAVO_SOURCE_DIR) / "examples/TAVOIO.TTX",
                               directory.path / "TAVOIO.TTX");
    struct Case {
        const char* after;  // what the program prints after its H
        const char* eop;    // the address of its EOP
    } cases[] = {{"", "8005"}, {"         LDAA #13\r\n         JSR OUTCH\r\n", "800A"}};
    MonitorState state;
    boot(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eop);
        writeFileBytes(directory.path / "HALLO.TTX", std::string("         ORG $8000\r\n         LDAA #'H'\r\n"
                                                                 "         JSR OUTCH\r\n") +
                                                         c.after + "         EOP\r\n         INCL TAVOIO.TTX\r\n");
        session.shell.textFileName = "C:\\HALLO.TTX";
        ASSERT_TRUE(runAssembler(session).codeWritten);
        monitorLine(state, "LHALLO.TCD");
        clearScreen(session.console);
        monitorLine(state, "8000G");
        EXPECT_TRUE(shows(std::string("\nH\n") + c.eop + ": 4E            =eop                           N\nHALLO.TTX:"))
            << screen();
    }
}

TEST_F(Names, AtNameInEveryCommandThatTakesAnAddress) {
    MonitorState state;
    boot(state);
    // L's load address (the names in force are those of the program loaded
    // before): the program and its names move to $9000.
    monitorLine(state, "LPROG.TCD");
    monitorLine(state, "LPROG.TCD,@START+1000");
    EXPECT_TRUE(shows("Startadresse = 9000")) << screen();
    struct Case {
        const char* line;
        const char* shown;
        const char* absent = nullptr;
    } cases[] = {
        {"@BUF", "\n9012:  01\n"},                 // the address command shows the byte
        {"@buf+2", "\n9014:  03\n"},               // case does not matter; +hex
        {"@SUB Z", "\n9011: 39            RTS                            9      SUB:\n"},
        {"@BUF.@BUF+F", "\n9012:  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n9020:  0F 10\n"},
        {"@BUF:AA BB", ""},
        {"@BUF.@BUF+1", "\n9012:  AA BB\n"},
        {"@PORTA", "\n1000:  "},                    // the register block by its names
        {"@NIX Z", "\nName NIX unbekannt\n", "RTS"},  // nothing else: no listing, no PC change
        {"@ Z", "\nName nach @ fehlt\n", "RTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clearScreen(session.console);
        monitorLine(state, c.line);
        EXPECT_TRUE(shows(c.shown)) << screen();
        if (c.absent) {
            EXPECT_FALSE(shows(c.absent)) << screen();
        }
    }
    monitorLine(state, "R");
    EXPECT_TRUE(shows("PC=1000")) << screen();  // @PORTA set it; the unknown names did not
    // Q keeps the names for the next Mon.
    monitorLine(state, "Q");
    boot(state);
    monitorLine(state, "@LOOP");
    EXPECT_TRUE(shows("\n9002:  ")) << screen();
}

TEST_F(Names, SwitchedOffTheMonitorIsAsWithoutNames) {
    session.settings.showNames = false;
    MonitorState state;
    boot(state);
    monitorLine(state, "LPROG.TCD");
    monitorLine(state, "8002Z");
    EXPECT_TRUE(shows("\n8002: 4A            DECA                           J\n8003: 26 FD")) << screen();
    clearScreen(session.console);
    monitorLine(state, "@LOOP");  // "@" is no hex digit, as ever
    EXPECT_TRUE(shows("\nHexwert erwartet\n0000:  ")) << screen();
    Settings settings;
    readSettingsText("NAMES=0\r\n", settings);
    EXPECT_FALSE(settings.showNames);
    readSettingsText("names=1\r\n", settings);
    EXPECT_TRUE(settings.showNames);
}

TEST_F(Names, ABrokenSymbolFileGivesTheNamesThatCouldBeRead) {
    NoHang guard;
    MonitorState state;
    boot(state);
    struct Case {
        const char* name;
        std::string symbols;  // empty: the file as the case makes it
        const char* report;
        bool loopNamed;
    } cases[] = {
        {"malformed lines", "8002 LOOP\r\nrubbish\r\n80 X\r\n8002 LOOP\r\n", "Symboldatei PROG.SYM: 3 Zeilen übersprungen", true},
        {"empty", "", nullptr, false},
        {"missing", "-", nullptr, false},
        {"a FIFO", "|", nullptr, false},
        {"unreadable", "!", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path symbols = directory.path / "PROG.SYM";
        std::filesystem::remove(symbols);
        if (c.symbols == "|") {
            ASSERT_EQ(mkfifo(symbols.c_str(), 0644), 0);
        } else if (c.symbols == "!") {
            writeFileBytes(symbols, "8002 LOOP\r\n");
            chmod(symbols.c_str(), 0);
            if (geteuid() == 0) continue;  // root reads it all the same
        } else if (c.symbols != "-") {
            writeFileBytes(symbols, c.symbols);
        }
        clearScreen(session.console);
        monitorLine(state, "LPROG.TCD");
        EXPECT_TRUE(shows("Startadresse = 8000  Laenge = 0022")) << screen();
        if (c.report) {
            EXPECT_TRUE(shows(std::string("\n") + c.report + "\nStartadresse")) << screen();
        } else {
            EXPECT_FALSE(shows("Symboldatei")) << screen();
        }
        monitorLine(state, "8002Z");
        EXPECT_EQ(shows("J      LOOP:\n"), c.loopNamed) << screen();
        EXPECT_TRUE(shows("\n8002: 4A            DECA")) << screen();
    }
}

TEST_F(Names, AnElfBringsItsOwnNames) {
    if (std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils-m68hc1x not installed";
    writeFileBytes(directory.path / "g.s", "        .text\n        .globl main\nmain:   ldaa #13\nagain:  deca\n"
                                           "        bne again\n        jsr helper\nhelper: rts\n");
    std::string build = "cd '" + directory.path.string() + "' && m68hc11-as -o g.o g.s && m68hc11-ld -Ttext 0x8000 -e main "
                        "-o G.ELF g.o";
    ASSERT_EQ(std::system(build.c_str()), 0);
    MonitorState state;
    boot(state);
    monitorLine(state, "LG.ELF");
    monitorLine(state, "@main Z");
    EXPECT_TRUE(shows("\n8000: 86 0D         LDAA    #$0D                   ..     main:\n")) << screen();
    EXPECT_TRUE(shows("\n8003: 26 FD         BNE     $8002                  &.     again\n")) << screen();
    EXPECT_TRUE(shows("\n8005: BD 80 08      JSR     $8008                  .Ç.    helper\n")) << screen();
    // tavo-dis names the same: a label line before the address, the target after the line.
    std::string command = std::string(TAVO_BUILD_DIR) + "/tavo-dis " + (directory.path / "G.ELF").string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    EXPECT_EQ(output.rfind("main:\n8000: 86 0D         LDAA    #$0D                   ..   \nagain:\n", 0), 0u) << output;
    EXPECT_NE(output.find("BNE     $8002                  &.     again\n"), std::string::npos) << output;
}

}  // namespace
