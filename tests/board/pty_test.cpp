// tavo-board on a real pseudo-terminal: the PC side opens the printed path as a
// serial device, sets its speed there, boots the monitor and talks to it.
// The download runs at 7812 baud (the loader's own rate, a rate termios has no
// constant for), so the test takes under a second of real time.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "board_fixture.h"

using namespace boardtest;

namespace {

struct BoardProcess {
    pid_t pid = -1;
    int output = -1;
    std::string path;
    std::filesystem::path state = std::filesystem::temp_directory_path() / ("tavo_pty_test_" + std::to_string(getpid()));
    BoardProcess() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            int null = ::open("/dev/null", O_RDONLY);
            dup2(null, 0);
            std::string program = buildFile("tavo-board").string();
            std::string stateFile = state.string();
            execl(program.c_str(), program.c_str(), "--state", stateFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(pipeFds[1]);
        output = pipeFds[0];
        char c = 0;
        while (::read(output, &c, 1) == 1 && c != '\n') path += c;
    }
    ~BoardProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
        std::filesystem::remove(state);
    }
};

void setSpeed(int fd, unsigned speed) {
    struct termios2 settings {};
    ioctl(fd, TCGETS2, &settings);
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    settings.c_ispeed = settings.c_ospeed = speed;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ioctl(fd, TCSETS2, &settings);
}

int readByte(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return -1;
    unsigned char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : -1;
}

void drain(int fd) {
    while (readByte(fd, 0) >= 0) {
    }
}

void writeBytes(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) done += static_cast<std::size_t>(written);
    }
}

}  // namespace

TEST(BoardOnPty, BootAndMonitorCommandsOverThePseudoTerminal) {
    std::vector<uint8_t> urlader = readCodeFileBytes(buildFile("URLADER.TCD")).bytes;
    ASSERT_EQ(urlader.size(), 256u);
    BoardProcess board;
    ASSERT_FALSE(board.path.empty());
    int fd = ::open(board.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << board.path;
    setSpeed(fd, 7812);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the board reads the speed
    drain(fd);  // the boot ROM's break at power-up
    std::vector<uint8_t> block(1 + urlader.size(), 0xFF);
    std::copy(urlader.begin(), urlader.end(), block.begin() + 1);
    writeBytes(fd, block);
    int echoes = 0, last = -1;
    for (int byte; echoes < 256 && (byte = readByte(fd, 1000)) >= 0; ++echoes) last = byte;
    EXPECT_EQ(echoes, 256);
    EXPECT_EQ(last, urlader[255]);
    setSpeed(fd, 9600);
    drain(fd);
    EXPECT_EQ(readByte(fd, 3000), 0) << "Ready";
    writeBytes(fd, {2, 0x00, 0xC4, 1});
    EXPECT_EQ(readByte(fd, 1000), urlader[0xC4]);
    writeBytes(fd, {1, 0x80, 0x00, 2, 0x12, 0x34, 2, 0x80, 0x01, 1});
    EXPECT_EQ(readByte(fd, 1000), 0x34);
    // EndMonitor: the monitor returns to the boot ROM, whose break reaches
    // the pseudo-terminal as one $00.
    writeBytes(fd, {3});
    EXPECT_EQ(readByte(fd, 1000), 0x00);
    EXPECT_EQ(readByte(fd, 200), -1);
    ::close(fd);
}
