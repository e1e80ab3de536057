// The board dialogues over a line that holds the board's bytes back and
// delivers them in bursts, as a USB adapter's latency timer (16 ms) or a
// Bluetooth serial line (100 ms) does: tavo-board --latency on a
// pseudo-terminal, in real time. Every command of the sequence begins with
// the boot ROM's break of the reset or of the monitor's return before it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/config_register.h"
#include "link/eeprom.h"
#include "link/line.h"
#include "monitor/monitor.h"
#include "tests/support/test_session.h"

namespace {

// tavo-board on a pseudo-terminal; its commands (reset) through its standard input.
struct BoardOnLine {
    pid_t pid = -1;
    int commands = -1;
    int replies = -1;  // its standard output: the path, then "ok" for every command
    std::string path;
    BoardOnLine(const std::filesystem::path& state, int latencyMs, const char* crystal = "20000000") {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            std::string program = (std::filesystem::path(TAVO_BUILD_DIR) / "tavo-board").string();
            std::string latency = std::to_string(latencyMs);
            // A 20 MHz crystal: the lines at 3032 and 24000 baud keep the test short.
            execl(program.c_str(), program.c_str(), "--state", state.c_str(), "--latency", latency.c_str(),
                  "--crystal", crystal, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        commands = in[1];
        replies = out[0];
        char c = 0;
        while (::read(replies, &c, 1) == 1 && c != '\n') path += c;
    }
    ~BoardOnLine() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (commands >= 0) ::close(commands);
        if (replies >= 0) ::close(replies);
    }
    // The reset button, as the user presses it before the next bootstrap
    // dialogue: once the last command's bytes have reached the board.
    // The reset is done when the board says "ok", however busy the machine.
    void resetIntoBootstrap() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::write(commands, "b\n", 2), 2);
        for (std::string line;;) {
            pollfd entry{replies, POLLIN, 0};
            ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "tavo-board does not answer the reset";
            char c = 0;
            ASSERT_EQ(::read(replies, &c, 1), 1);
            if (c != '\n') {
                line += c;
            } else if (line == "ok") {
                break;
            } else {
                line.clear();
            }
        }
    }
};

std::string codeFile(uint16_t start, std::vector<uint8_t> bytes) {
    std::string file(128, '\0');
    file[0] = static_cast<char>(start & 0xFF);
    file[1] = static_cast<char>(start >> 8);
    file[2] = static_cast<char>(bytes.size() & 0xFF);
    file[3] = static_cast<char>(bytes.size() >> 8);
    bytes.resize((bytes.size() + 127) / 128 * 128, 0);
    return file + std::string(bytes.begin(), bytes.end());
}

struct SlowLine : ::testing::TestWithParam<int> {
    TestDirectory directory;
    Session session;

    void SetUp() override {
        initTestSession(session, directory.path);
        session.clock.simulated = false;  // the line's time is real here
        session.settings.crystalHz = 20000000;
        for (const char* name : {"URLADER.TCD", "BRENNER.TCD", "REGBRENN.TCD", "tavo-board"}) {
            std::filesystem::path built = std::filesystem::path(TAVO_BUILD_DIR) / name;
            if (!std::filesystem::exists(built)) GTEST_FAIL() << name << " is not built: the build always makes it";
            if (name[0] != 't') std::filesystem::copy_file(built, directory.path / name);
        }
        // HI.TCD at $8100: 'H' and 'I' through the monitor's line, then =eop.
        writeFileBytes(directory.path / "HI.TCD",
                       codeFile(0x8100, {0x86, 0x48, 0xBD, 0x81, 0x0B, 0x86, 0x49, 0xBD, 0x81, 0x0B, 0x4E,
                                         0xF6, 0x10, 0x2E, 0xC5, 0x80, 0x27, 0xF9, 0xB7, 0x10, 0x2F, 0xF6,
                                         0x10, 0x2E, 0xC5, 0x20, 0x27, 0xF9, 0xF6, 0x10, 0x2F, 0x39}));
        // ROM.TCD for $FE00: a few bytes to burn, the rest erased.
        std::vector<uint8_t> rom(512, 0xFF);
        for (int i = 0; i < 12; ++i) rom[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0x10 + i);
        rom[510] = 0xFE;
        rom[511] = 0x00;
        writeFileBytes(directory.path / "ROM.TCD", codeFile(0xFE00, rom));
    }
    void TearDown() override { closeSerialPort(session); }
    std::string screen() const { return screenToText(session.console.screen); }
    void choose(const char* name) {
        session.shell.codeFileName = std::string("C:\\") + name;
        session.shell.codeFileChosen = true;
    }
};

TEST_P(SlowLine, EveryBoardDialogueWaitsForTheLateBytes) {
    BoardOnLine board(directory.path / "VBOARD.EEP", GetParam());
    ASSERT_FALSE(board.path.empty());
    session.settings.port = board.path;

    pushKeys(session.console, "8000:5A\r8000\rQ\r");
    runMonCommand(session);
    EXPECT_NE(screen().find("8000:  5A"), std::string::npos) << screen();
    EXPECT_EQ(session.panel.lines[4], "");

    // eXec in host mode: the program's characters, then Q at the monitor's prompt.
    choose("HI.TCD");
    session.panel = MessagePanel{};
    pushKeys(session.console, "hQ\r");
    runExecCommand(session);
    EXPECT_NE(screen().find("HI"), std::string::npos) << screen();
    EXPECT_EQ(session.panel.lines[4], "");

    // eXec stand-alone; the board is reset afterwards, as the user would.
    session.panel = MessagePanel{};
    pushKeys(session.console, "s");
    EXPECT_TRUE(runExecCommand(session)) << session.panel.lines[4];
    EXPECT_EQ(session.panel.lines[2], "Programm gestartet...");
    board.resetIntoBootstrap();

    choose("ROM.TCD");
    session.panel = MessagePanel{};
    pushKeys(session.console, "\rn");
    programEeprom(session);
    // The panel was shown with the start question, which empties it.
    EXPECT_NE(screen().find("Daten korrekt"), std::string::npos) << session.panel.lines[2];
    EXPECT_EQ(session.panel.lines[2], "");  // not "Übertragung der Datei ... nicht gelungen"
    EXPECT_EQ(session.panel.lines[4], "");
    board.resetIntoBootstrap();

    session.panel = MessagePanel{};
    pushKeys(session.console, "\r7F\r");
    programConfigRegister(session);
    EXPECT_EQ(session.panel.lines[1], "Configprogrammierung durchgef\x81hrt");
    // REGBRENN's two pulses, as the board's state file shows them (the board
    // keeps real time only as far as the machine lets it).
    auto config = [&] {
        std::string state = readFileBytes(directory.path / "VBOARD.EEP");
        return state.size() > 512 ? state.substr(512) : std::string();
    };
    for (int i = 0; i < 100 && config() != "\x7F"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    board.resetIntoBootstrap();

    // The burnt bytes and the new CONFIG, read back through the monitor.
    session.panel = MessagePanel{};
    pushKeys(session.console, "7E00\r7E0B\r103F\rQ\r");
    runMonCommand(session);
    EXPECT_NE(screen().find("7E00:  10"), std::string::npos) << screen();  // CONFIG 7F: the EEPROM at $7E00
    EXPECT_NE(screen().find("7E0B:  1B"), std::string::npos) << screen();
    EXPECT_NE(screen().find("103F:  7F"), std::string::npos) << screen();
    EXPECT_EQ(session.panel.lines[4], "");
}

INSTANTIATE_TEST_SUITE_P(AdapterLatency, SlowLine, ::testing::Values(16, 100));

// tavo-board killed (kill -9) a second into X's download of a program that
// takes 17 s at 9600 baud: the failed write ends the command at once with
// "Keine Antwort vom TAVO-System"; it never asks whether to start the program.
TEST_F(SlowLine, BoardKilledDuringTheDownloadEndsXAtOnce) {
    BoardOnLine board(directory.path / "VBOARD.EEP", 0, "8000000");
    ASSERT_FALSE(board.path.empty());
    session.settings.port = board.path;
    session.settings.crystalHz = 8000000;
    writeFileBytes(directory.path / "BIG.TCD", codeFile(0x8000, std::vector<uint8_t>(16384, 0x01)));
    choose("BIG.TCD");
    using Clock = std::chrono::steady_clock;
    Clock::time_point killed{};
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3200));  // the boot takes 2.2 s
        killed = Clock::now();
        kill(board.pid, SIGKILL);
    });
    pushKeys(session.console, "s");
    EXPECT_TRUE(runExecCommand(session)) << "the menu follows at once";
    Clock::time_point ended = Clock::now();
    killer.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - killed).count(), 500);
    EXPECT_EQ(session.panel.lines[4], "Keine Antwort vom TAVO-System");
    EXPECT_EQ(session.console.pendingKeys.size(), 1u) << "the S is left for the menu";
}

}  // namespace
