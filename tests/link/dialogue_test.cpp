// The bootstrap, download, EEPROM and CONFIG dialogues byte by byte against a
// scripted board.
#include "formats/tcd.h"
#include "link/bootstrap.h"
#include "link/config_register.h"
#include "link/download.h"
#include "link/eeprom.h"
#include "tests/link/link_script_support.h"

namespace {

using BootTarget = ScriptedLink;

TEST_F(BootTarget, SilentBoardGetsFFAndExactly256Bytes) {
    std::vector<uint8_t> block = countingBytes(300, 7);  // longer than a block: only 256 go
    writeCode("URLADER.TCD", 0x0000, block);
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    scriptExpectBytes(script, std::vector<uint8_t>(block.begin(), block.begin() + 256));
    scriptWait(script, 36);
    beginLinkCommand(session);
    EXPECT_TRUE(bootTarget(session));
    expectScriptDone();
    ASSERT_EQ(script.sentBaud.size(), 257u);
    for (uint32_t baud : script.sentBaud) EXPECT_EQ(baud, 1200u);
    EXPECT_EQ(session.serial.baud, 9600u);
    EXPECT_EQ(screenRow(13).substr(0, 26), std::string("\xB3 ") + "        Sende Boot-Block");
}

TEST_F(BootTarget, EchoesAreTakenAsTheyComeAndFFAnswerSkipsTheBlock) {
    writeCode("URLADER.TCD", 0x0000, countingBytes(256));
    // A running monitor answers the FFh with FFh: no block.
    scriptReply(script, {0x55});  // left over from an earlier dialogue: drained first
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    scriptReply(script, {0xFF});
    scriptWait(script, 36);
    beginLinkCommand(session);
    EXPECT_TRUE(bootTarget(session));
    expectScriptDone();
    EXPECT_EQ(script.sent.size(), 1u);
    EXPECT_EQ(screen().find("Sende Boot-Block"), std::string::npos);
}

TEST_F(BootTarget, ShortBlockFileIsFilledAndMissingFileReported) {
    writeCode("URLADER.TCD", 0x0000, countingBytes(10, 1));
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    std::vector<uint8_t> expected = countingBytes(10, 1);
    expected.resize(256, 0x00);
    for (uint8_t byte : expected) {
        scriptExpect(script, {byte});
        scriptReply(script, {byte});  // the boot ROM's echo
    }
    scriptWait(script, 36);
    beginLinkCommand(session);
    EXPECT_TRUE(bootTarget(session));
    expectScriptDone();

    session.settings.bootBlockPath = "C:\\NOWHERE.TCD";
    EXPECT_FALSE(bootTarget(session));
    EXPECT_NE(screen().find("keine Datei C:\\NOWHERE.TCD auf Diskette gefunden"), std::string::npos);
}

// A line that holds the board's bytes back: the boot ROM's break (00h, ended
// by the FFh) arrives behind the FFh, among the echoes, and the last echo comes
// in a burst of its own after the fixed wait. The tally still waits for it,
// and the monitor's Ready is the first byte after the boot. The block begins
// with 00h, as the break does.
TEST_F(BootTarget, BreakBehindTheFFhIsNoEchoAndTheLastEchoIsWaitedFor) {
    std::vector<uint8_t> block = countingBytes(256);
    writeCode("URLADER.TCD", 0x0000, block);
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    scriptExpectBytes(script, block);
    scriptReply(script, {0x00});
    scriptReplyBytes(script, std::vector<uint8_t>(block.begin(), block.end() - 1));
    scriptWait(script, 36);
    scriptWhenAsked(script);
    scriptReply(script, {block.back()});
    scriptWhenAsked(script);
    scriptReply(script, {0x00});  // Ready
    beginLinkCommand(session);
    EXPECT_TRUE(bootTarget(session));
    EXPECT_EQ(receiveByte(session), 0x00);
    expectScriptDone();
}

struct Download : ScriptedLink {
    CodeImage image;
    void load(uint16_t start, const std::vector<uint8_t>& bytes) {
        writeCode("PROG.TCD", start, bytes);
        initCodeImage(image);
        ASSERT_TRUE(readCodeFile(image, session.arena, session.console, session.files, "C:\\PROG.TCD"));
        beginLinkCommand(session);
        ASSERT_TRUE(openPort(session, baudCodeMonitor));
    }
    void expectPiece(uint16_t address, const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count) {
        scriptExpect(script, {0x01, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                              static_cast<uint8_t>(count)});
        scriptExpectBytes(script, std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count));
    }
};

TEST_F(Download, PiecesOf128Bytes) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {{128, {128}}, {129, {128, 1}}, {300, {128, 128, 44}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        script = LinkScript{};
        std::vector<uint8_t> bytes = countingBytes(c.size, 3);
        load(0xE000, bytes);
        std::size_t from = 0;
        for (std::size_t count : c.pieces) {
            expectPiece(static_cast<uint16_t>(0xE000 + from), bytes, from, count);
            from += count;
        }
        downloadCodeImage(session, image, false, true);
        expectScriptDone();
    }
}

TEST_F(Download, AddressWrapsAndStartFollows) {
    std::vector<uint8_t> bytes = countingBytes(200);
    load(0xFFC0, bytes);
    expectPiece(0xFFC0, bytes, 0, 128);
    expectPiece(0x0040, bytes, 128, 72);
    RegisterFrame board{.pc = 0x1234, .d = 0x5678, .x = 1, .y = 2, .sp = 0x03FF, .ccr = 0xD0};
    scriptRegisterRead(script, board);
    RegisterFrame started = board;
    started.pc = 0xFFC0;
    scriptRegisterWrite(script, board, started);
    scriptExpect(script, {0x04});
    downloadCodeImage(session, image, true, false);
    expectScriptDone();
    EXPECT_EQ(screenRow(1), "#");  // the turning mark "# ", once per 512-byte block
}

TEST_F(Download, OnlyByteCountBytesOfTheRecordsGo) {
    // The file holds 256 data bytes; its header says 130.
    std::vector<uint8_t> bytes = countingBytes(256);
    writeCode("PROG.TCD", 0x8000, bytes);
    std::string file = readFileBytes(directory.path / "PROG.TCD");
    file[2] = static_cast<char>(130);
    file[3] = 0;
    writeFileBytes(directory.path / "PROG.TCD", file);
    initCodeImage(image);
    ASSERT_TRUE(readCodeFile(image, session.arena, session.console, session.files, "C:\\PROG.TCD"));
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    expectPiece(0x8000, bytes, 0, 128);
    expectPiece(0x8080, bytes, 128, 2);
    downloadCodeImage(session, image, false, true);
    expectScriptDone();
}

struct Eeprom : ScriptedLink {
    std::vector<uint8_t> programmer = countingBytes(256, 0x40);
    std::vector<uint8_t> data;
    void SetUp() override {
        ScriptedLink::SetUp();
        writeCode("BRENNER.TCD", 0x0000, programmer);
        data = countingBytes(512, 0xF0);  // FFh among them: no pause after it
        writeCode("ROM.TCD", 0xFE00, data);
        session.shell.codeFileName = "C:\\ROM.TCD";
        session.shell.codeFileChosen = true;
    }
    // Steps 1 to 5: FF, the block (echoed), the board's byte, the crystal, C3.
    // slowLine: the boot ROM's break arrives behind the FFh, the last echo
    // only after the fixed wait (a line that holds the board's bytes back).
    void scriptProgrammer(uint8_t crystalMhz, uint8_t answer = eepromReadyAnswer, bool slowLine = false) {
        scriptWait(script, 18);
        scriptExpect(script, {0xFF});
        for (std::size_t i = 0; i < programmer.size(); ++i) {
            scriptExpect(script, {programmer[i]});
            if (slowLine && i == 0) scriptReply(script, {0x00});
            if (!slowLine || i + 1 < programmer.size()) scriptReply(script, {programmer[i]});
        }
        scriptWait(script, 36);
        if (slowLine) {
            scriptWhenAsked(script);
            scriptReply(script, {programmer.back()});
        }
        scriptWhenAsked(script);
        scriptReply(script, {0x5A});
        scriptExpect(script, {crystalMhz});
        scriptWait(script, 72);
        scriptReply(script, {answer});
    }
    void scriptData() {
        for (uint8_t byte : data) {
            scriptExpect(script, {byte});
            if (byte != 0xFF) scriptWait(script, 18);
        }
    }
};

TEST_F(Eeprom, WholeDialogueWithReadBackAndStart) {
    scriptProgrammer(0x08);
    scriptData();
    scriptWhenAsked(script);
    scriptReplyBytes(script, data);
    scriptExpect(script, {0xFF});
    pushKeys(session.console, "\rs");
    programEeprom(session);
    expectScriptDone();
    long pauses = 512 - std::count(data.begin(), data.end(), 0xFF);
    EXPECT_EQ(std::count(script.waits.begin(), script.waits.end(), 18u), 1 + pauses);
    for (uint32_t baud : script.sentBaud) EXPECT_EQ(baud, 1200u);
    EXPECT_EQ(panelLine(3), "  Programm als Standalone-Sytem gestartet....");
}

TEST_F(Eeprom, BreakBehindTheFFhAndALateLastEchoStillPass) {
    scriptProgrammer(0x08, eepromReadyAnswer, true);
    scriptData();
    scriptWhenAsked(script);
    scriptReplyBytes(script, data);
    scriptExpect(script, {0xFF});
    pushKeys(session.console, "\rs");
    programEeprom(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(3), "  Programm als Standalone-Sytem gestartet....");
}

TEST_F(Eeprom, AnyOtherAnswerLeavesTheProgramUnstarted) {
    session.settings.crystalHz = 4915200;
    session.settings.delayMs = 18;
    scriptProgrammer(0x04);
    scriptData();
    scriptWhenAsked(script);
    scriptReplyBytes(script, data);
    scriptExpect(script, {0x00});
    pushKeys(session.console, "\rn");
    programEeprom(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(3), "");
}

TEST_F(Eeprom, ReadBackMismatchIsReportedAndNothingStarts) {
    scriptProgrammer(0x08);
    scriptData();
    scriptWhenAsked(script);
    std::vector<uint8_t> burnt = data;
    burnt[0x12] = 0x00;
    scriptReplyBytes(script, burnt);
    scriptExpect(script, {0x00});
    pushKeys(session.console, "\r");
    programEeprom(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(2), "Fehlerhafte \x9A" "bertragung");
    EXPECT_EQ(panelLine(3), "Erster Fehler bei $FE12: gesendet 02, gelesen 00");
    EXPECT_EQ(panelLine(4), "TAVO-Kleinsystem kurz ausschalten oder RESET geben");
}

TEST_F(Eeprom, BadFilesAndMissingAnswerStopEarly) {
    struct Case {
        uint16_t start;
        std::size_t size;
        const char* message;
    };
    const Case cases[] = {{0xFE00, 511, "Die Datei hat nicht die Laenge 512"},
                          {0xFE01, 512, "Die Datei hat nicht die Startadresse $FE00"}};
    for (const Case& c : cases) {
        writeCode("ROM.TCD", c.start, countingBytes(c.size));
        pushKeys(session.console, "\r");
        programEeprom(session);
        EXPECT_EQ(panelLine(3), c.message);
        EXPECT_TRUE(script.sent.empty());
        session.panel = MessagePanel{};
    }
    // Esc at the question: nothing at all.
    pushKeys(session.console, "\x1b");
    programEeprom(session);
    EXPECT_TRUE(script.sent.empty());

    writeCode("ROM.TCD", 0xFE00, data);
    scriptProgrammer(0x08, 0x3C);
    pushKeys(session.console, "\r");
    programEeprom(session);
    expectScriptDone();
    EXPECT_EQ(panelLine(3), "\x9A" "bertragung der Datei C:\\BRENNER.TCD nicht gelungen");
}

TEST_F(Eeprom, WrongLastEchoFails) {
    scriptWait(script, 18);
    scriptExpect(script, {0xFF});
    scriptExpectBytes(script, programmer);
    scriptReply(script, {0x00});  // a garbled last echo
    scriptWait(script, 36);
    pushKeys(session.console, "\r");
    programEeprom(session);
    expectScriptDone();
    EXPECT_NE(panelLine(3).find("nicht gelungen"), std::string::npos);
}

TEST(ConfigValue, TypedTextRules) {
    struct Case {
        const char* typed;
        bool valid;
        uint8_t value;
    };
    const Case cases[] = {{"0d", true, 0x0D}, {"0FF", true, 0xFF}, {"100", false, 0},      {"1234567", false, 0},
                          {"1G", false, 0},   {"", false, 0},      {"10000F", false, 0}, {"00000a", true, 0x0A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ConfigValue value = parseConfigValue(c.typed);
        EXPECT_EQ(value.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(value.value, c.value);
        }
    }
    EXPECT_EQ(parseConfigValue("0d").hexText, "0D ");
}

using ConfigRegister = ScriptedLink;

TEST_F(ConfigRegister, BlockCarriesTheValueInItsSecondByte) {
    std::vector<uint8_t> block = countingBytes(20, 0x86);
    writeCode("REGBRENN.TCD", 0x0000, block);
    std::vector<uint8_t> sent = block;
    sent[1] = 0x0D;
    scriptExpect(script, {0xFF});
    scriptExpectBytes(script, sent);
    pushKeys(session.console, "x\r0d\r");
    programConfigRegister(session);
    expectScriptDone();
    for (uint32_t baud : script.sentBaud) EXPECT_EQ(baud, 1200u);
    EXPECT_TRUE(script.waits.empty());
    EXPECT_EQ(panelLine(2), "Configprogrammierung durchgef\x81hrt");
    EXPECT_EQ(panelLine(4), "Der neue Wert $0D  wird erst nach einem RESET des Tavo g\x81ltig");
}

TEST_F(ConfigRegister, RefusalsAndFailures) {
    pushKeys(session.console, "\x1b");
    programConfigRegister(session);
    EXPECT_EQ(panelLine(3), "Config-Register wird nicht programmiert");
    session.panel = MessagePanel{};

    pushKeys(session.console, "\r1G\r");
    programConfigRegister(session);
    EXPECT_EQ(panelLine(3), "\afalsche Wertzuweisung f\x81r CONFIG-Register");
    session.panel = MessagePanel{};

    pushKeys(session.console, "\rFF\r");  // no REGBRENN.TCD
    programConfigRegister(session);
    EXPECT_EQ(panelLine(3), "keine Datei C:\\REGBRENN.TCD gefunden");
    EXPECT_EQ(panelLine(5), "\aConfigprogrammierung nicht m\x94glich");
    EXPECT_TRUE(script.sent.empty());
}

}  // namespace
