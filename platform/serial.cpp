#include "platform/serial.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

#include "platform/cp437.h"
#include "platform/serial_virtual.h"
#include "shell/session.h"

// The live terminal's key reader (platform/terminal_live.cpp): one key, if one
// has been typed, into the console's queue.
bool pollLiveKeys(Console&, bool wait);

// --- the scripted peer -----------------------------------------------------------------

void scriptExpect(LinkScript& script, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Expect, byte});
}
void scriptExpectBytes(LinkScript& script, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Expect, byte});
}
void scriptReply(LinkScript& script, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Reply, byte});
}
void scriptReplyBytes(LinkScript& script, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) script.steps.push_back({ScriptAction::Reply, byte});
}
void scriptWait(LinkScript& script, uint32_t milliseconds) {
    script.steps.push_back({ScriptAction::Wait, milliseconds});
}
void scriptAnyBytes(LinkScript& script, uint32_t count) {
    script.steps.push_back({ScriptAction::AnyBytes, count});
}
void scriptWhenAsked(LinkScript& script) { script.steps.push_back({ScriptAction::WhenAsked, 0}); }
bool scriptFinished(const LinkScript& script) {
    return script.next >= script.steps.size() && script.toPc.empty() && script.anyLeft == 0;
}

namespace {

void scriptFail(LinkScript& script, std::string text) {
    if (script.failure.empty())
        script.failure = "after " + std::to_string(script.sent.size()) + " bytes sent: " + std::move(text);
}

// Releases the replies that stand next in the script.
void scriptRelease(LinkScript& script) {
    while (script.next < script.steps.size() && script.steps[script.next].action == ScriptAction::Reply)
        script.toPc.push_back(static_cast<uint8_t>(script.steps[script.next++].value));
}

void scriptSend(LinkScript& script, uint8_t byte, uint32_t baud) {
    script.sent.push_back(byte);
    script.sentBaud.push_back(baud);
    scriptRelease(script);
    if (script.anyLeft > 0) {
        if (--script.anyLeft == 0) ++script.next;
        scriptRelease(script);
        return;
    }
    if (script.next >= script.steps.size()) {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected byte %02X after the end of the script", byte);
        scriptFail(script, text);
        return;
    }
    ScriptStep& step = script.steps[script.next];
    char text[128];
    switch (step.action) {
    case ScriptAction::Expect:
        if (step.value != byte) {
            std::snprintf(text, sizeof text, "expected %02X, got %02X (step %zu)", step.value, byte, script.next);
            scriptFail(script, text);
        }
        ++script.next;
        break;
    case ScriptAction::Wait:
        std::snprintf(text, sizeof text, "expected a wait of %u ms, got byte %02X (step %zu)", step.value, byte,
                      script.next);
        scriptFail(script, text);
        ++script.next;
        break;
    case ScriptAction::AnyBytes:
        script.anyLeft = step.value;
        if (--script.anyLeft == 0) ++script.next;
        break;
    case ScriptAction::Reply:
        break;  // released above
    case ScriptAction::WhenAsked:
        std::snprintf(text, sizeof text, "expected the PC to wait for a byte, got byte %02X (step %zu)", byte,
                      script.next);
        scriptFail(script, text);
        ++script.next;
        break;
    }
    scriptRelease(script);
}

void scriptWaitMs(LinkScript& script, unsigned milliseconds) {
    script.waits.push_back(milliseconds);
    scriptRelease(script);
    if (script.next < script.steps.size() && script.steps[script.next].action == ScriptAction::Wait) {
        if (milliseconds < script.steps[script.next].value) {
            char text[128];
            std::snprintf(text, sizeof text, "waited %u ms, expected at least %u ms (step %zu)", milliseconds,
                          script.steps[script.next].value, script.next);
            scriptFail(script, text);
        }
        ++script.next;
        scriptRelease(script);
    }
}

// --- a real serial device ----------------------------------------------------------------

// The kernel's termios2 record and its ioctls, for line speeds that have no
// B-constant (a 4.9152 MHz crystal gives 5760 baud at the monitor's divisor).
struct LinuxTermios2 {
    uint32_t inputFlags;
    uint32_t outputFlags;
    uint32_t controlFlags;
    uint32_t localFlags;
    uint8_t lineDiscipline;
    uint8_t controlCharacters[19];
    uint32_t inputSpeed;
    uint32_t outputSpeed;
};
static_assert(sizeof(LinuxTermios2) == 44);
constexpr unsigned long getTermios2 = _IOR('T', 0x2A, LinuxTermios2);
constexpr unsigned long setTermios2 = _IOW('T', 0x2B, LinuxTermios2);
constexpr uint32_t speedMask = 0010017;      // the baud field of the control flags
constexpr uint32_t speedOther = 0010000;     // "the speed is in the speed fields"
constexpr uint32_t inputSpeedShift = 16;     // the input baud field sits above the output one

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

std::string openFailureText(int error) {
    switch (error) {
    case ENOENT: case ENXIO: case ENODEV: return "nicht vorhanden";
    case EACCES: case EPERM: return "keine Zugriffsrechte";
    case EBUSY: case EWOULDBLOCK: return "belegt";
    case ENOTTY: return "keine serielle Schnittstelle";
    default: return "nicht zu öffnen (" + std::string(std::strerror(error)) + ")";
    }
}

void reportPortFailure(Session& session, const std::string& device, const std::string& reason) {
    setPanelLine(session.panel, 5, utf8ToCp437("Schnittstelle " + device + " " + reason));
    session.serial.aborted = true;
    session.serial.failureReported = true;
}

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
    if (named) return true;
    LinuxTermios2 other{};
    if (ioctl(fd, getTermios2, &other) != 0) return false;
    other.controlFlags &= ~(speedMask | (speedMask << inputSpeedShift));
    other.controlFlags |= speedOther | (speedOther << inputSpeedShift);
    other.inputSpeed = baud;
    other.outputSpeed = baud;
    return ioctl(fd, setTermios2, &other) == 0;
}

uint64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

uint64_t monotonicMs() { return monotonicUs() / 1000; }

// Unix98 pseudo-terminal slaves (/dev/pts/N) have these major numbers.
bool isPseudoTerminal(int fd) {
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    unsigned number = major(info.st_rdev);
    return number >= 136 && number <= 143;
}

constexpr useconds_t pseudoTerminalSettleUs = 50000;

// One character of 8N1 on the wire: start bit, 8 data bits, stop bit.
uint64_t characterMicroseconds(uint32_t baud) { return baud ? 10000000u / baud : 0; }

}  // namespace

// --- settings to line ------------------------------------------------------------------------

uint16_t uartDivisor(int baudCode, int32_t crystalHz) {
    if (crystalHz <= 0) return 0;
    double base = baudCode == baudCodeBootstrap ? 96.0 : baudCode == baudCodeMonitor ? 12.0 : baudCode;
    double divisor = std::round(base * 8000000.0 / crystalHz);
    if (divisor < 1.0 || divisor > 4294967295.0) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(divisor) & 0xFFFF);
}

uint32_t baudOfDivisor(uint16_t divisor) {
    if (divisor == 0) return 0;
    return (115200u + divisor / 2) / divisor;
}

bool standardBaudRate(uint32_t speed) {
    for (const NamedRate& rate : namedRates)
        if (rate.baud == speed) return true;
    return false;
}

std::string serialDevicePath(const Settings& settings) {
    if (!settings.port.empty()) return settings.port;
    if (settings.comPort == 0) return "";
    if (settings.comPort <= 4) return "/dev/ttyS" + std::to_string(settings.comPort - 1);
    return "/dev/ttyUSB" + std::to_string(settings.comPort - 5);
}

// --- the port operations ------------------------------------------------------------------

namespace {

void drainDeviceOutput(Session& session);

bool openDevice(Session& session, const std::string& device, uint32_t baud) {
    SerialPort& port = session.serial;
    if (port.fd >= 0 && port.deviceName != device) {
        ::close(port.fd);
        port.fd = -1;
        port.received.clear();
    }
    if (port.fd < 0) {
        // Non-blocking so that a modem line without carrier cannot hold the open.
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            reportPortFailure(session, device, openFailureText(errno));
            return false;
        }
        if (!isatty(fd)) {
            ::close(fd);
            reportPortFailure(session, device, openFailureText(ENOTTY));
            return false;
        }
        // Another program (or another TAVO) holding the line would garble both dialogues.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            reportPortFailure(session, device, openFailureText(error));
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
        drainDeviceOutput(session);
    }
    uint32_t before = port.deviceBaud;
    if (!setDeviceSpeed(port.fd, baud)) {
        reportPortFailure(session, device, "lässt sich nicht einstellen (" + std::to_string(baud) + " Baud)");
        return false;
    }
    port.deviceBaud = baud;
    // The far end of a pseudo-terminal learns the speed by looking at the
    // settings now and then; the next byte must not overtake the change.
    if (!port.pacedByDriver && before != baud) ::usleep(pseudoTerminalSettleUs);
    return true;
}

// Reads whatever the device has delivered, without waiting (or up to timeout ms).
bool pollDevice(SerialPort& port, int timeoutMs) {
    if (!port.received.empty()) return true;
    pollfd entry{port.fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[512];
    ssize_t count = ::read(port.fd, buffer, sizeof buffer);
    if (count <= 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        port.aborted = true;  // the device is gone (adapter pulled out, board program ended)
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) port.received.push_back(buffer[i]);
    return !port.received.empty();
}

// Brings the screen up to date and every key typed so far into the console's
// queue. keyPressed alone looks no further once a key is queued, so an Esc typed
// after any other key would never be seen while the PC waits for the board.
void takeTypedKeys(Console& console) {
    if (!console.live) return;
    flushConsole(console);
    constexpr int keysPerLook = 32;
    for (int i = 0; i < keysPerLook && pollLiveKeys(console, false); ++i) {
    }
}

// While the PC waits for the board: has the user given up? Esc counts once the
// board has been silent for a moment (a running program's own Esc keys reach it
// through its key requests). A test console without keys gives up after a while.
bool userGaveUp(Session& session, uint64_t quietMs) {
    Console& console = session.console;
    SerialPort& port = session.serial;
    takeTypedKeys(console);
    if (!console.live && quietMs >= port.quietBeforeGivingUpMs) return true;
    if (quietMs < port.quietBeforeEscMs) return false;
    for (auto key = console.pendingKeys.begin(); key != console.pendingKeys.end(); ++key) {
        if (*key == keyEscape) {
            console.pendingKeys.erase(console.pendingKeys.begin(), key + 1);
            return true;
        }
    }
    return false;
}

bool takeByte(SerialPort& port, uint8_t& byte) {
    switch (port.backend) {
    case LinkBackend::Script:
        scriptRelease(*port.script);
        if (port.script->toPc.empty()) return false;
        byte = port.script->toPc.front();
        port.script->toPc.pop_front();
        return true;
    case LinkBackend::VirtualBoard:
        return virtualLineTake(port, byte);
    case LinkBackend::SerialDevice:
        if (!pollDevice(port, 0)) return false;
        byte = port.received.front();
        port.received.pop_front();
        return true;
    case LinkBackend::None:
        return false;
    }
    return false;
}

// The screen follows a long send (progress marks) without a refresh per byte.
void flushNowAndThen(Session& session) {
    uint64_t now = monotonicMs();
    if (now - session.serial.lastScreenFlushMs < 30) return;
    session.serial.lastScreenFlushMs = now;
    flushConsole(session.console);
}

// One send with the device's output kept short: the kernel queue never runs
// dry (no gaps on the wire) but the screen's progress marks follow the line.
void sendDeviceByte(Session& session, uint8_t byte) {
    SerialPort& port = session.serial;
    uint64_t blockedSince = 0;
    for (;;) {
        ssize_t written = ::write(port.fd, &byte, 1);
        if (written == 1) break;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            // The far end takes nothing (a peer that stopped reading): wait, with the way out.
            uint64_t now = monotonicMs();
            if (blockedSince == 0) blockedSince = now;
            if (userGaveUp(session, now - blockedSince)) {
                port.aborted = true;
                return;
            }
            pollfd entry{port.fd, POLLOUT, 0};
            ::poll(&entry, 1, 20);
            continue;
        }
        port.aborted = true;  // the device went away (a USB adapter pulled out)
        return;
    }
    if (!port.pacedByDriver) {
        // Keep the wire's time: the byte takes a character time after the one before it.
        uint64_t now = monotonicUs();
        uint64_t character = characterMicroseconds(port.baud);
        port.wireFreeAtUs = std::max(port.wireFreeAtUs, now) + character;
        // A few characters may stand in the transmitter, as in a UART with a FIFO.
        uint64_t allowance = 4 * character;
        if (port.wireFreeAtUs > now + allowance) {
            flushNowAndThen(session);
            ::usleep(static_cast<useconds_t>(port.wireFreeAtUs - now - allowance));
        }
        return;
    }
    constexpr int highWater = 64;
    int queued = 0;
    if (ioctl(port.fd, TIOCOUTQ, &queued) == 0 && queued > highWater && port.baud > 0) {
        unsigned characterUs = 10000000u / port.baud;
        while (queued > highWater / 2) {
            flushNowAndThen(session);
            ::usleep(static_cast<useconds_t>(characterUs * static_cast<unsigned>(queued - highWater / 2)));
            if (ioctl(port.fd, TIOCOUTQ, &queued) != 0) break;
        }
    }
}

// Waits until every byte sent has left a real device, with the usual way out.
void drainDeviceOutput(Session& session) {
    SerialPort& port = session.serial;
    if (!port.pacedByDriver) {
        uint64_t now = monotonicUs();
        if (port.wireFreeAtUs > now) ::usleep(static_cast<useconds_t>(port.wireFreeAtUs - now));
        return;
    }
    uint64_t start = monotonicMs();
    int queued = 0;
    while (ioctl(port.fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        ::usleep(5000);
        if (userGaveUp(session, monotonicMs() - start)) {
            port.aborted = true;
            return;
        }
    }
    tcdrain(port.fd);
}

}  // namespace

void beginLinkCommand(Session& session) {
    session.serial.aborted = false;
    session.serial.failureReported = false;
    session.serial.leftBusyLine = false;
    session.serial.escapeWaitingSinceMs = 0;
    session.serial.received.clear();
}

void resetBoardForBootstrap(Session& session) {
    if (session.serial.backend == LinkBackend::VirtualBoard) virtualLineReset(session.serial);
}

bool openPort(Session& session, int baudCode) {
    SerialPort& port = session.serial;
    if (port.aborted) return false;
    const Settings& settings = session.settings;
    uint16_t divisor = uartDivisor(baudCode, settings.crystalHz);
    if (divisor == 0) {
        setPanelLine(session.panel, 5,
                     utf8ToCp437("Quarzfrequenz SPEED=" + std::to_string(settings.crystalHz) +
                                 " ungültig: keine Baudrate möglich (RIREDARO.TTX)"));
        port.aborted = true;
        port.failureReported = true;
        return false;
    }
    uint32_t baud = baudOfDivisor(divisor);
    if (port.script) {
        port.backend = LinkBackend::Script;
        port.baud = baud;
        port.deviceName = "Testpartner";
        return true;
    }
    std::string device = serialDevicePath(settings);
    if (device.empty()) {
        if (!virtualLineOpen(session, baud)) return false;
        port.backend = LinkBackend::VirtualBoard;
        port.baud = baud;
        return true;
    }
    port.backend = LinkBackend::SerialDevice;
    port.baud = baud;
    if (!openDevice(session, device, baud)) return false;
    return true;
}

void sendByte(Session& session, uint8_t byte) {
    SerialPort& port = session.serial;
    if (port.aborted) return;
    switch (port.backend) {
    case LinkBackend::Script: scriptSend(*port.script, byte, port.baud); break;
    case LinkBackend::VirtualBoard: virtualLineSend(port, byte); break;
    case LinkBackend::SerialDevice: sendDeviceByte(session, byte); break;
    case LinkBackend::None: port.aborted = true; break;
    }
}

void sendWord(Session& session, uint16_t value) {
    sendByte(session, static_cast<uint8_t>(value >> 8));
    sendByte(session, static_cast<uint8_t>(value));
}

bool byteAvailable(Session& session) {
    SerialPort& port = session.serial;
    if (port.aborted) return false;
    switch (port.backend) {
    case LinkBackend::Script:
        scriptRelease(*port.script);
        return !port.script->toPc.empty();
    case LinkBackend::VirtualBoard: {
        return virtualLineReady(port);
    }
    case LinkBackend::SerialDevice: return pollDevice(port, 0);
    case LinkBackend::None: return false;
    }
    return false;
}

uint8_t receiveByte(Session& session) {
    SerialPort& port = session.serial;
    if (port.aborted) return 0;
    if (session.console.live) {
        // A program that prints without pause never leaves the line quiet: bring
        // the terminal up to date now and then all the same.
        uint64_t now = monotonicMs();
        if (now - port.lastScreenFlushMs >= 30) {
            takeTypedKeys(session.console);
            port.lastScreenFlushMs = now;
            // A program that keeps the line busy and reads no keys: an Esc left
            // lying for a second is the user's way out all the same.
            std::deque<uint8_t>& keys = session.console.pendingKeys;
            bool escapeWaiting = std::find(keys.begin(), keys.end(), keyEscape) != keys.end();
            if (!escapeWaiting) {
                port.escapeWaitingSinceMs = 0;
            } else if (port.escapeWaitingSinceMs == 0) {
                port.escapeWaitingSinceMs = now;
            } else if (now - port.escapeWaitingSinceMs >= port.unreadEscapeMs) {
                keys.erase(keys.begin(), std::find(keys.begin(), keys.end(), keyEscape) + 1);
                port.escapeWaitingSinceMs = 0;
                port.aborted = true;
                port.leftBusyLine = true;
                return 0;
            }
        }
    }
    uint8_t byte = 0;
    if (takeByte(port, byte)) return byte;
    constexpr uint32_t sliceMs = 20;
    uint64_t quietMs = 0;
    uint64_t started = monotonicMs();
    for (;;) {
        switch (port.backend) {
        case LinkBackend::Script:
            if (port.script->next < port.script->steps.size() &&
                port.script->steps[port.script->next].action == ScriptAction::WhenAsked) {
                ++port.script->next;
                scriptRelease(*port.script);
                if (takeByte(port, byte)) return byte;
            }
            // The script has nothing more to say: a board that never answers.
            port.script->starved = true;
            port.aborted = true;
            return 0;
        case LinkBackend::VirtualBoard:
            if (virtualLineRun(port, sliceMs * 1000) && takeByte(port, byte)) return byte;
            quietMs += sliceMs;
            break;
        case LinkBackend::SerialDevice:
            if (pollDevice(port, static_cast<int>(sliceMs)) && takeByte(port, byte)) return byte;
            if (port.aborted) return 0;
            quietMs = monotonicMs() - started;
            break;
        case LinkBackend::None:
            port.aborted = true;
            return 0;
        }
        if (userGaveUp(session, quietMs)) {
            port.aborted = true;
            return 0;
        }
    }
}

uint8_t receiveEcho(Session& session) {
    uint8_t byte = receiveByte(session);
    sendByte(session, byte);
    return byte;
}

uint16_t receiveWordEcho(Session& session) {
    uint8_t high = receiveEcho(session);
    return static_cast<uint16_t>(high << 8 | receiveEcho(session));
}

void sendOnRequest(Session& session, uint8_t byte) {
    receiveByte(session);
    sendByte(session, byte);
}

void sendWordOnRequest(Session& session, uint16_t value) {
    sendOnRequest(session, static_cast<uint8_t>(value >> 8));
    sendOnRequest(session, static_cast<uint8_t>(value));
}

void drainInput(Session& session) {
    uint8_t byte = 0;
    while (byteAvailable(session) && takeByte(session.serial, byte)) {
    }
}

void linkWaitMs(Session& session, unsigned milliseconds) {
    SerialPort& port = session.serial;
    if (port.aborted) return;
    switch (port.backend) {
    case LinkBackend::Script: scriptWaitMs(*port.script, milliseconds); break;
    case LinkBackend::VirtualBoard: virtualLineWaitMs(port, milliseconds); break;
    case LinkBackend::SerialDevice:
        drainDeviceOutput(session);
        if (!port.aborted) {
            flushConsole(session.console);
            waitMs(session.clock, milliseconds);
        }
        break;
    case LinkBackend::None: break;
    }
}

void letBoardRunMs(Session& session, unsigned milliseconds) {
    SerialPort& port = session.serial;
    if (!port.aborted && port.backend == LinkBackend::VirtualBoard) virtualLineWaitMs(port, milliseconds);
}

bool linkAborted(const Session& session) { return session.serial.aborted; }

void reportNoAnswer(Session& session) {
    // A port that could not be opened has already said why.
    if (session.serial.failureReported) return;
    setPanelLine(session.panel, 5,
                 session.serial.leftBusyLine ? "Verbindung zum TAVO-System mit ESC getrennt"
                                             : "Keine Antwort vom TAVO-System");
}

void closeSerialPort(Session& session) {
    SerialPort& port = session.serial;
    virtualLineClose(port);
    if (port.fd >= 0) {
        ::close(port.fd);
        port.fd = -1;
    }
    port.backend = LinkBackend::None;
}

unsigned pendingOutputBytes(const Session& session) {
    if (session.serial.backend != LinkBackend::SerialDevice || session.serial.fd < 0) return 0;
    int queued = 0;
    return ioctl(session.serial.fd, TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<unsigned>(queued) : 0;
}
