#include "platform/serial.h"

#include <algorithm>
#include <cmath>
#include <time.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_device.h"

// The live terminal's key reader (terminal/terminal_live.cpp): one key, if one
// has been typed, into the console's queue.
bool pollLiveKeys(Console&, bool wait);

uint64_t lineNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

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

// --- the way out ------------------------------------------------------------------------------

namespace {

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

// Removes the queued keys up to and including the count-th Esc.
void dropThroughEscape(std::deque<uint8_t>& keys, std::size_t count) {
    auto key = keys.begin();
    for (; key != keys.end(); ++key)
        if (*key == keyEscape && --count == 0) break;
    keys.erase(keys.begin(), key == keys.end() ? key : key + 1);
}

// Esc pressed again ends a wait whatever the board sends: a board that keeps
// talking would otherwise hold the PC for good (the single Esc only counts once
// the line is quiet, so that a running program gets its own Esc keys). Two Escs
// in the queue, or a new Esc within escapeAgainMs of the last one the line saw
// (a running program may have taken the first), are the user's "get me out".
bool escapePressedAgain(SerialPort& port, Console& console) {
    std::deque<uint8_t>& keys = console.pendingKeys;
    std::size_t queued = static_cast<std::size_t>(std::count(keys.begin(), keys.end(), keyEscape));
    if (queued >= 2) {
        dropThroughEscape(keys, 2);
        port.lastEscapeSeenMs = 0;
        port.escapesQueuedBefore = 0;
        return true;
    }
    bool fresh = queued > port.escapesQueuedBefore;
    port.escapesQueuedBefore = queued;
    if (!fresh || !console.live) return false;
    uint64_t now = lineNowMs();
    if (port.lastEscapeSeenMs != 0 && now - port.lastEscapeSeenMs <= port.escapeAgainMs) {
        dropThroughEscape(keys, 1);
        port.lastEscapeSeenMs = 0;
        port.escapesQueuedBefore = 0;
        return true;
    }
    port.lastEscapeSeenMs = now;
    return false;
}

}  // namespace

void lineFlushNowAndThen(SerialPort& port, Console& console) {
    uint64_t now = lineNowMs();
    if (now - port.lastScreenFlushMs < 30) return;
    port.lastScreenFlushMs = now;
    flushConsole(console);
}

namespace {
// A console that no user can type on (no terminal, or the terminal's input has
// closed) cannot send an Esc: a board silent for this long counts as given up.
constexpr uint64_t consoleWithoutKeyboardGivesUpMs = 5000;
}  // namespace

// While the PC waits for the board: has the user given up? Esc counts once the
// board has been silent for a moment (a running program's own Esc keys reach it
// through its key requests). A console no user can type on gives up after a while.
bool lineUserGaveUp(SerialPort& port, Console& console, uint64_t quietMs) {
    takeTypedKeys(console);
    // No user can type Esc (a console without a terminal, or the live
    // terminal's input has closed): the wait is given up after a quiet while.
    if ((!console.live || console.inputClosed) && quietMs >= consoleWithoutKeyboardGivesUpMs) return true;
    if (quietMs < port.quietBeforeEscMs) return false;
    std::deque<uint8_t>& keys = console.pendingKeys;
    if (std::find(keys.begin(), keys.end(), keyEscape) == keys.end()) return false;
    dropThroughEscape(keys, 1);
    port.escapesQueuedBefore = 0;
    return true;
}

// --- the port operations ------------------------------------------------------------------

namespace {

bool takeByte(SerialPort& port, uint8_t& byte) {
    switch (port.backend) {
    case LineBackend::Peer:
        if (port.received.empty()) return port.peer.take(port.peer.context, byte);
        byte = port.received.front();
        port.received.pop_front();
        return true;
    case LineBackend::SerialDevice:
        if (!serialDevicePoll(port, 0)) return false;
        byte = port.received.front();
        port.received.pop_front();
        return true;
    case LineBackend::None:
        return false;
    }
    return false;
}

// A receive while the board keeps the line busy: a program that prints without
// pause never leaves the line quiet, so the terminal is brought up to date now
// and then all the same, and the user's Esc is looked at.
bool leftWhileBusy(SerialPort& port, Console& console) {
    if (!console.live) return escapePressedAgain(port, console);
    uint64_t now = lineNowMs();
    if (now - port.lastScreenFlushMs < 30) return false;
    takeTypedKeys(console);
    port.lastScreenFlushMs = now;
    if (escapePressedAgain(port, console)) return true;
    // A program that keeps the line busy and reads no keys: an Esc left
    // lying for a second is the user's way out all the same.
    std::deque<uint8_t>& keys = console.pendingKeys;
    bool escapeWaiting = std::find(keys.begin(), keys.end(), keyEscape) != keys.end();
    if (!escapeWaiting) {
        port.escapeWaitingSinceMs = 0;
    } else if (port.escapeWaitingSinceMs == 0) {
        port.escapeWaitingSinceMs = now;
    } else if (now - port.escapeWaitingSinceMs >= port.unreadEscapeMs) {
        dropThroughEscape(keys, 1);
        port.escapeWaitingSinceMs = 0;
        port.escapesQueuedBefore = 0;
        return true;
    }
    return false;
}

}  // namespace

void lineBeginCommand(SerialPort& port) {
    port.aborted = false;
    port.failure = LineFailure::None;
    port.failureError = 0;
    port.failureBaud = 0;
    port.failureReported = false;
    port.escapeWaitingSinceMs = 0;
    port.lastEscapeSeenMs = 0;
    port.escapesQueuedBefore = 0;
    port.received.clear();
}

void lineFail(SerialPort& port, LineFailure reason, int error) {
    if (!port.aborted || port.failure == LineFailure::None) {
        port.failure = reason;
        port.failureError = error;
    }
    port.aborted = true;
}

void lineUsePeer(SerialPort& port, const LinePeer& peer, uint32_t baud) {
    port.backend = LineBackend::Peer;
    port.peer = peer;
    port.baud = baud;
    if (peer.setBaud) peer.setBaud(peer.context, baud);
}

void lineResetForBootstrap(SerialPort& port) {
    if (port.backend == LineBackend::Peer && port.peer.resetForBootstrap)
        port.peer.resetForBootstrap(port.peer.context);
}

void lineSend(SerialPort& port, Console& console, uint8_t byte) {
    if (port.aborted) return;
    switch (port.backend) {
    case LineBackend::Peer: port.peer.send(port.peer.context, byte, port.baud); break;
    case LineBackend::SerialDevice: serialDeviceSend(port, console, byte); break;
    case LineBackend::None: lineFail(port, LineFailure::Unavailable); break;
    }
}

bool lineByteAvailable(SerialPort& port) {
    if (port.aborted) return false;
    switch (port.backend) {
    case LineBackend::Peer: return !port.received.empty() || port.peer.ready(port.peer.context);
    case LineBackend::SerialDevice: return serialDevicePoll(port, 0);
    case LineBackend::None: return false;
    }
    return false;
}

uint8_t lineReceive(SerialPort& port, Console& console) {
    if (port.aborted) return 0;
    if (leftWhileBusy(port, console)) {
        lineFail(port, LineFailure::LeftBusyLine);
        return 0;
    }
    uint8_t byte = 0;
    if (takeByte(port, byte)) return byte;
    if (port.aborted) return 0;
    constexpr uint32_t sliceMs = 20;
    uint64_t quietMs = 0;
    uint64_t started = lineNowMs();
    for (;;) {
        switch (port.backend) {
        case LineBackend::Peer:
            switch (port.peer.await(port.peer.context, sliceMs * 1000)) {
            case PeerWait::Arrived:
                if (takeByte(port, byte)) return byte;
                break;
            case PeerWait::NothingYet:
                break;
            case PeerWait::Never:
                lineFail(port, LineFailure::NoAnswer);
                return 0;
            }
            quietMs += sliceMs;  // the peer's own time
            break;
        case LineBackend::SerialDevice:
            if (serialDevicePoll(port, static_cast<int>(sliceMs)) && takeByte(port, byte)) return byte;
            if (port.aborted) return 0;
            quietMs = lineNowMs() - started;
            break;
        case LineBackend::None:
            lineFail(port, LineFailure::Unavailable);
            return 0;
        }
        if (lineUserGaveUp(port, console, quietMs)) {
            lineFail(port, LineFailure::NoAnswer);
            return 0;
        }
    }
}

bool lineAwaitByte(SerialPort& port, Console& console, unsigned limitMs) {
    if (port.aborted) return false;
    if (lineByteAvailable(port)) return true;
    constexpr uint32_t sliceMs = 10;
    uint64_t waitedMs = 0;
    uint64_t started = lineNowMs();
    while (waitedMs < limitMs) {
        switch (port.backend) {
        case LineBackend::Peer:
            switch (port.peer.await(port.peer.context, sliceMs * 1000)) {
            case PeerWait::Arrived: return true;
            case PeerWait::NothingYet: break;
            case PeerWait::Never: return false;
            }
            waitedMs += sliceMs;  // the peer's own time
            break;
        case LineBackend::SerialDevice:
            if (serialDevicePoll(port, static_cast<int>(sliceMs))) return true;
            if (port.aborted) return false;
            waitedMs = lineNowMs() - started;
            break;
        case LineBackend::None: return false;
        }
        if (lineUserGaveUp(port, console, waitedMs)) {
            lineFail(port, LineFailure::NoAnswer);
            return false;
        }
    }
    return false;
}

void lineDrainInput(SerialPort& port) {
    uint8_t byte = 0;
    while (lineByteAvailable(port) && takeByte(port, byte)) {
    }
}

void lineWaitMs(SerialPort& port, Console& console, Clock& clock, unsigned milliseconds) {
    if (port.aborted) return;
    switch (port.backend) {
    case LineBackend::Peer: port.peer.dialogueWaitMs(port.peer.context, milliseconds); break;
    case LineBackend::SerialDevice:
        serialDeviceDrainOutput(port, console);
        if (!port.aborted) {
            flushConsole(console);
            waitMs(clock, milliseconds);
        }
        break;
    case LineBackend::None: break;
    }
}

void lineLetRunMs(SerialPort& port, Console& console, unsigned milliseconds) {
    if (port.aborted) return;
    switch (port.backend) {
    case LineBackend::Peer:
        if (port.peer.runOnMs) port.peer.runOnMs(port.peer.context, milliseconds);
        break;
    case LineBackend::SerialDevice:
        // Nothing to wait for on a real board, but a far end that went away
        // while the last bytes were on their way must not pass for success.
        serialDeviceDrainOutput(port, console);
        if (!port.aborted) serialDevicePoll(port, 0);
        break;
    case LineBackend::None: break;
    }
}

void lineClose(SerialPort& port) {
    serialDeviceClose(port);
    port.peer = LinePeer{};
    port.backend = LineBackend::None;
}

