#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "link/config_register.h"
#include "monitor/monitor.h"
#include "monitor/monitor_loop.h"
#include "platform/line_speed.h"
#include "platform/serial_device.h"
#include "tests/link/link_script_support.h"

namespace {

TEST(SerialSpeed, DivisorsFollowTheCrystal) {
    struct Case {
        int32_t crystalHz;
        uint16_t bootstrapDivisor, monitorDivisor;
        uint32_t bootstrapBaud, monitorBaud;
    };
    const Case cases[] = {
        {8000000, 96, 12, 1200, 9600},
        {4000000, 192, 24, 600, 4800},
        {4915200, 156, 20, 738, 5760},  // 156.25 and 19.53 taken to the nearest whole divisor
        {2000000, 384, 48, 300, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crystalHz);
        EXPECT_EQ(uartDivisor(baudCodeBootstrap, c.crystalHz), c.bootstrapDivisor);
        EXPECT_EQ(uartDivisor(baudCodeMonitor, c.crystalHz), c.monitorDivisor);
        EXPECT_EQ(baudOfDivisor(c.bootstrapDivisor), c.bootstrapBaud);
        EXPECT_EQ(baudOfDivisor(c.monitorDivisor), c.monitorBaud);
    }
    EXPECT_EQ(uartDivisor(baudCodeMonitor, 0), 0);
    EXPECT_EQ(uartDivisor(baudCodeMonitor, -8000000), 0);
    EXPECT_EQ(uartDivisor(baudCodeMonitor, 2000000000), 0);  // rounds to 0: no speed
    EXPECT_TRUE(standardBaudRate(9600));
    EXPECT_FALSE(standardBaudRate(5760));
}

TEST(SerialSpeed, DevicePathFromSettings) {
    Settings settings;
    const std::pair<int, const char*> cases[] = {{1, "/dev/ttyS0"}, {4, "/dev/ttyS3"}, {5, "/dev/ttyUSB0"},
                                                 {7, "/dev/ttyUSB2"}, {0, ""}};
    for (auto [com, path] : cases) {
        settings.comPort = static_cast<uint8_t>(com);
        EXPECT_EQ(serialDevicePath(settings), path);
    }
    settings.port = "/dev/pts/7";
    settings.comPort = 2;
    EXPECT_EQ(serialDevicePath(settings), "/dev/pts/7");
}

// The panel names the device and the reason; a device the user may not open
// names the group that may (Debian's serial lines belong to dialout).
TEST(SerialMessages, PortFailuresNameTheDeviceAndTheReason) {
    struct Case {
        LineFailure failure;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {LineFailure::OpenFailed, ENOENT, "Schnittstelle /dev/ttyUSB9 nicht vorhanden"},
        {LineFailure::OpenFailed, EACCES, "Schnittstelle /dev/ttyUSB9 keine Zugriffsrechte (Gruppe dialout)"},
        {LineFailure::OpenFailed, EPERM, "Schnittstelle /dev/ttyUSB9 keine Zugriffsrechte (Gruppe dialout)"},
        {LineFailure::OpenFailed, EWOULDBLOCK, "Schnittstelle /dev/ttyUSB9 belegt"},
        {LineFailure::NotATerminal, 0, "Schnittstelle /dev/ttyUSB9 keine serielle Schnittstelle"},
        {LineFailure::DeviceGone, EIO, "Keine Antwort vom TAVO-System"},
        {LineFailure::LeftBusyLine, 0, "Verbindung zum TAVO-System mit ESC getrennt"},
    };
    for (const Case& c : cases) {
        SerialPort port;
        port.deviceName = "/dev/ttyUSB9";
        lineFail(port, c.failure, c.error);
        EXPECT_EQ(portFailureText(port), c.text);
        EXPECT_LE(portFailureText(port).size(), panelLineCapacity);
    }
}

TEST_F(ScriptedLink, ZeroCrystalIsReportedNotDividedBy) {
    session.settings.crystalHz = 0;
    beginLinkCommand(session);
    EXPECT_FALSE(openPort(session, baudCodeBootstrap));
    EXPECT_TRUE(linkAborted(session));
    EXPECT_NE(panelLine(5).find("SPEED=0"), std::string::npos);
    sendByte(session, 0x12);
    EXPECT_TRUE(script.sent.empty());
}

TEST_F(ScriptedLink, WordsAndEchoForms) {
    scriptExpect(script, {0x12, 0x34});
    scriptReply(script, {0x56, 0x78});
    scriptExpect(script, {0x56, 0x78});
    scriptReply(script, {0x99});
    scriptExpect(script, {0xAB});
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    sendWord(session, 0x1234);
    EXPECT_EQ(receiveWordEcho(session), 0x5678);
    sendOnRequest(session, 0xAB);
    expectScriptDone();
}

TEST_F(ScriptedLink, SilentPeerEndsTheReceive) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    EXPECT_EQ(receiveByte(session), 0);
    EXPECT_TRUE(script.starved);
    EXPECT_TRUE(linkAborted(session));
    reportNoAnswer(session);
    EXPECT_EQ(panelLine(5), "Keine Antwort vom TAVO-System");
    beginLinkCommand(session);  // the next command starts afresh
    EXPECT_FALSE(linkAborted(session));
}

// A board that never stops talking: one Esc is the running program's key and
// stays queued; Esc pressed again ends the wait however busy the line is.
TEST_F(ScriptedLink, EscPressedAgainLeavesAFloodingBoard) {
    struct Case {
        const char* keys;
        bool leaves;
    };
    for (const Case& c : {Case{"\x1b", false}, Case{"\x1b\x1b", true}, Case{"x\x1by\x1bz", true}}) {
        SCOPED_TRACE(c.keys);
        script = LinkScript{};
        scriptReplyBytes(script, std::vector<uint8_t>(20000, 'A'));
        session.console.pendingKeys.clear();
        pushKeys(session.console, c.keys);
        beginLinkCommand(session);
        ASSERT_TRUE(openPort(session, baudCodeMonitor));
        std::size_t received = 0;
        while (receiveByte(session) == 'A' && !linkAborted(session)) ++received;
        reportNoAnswer(session);
        if (c.leaves) {
            EXPECT_LT(received, 100u);
            EXPECT_EQ(panelLine(5), "Verbindung zum TAVO-System mit ESC getrennt");
            EXPECT_EQ(std::count(session.console.pendingKeys.begin(), session.console.pendingKeys.end(), keyEscape), 0);
        } else {
            EXPECT_EQ(received, 20000u);  // then the script has ended: a silent board
            EXPECT_EQ(panelLine(5), "Keine Antwort vom TAVO-System");
        }
    }
}

// The termios path against a pseudo-terminal: both ends in the test.
struct PtyLink : ::testing::Test {
    TestDirectory directory;
    Session session;
    int master = -1, slave = -1;
    std::string slaveName;

    void SetUp() override {
        initTestSession(session, directory.path);
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        session.settings.port = slaveName;
        session.serial.quietBeforeEscMs = 20;
    }
    void TearDown() override {
        if (session.serial.fd >= 0) ::close(session.serial.fd);
        ::close(slave);
        ::close(master);
    }
    std::string panelLine5() const { return session.panel.lines[4]; }
    uint32_t lineSpeed() {
        // As the far end sees it (the master reports the slave's settings).
        return terminalLineSpeed(master);
    }
    std::string readMaster(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            char buffer[256];
            ssize_t got = ::read(master, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
};

TEST_F(PtyLink, RawLineAtTheCrystalsSpeeds) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeBootstrap));
    EXPECT_EQ(session.serial.deviceName, slaveName);
    EXPECT_EQ(lineSpeed(), 1200u);
    termios settings{};
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);

    session.settings.crystalHz = 4915200;  // no B-constant for 5760 baud
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    EXPECT_EQ(lineSpeed(), 5760u);

    // Every byte value passes unchanged in both directions (at a speed that
    // keeps the test short: the PC keeps a pseudo-terminal's wire time).
    session.settings.crystalHz = 96000000;
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    EXPECT_EQ(lineSpeed(), 115200u);
    std::vector<uint8_t> all = countingBytes(256);
    for (uint8_t byte : all) sendByte(session, byte);
    EXPECT_EQ(readMaster(256), std::string(all.begin(), all.end()));
    std::string answer = "\x0d\x0a\x11\x13\xff";
    ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    for (char expected : answer) EXPECT_EQ(receiveByte(session), static_cast<uint8_t>(expected));
    EXPECT_FALSE(byteAvailable(session));
}

// The PC keeps a pseudo-terminal's wire time itself, with bytes queued ahead of
// the wire as a driver's queue holds them: a PC held up for less than that
// (a busy machine) leaves no gap in a block, which the boot ROM would take for
// the block's end after four character times.
TEST_F(PtyLink, BytesStandQueuedAheadOfTheWire) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeBootstrap));  // 1200 baud: 8.3 ms a character
    for (int i = 0; i < 24; ++i) sendByte(session, 0x55);
    uint64_t nowUs = lineNowMs() * 1000;
    ASSERT_GT(session.serial.wireFreeAtUs, nowUs);
    EXPECT_GE(session.serial.wireFreeAtUs - nowUs, 16u * 8333u) << "the sends waited for the wire";
    EXPECT_EQ(readMaster(24), std::string(24, '\x55'));
}

TEST_F(PtyLink, EscEndsAWaitForASilentBoard) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    pushKeys(session.console, "\x1b");
    EXPECT_EQ(receiveByte(session), 0);
    EXPECT_TRUE(linkAborted(session));
    EXPECT_TRUE(session.console.pendingKeys.empty());
    // So does the wait for a late byte after a dialogue's fixed wait.
    beginLinkCommand(session);
    pushKeys(session.console, "\x1b");
    EXPECT_FALSE(awaitLateByte(session));
    EXPECT_TRUE(linkAborted(session));
    EXPECT_TRUE(session.console.pendingKeys.empty());
}

TEST_F(PtyLink, EscEndsASendThatTheFarEndDoesNotTake) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    EXPECT_FALSE(session.serial.pacedByDriver);  // a pseudo-terminal: the PC keeps the wire's time
    session.serial.pacedByDriver = true;         // as a device whose driver paces, so the queue fills at once
    pushKeys(session.console, "\x1b");
    int sent = 0;
    while (!linkAborted(session) && sent < 4000000) {
        sendByte(session, 0x55);
        ++sent;
    }
    EXPECT_TRUE(linkAborted(session));
}

TEST_F(PtyLink, FarEndThatGoesAwayEndsTheWait) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    ::close(master);
    master = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(receiveByte(session), 0);
    EXPECT_TRUE(linkAborted(session));
}

// A board program that ends in the middle of a dialogue (tavo-board killed):
// the far end takes some bytes, then its side of the line is gone. The command
// ends with the link's message; nothing passes for success.
//
// M waits for answers, so it learns of the end whenever it comes. C reads
// nothing: it learns of it from a send that fails or from the look at the line
// once the last byte's wire time is over, and a far end that had taken every
// byte before it went away has been sent the whole block (a success). So the
// far end takes only the first bytes of a long block, sent slowly: it is gone
// with a second of wire time still to come, however late its thread runs.
TEST_F(PtyLink, FarEndThatDiesMidDialogueEndsTheCommandWithTheReason) {
    struct Case {
        const char* command;
        int32_t crystalHz;
        std::size_t bytesTaken;  // by the far end before it goes away
    };
    writeFileBytes(directory.path / "URLADER.TCD", tcdFile(0x0000, std::string(256, '\x01'), 3));
    // REGBRENN's block: 128 bytes, the value in the second; C sends FFh and the block.
    writeFileBytes(directory.path / "REGBRENN.TCD", tcdFile(0x0000, std::string(128, '\x01')));
    // 11520 baud for the boot ROM keeps M short; C at 1200 baud: 129 bytes take 1.1 s.
    for (const Case& c : {Case{"M", 96000000, 20}, Case{"C", 8000000, 4}}) {
        SCOPED_TRACE(c.command);
        session.settings.crystalHz = c.crystalHz;
        for (std::string& line : session.panel.lines) line.clear();
        if (session.serial.fd >= 0) lineClose(session.serial);
        std::thread farEnd([this, &c] {
            std::size_t taken = 0;
            char buffer[64];
            while (taken < c.bytesTaken) {
                ssize_t got = ::read(master, buffer, std::min(sizeof buffer, c.bytesTaken - taken));
                if (got <= 0) break;
                taken += static_cast<std::size_t>(got);
            }
            ::close(master);
        });
        if (std::string(c.command) == "M") {
            runMonCommand(session);
            EXPECT_EQ(panelLine5(), "Keine Antwort vom TAVO-System");
        } else {
            pushKeys(session.console, "\r55\r");
            programConfigRegister(session);
            EXPECT_EQ(session.panel.lines[1], "");  // not "Configprogrammierung durchgeführt"
            EXPECT_EQ(panelLine5(), "\aConfigprogrammierung nicht m\x94glich");
        }
        farEnd.join();
        EXPECT_TRUE(linkAborted(session));
        // A fresh line for the next case.
        ::close(slave);
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slaveName = name;
        session.settings.port = slaveName;
    }
}

TEST_F(PtyLink, LineHeldByAnotherProgramIsBusy) {
    beginLinkCommand(session);
    ASSERT_TRUE(openPort(session, baudCodeMonitor));
    Session other;
    initTestSession(other, directory.path);
    other.settings.port = slaveName;
    beginLinkCommand(other);
    EXPECT_FALSE(openPort(other, baudCodeMonitor));
    EXPECT_EQ(other.panel.lines[4], "Schnittstelle " + slaveName + " belegt");
}

TEST_F(PtyLink, DeviceThatCannotBeOpenedIsNamed) {
    session.settings.port = (directory.path / "ttyNONE").string();
    beginLinkCommand(session);
    EXPECT_FALSE(openPort(session, baudCodeBootstrap));
    EXPECT_EQ(session.panel.lines[4], "Schnittstelle " + session.settings.port + " nicht vorhanden");
    // A plain file is no serial line.
    writeFileBytes(directory.path / "plain", "x");
    session.settings.port = (directory.path / "plain").string();
    beginLinkCommand(session);
    EXPECT_FALSE(openPort(session, baudCodeBootstrap));
    EXPECT_NE(session.panel.lines[4].find("keine serielle Schnittstelle"), std::string::npos);
}

}  // namespace
