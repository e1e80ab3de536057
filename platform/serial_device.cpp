#include "platform/serial_device.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/line_speed.h"
#include "platform/serial.h"

namespace {

struct NamedRate {
    uint32_t baud;
    speed_t constant;
};
constexpr NamedRate namedRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool setDeviceSpeed(int fd, uint32_t baud) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD | CS8;
    settings.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    speed_t constant = B38400;
    bool named = false;
    for (const NamedRate& rate : namedRates)
        if (rate.baud == baud) { constant = rate.constant; named = true; }
    cfsetispeed(&settings, constant);
    cfsetospeed(&settings, constant);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    // A rate without a B-constant goes through the kernel's speed number.
    return named || setLineSpeedNumber(fd, baud);
}

uint64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// Unix98 pseudo-terminal slaves (/dev/pts/N) have these major numbers.
bool isPseudoTerminal(int fd) {
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    unsigned number = major(info.st_rdev);
    return number >= 136 && number <= 143;
}

constexpr useconds_t pseudoTerminalSettleUs = 50000;
constexpr uint64_t queuedAheadCharacters = 32;

// One character of 8N1 on the wire: start bit, 8 data bits, stop bit.
uint64_t characterMicroseconds(uint32_t baud) { return baud ? 10000000u / baud : 0; }

}  // namespace

bool standardBaudRate(uint32_t speed) {
    for (const NamedRate& rate : namedRates)
        if (rate.baud == speed) return true;
    return false;
}

bool serialDeviceOpen(SerialPort& port, Console& console, const std::string& device, uint32_t baud) {
    if (port.fd >= 0 && port.deviceName != device) serialDeviceClose(port);
    if (port.fd < 0) {
        // Non-blocking so that a modem line without carrier cannot hold the open.
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            lineFail(port, LineFailure::OpenFailed, errno);
            return false;
        }
        if (!isatty(fd)) {
            ::close(fd);
            lineFail(port, LineFailure::NotATerminal);
            return false;
        }
        // Another program (or another TAVO) holding the line would garble both dialogues.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            lineFail(port, LineFailure::OpenFailed, error);
            return false;
        }
        // The descriptor stays non-blocking: every wait on it goes through poll,
        // where the user's Esc is looked at.
        port.fd = fd;
        port.pacedByDriver = !isPseudoTerminal(fd);
        port.deviceBaud = 0;
        port.wireFreeAtUs = 0;
        // The monitor's memory commands are one short round trip per byte; USB
        // adapters hold received bytes up to 16 ms unless asked not to.
        serial_struct line{};
        if (ioctl(fd, TIOCGSERIAL, &line) == 0) {
            line.flags |= ASYNC_LOW_LATENCY;
            ioctl(fd, TIOCSSERIAL, &line);
        }
        port.deviceName = device;
    } else {
        // The speed changes only once every byte sent at the old speed has left.
        serialDeviceDrainOutput(port, console);
        // A pseudo-terminal's far end takes the bytes at the speed it sees when
        // it reads them: it is given the time to read the last of them first
        // (a busy machine may not run it at once).
        if (!port.pacedByDriver && port.deviceBaud != baud) ::usleep(pseudoTerminalSettleUs);
    }
    uint32_t before = port.deviceBaud;
    if (!setDeviceSpeed(port.fd, baud)) {
        port.failureBaud = baud;
        lineFail(port, LineFailure::SpeedRejected);
        return false;
    }
    port.deviceBaud = baud;
    // The far end of a pseudo-terminal learns the speed by looking at the
    // settings now and then; the next byte must not overtake the change.
    if (!port.pacedByDriver && before != baud) ::usleep(pseudoTerminalSettleUs);
    return true;
}

bool serialDevicePoll(SerialPort& port, int timeoutMs) {
    if (!port.received.empty()) return true;
    if (port.fd < 0) return false;
    pollfd entry{port.fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[512];
    ssize_t count = ::read(port.fd, buffer, sizeof buffer);
    bool hungUp = entry.revents & (POLLHUP | POLLERR | POLLNVAL);
    if (count < 0 && (errno == EAGAIN || errno == EINTR) && !hungUp) return false;
    if (count < 0 || (count == 0 && hungUp)) {
        // The device is gone (adapter pulled out, board program ended): end of
        // file, a hang-up or a read error will not go away by waiting.
        lineFail(port, LineFailure::DeviceGone, count < 0 ? errno : 0);
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) port.received.push_back(buffer[i]);
    return !port.received.empty();
}

// One send with the device's output kept short: the kernel queue never runs
// dry (no gaps on the wire) but the screen's progress marks follow the line.
void serialDeviceSend(SerialPort& port, Console& console, uint8_t byte) {
    uint64_t blockedSince = 0;
    for (;;) {
        ssize_t written = ::write(port.fd, &byte, 1);
        if (written == 1) break;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            // The far end takes nothing (a peer that stopped reading): wait, with the way out.
            uint64_t now = lineNowMs();
            if (blockedSince == 0) blockedSince = now;
            if (lineUserGaveUp(port, console, now - blockedSince)) {
                lineFail(port, LineFailure::NoAnswer);
                return;
            }
            pollfd entry{port.fd, POLLOUT, 0};
            ::poll(&entry, 1, 20);
            continue;
        }
        // The device went away (a USB adapter pulled out, the far end of a
        // pseudo-terminal ended).
        lineFail(port, LineFailure::WriteFailed, written < 0 ? errno : 0);
        return;
    }
    if (!port.pacedByDriver) {
        // Keep the wire's time: the byte takes a character time after the one before it.
        uint64_t now = monotonicUs();
        uint64_t character = characterMicroseconds(port.baud);
        port.wireFreeAtUs = std::max(port.wireFreeAtUs, now) + character;
        // Characters stand queued for the wire, as in a serial driver's queue
        // (kept at 32 to 64 below): a PC held up for a while (a busy machine)
        // must not leave the wire idle in a block, for the boot ROM ends its
        // load after four idle character times.
        uint64_t allowance = queuedAheadCharacters * character;
        if (port.wireFreeAtUs > now + allowance) {
            lineFlushNowAndThen(port, console);
            ::usleep(static_cast<useconds_t>(port.wireFreeAtUs - now - allowance));
        }
        return;
    }
    constexpr int highWater = 64;
    int queued = 0;
    if (ioctl(port.fd, TIOCOUTQ, &queued) == 0 && queued > highWater && port.baud > 0) {
        unsigned characterUs = 10000000u / port.baud;
        while (queued > highWater / 2) {
            lineFlushNowAndThen(port, console);
            ::usleep(static_cast<useconds_t>(characterUs * static_cast<unsigned>(queued - highWater / 2)));
            if (ioctl(port.fd, TIOCOUTQ, &queued) != 0) break;
        }
    }
}

void serialDeviceDrainOutput(SerialPort& port, Console& console) {
    if (!port.pacedByDriver) {
        uint64_t now = monotonicUs();
        if (port.wireFreeAtUs > now) ::usleep(static_cast<useconds_t>(port.wireFreeAtUs - now));
        return;
    }
    uint64_t start = lineNowMs();
    int queued = 0;
    while (ioctl(port.fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        ::usleep(5000);
        if (lineUserGaveUp(port, console, lineNowMs() - start)) {
            lineFail(port, LineFailure::NoAnswer);
            return;
        }
    }
    tcdrain(port.fd);
}

void serialDeviceClose(SerialPort& port) {
    if (port.fd >= 0) ::close(port.fd);
    port.fd = -1;
    port.received.clear();
}

