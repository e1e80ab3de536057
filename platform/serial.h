// The serial line to the board: send, receive and wait over one plain record,
// with the way out by Esc. Its far end is either a serial device (termios,
// platform/serial_device.h) or a far end in the same process (the virtual
// board, a test's scripted peer) given to the line as a LinePeer.
//
// Every receive has a way out: while the PC waits for a byte, Esc (pressed while
// the board has been silent for a moment, or pressed again while it keeps
// talking) ends the wait; the line is then marked aborted with the reason in
// its failure record, and every further operation of the command does nothing.
// The line writes no messages: the link layer turns the record into the panel's
// text. The next command sets the line up anew.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

struct Console;
struct Clock;

// A far end in the same process. The line calls these instead of a device; the
// context is the far end's own record.
enum class PeerWait : uint8_t { Arrived, NothingYet, Never };
struct LinePeer {
    void* context = nullptr;
    void (*setBaud)(void* context, uint32_t baud) = nullptr;
    void (*send)(void* context, uint8_t byte, uint32_t baud) = nullptr;
    bool (*ready)(void* context) = nullptr;                 // a byte has arrived; no time passes
    bool (*take)(void* context, uint8_t& byte) = nullptr;   // takes it; no time passes
    // Lets the far end run up to that many microseconds of its time while the
    // PC waits; Never: no byte will ever come (a script that has ended).
    PeerWait (*await)(void* context, uint32_t microseconds) = nullptr;
    void (*dialogueWaitMs)(void* context, unsigned milliseconds) = nullptr;  // a wait of the dialogue
    void (*runOnMs)(void* context, unsigned milliseconds) = nullptr;         // after a dialogue
    void (*resetForBootstrap)(void* context) = nullptr;
};

enum class LineBackend : uint8_t { None, SerialDevice, Peer };

// Why the line stopped. The first reason of a command sticks.
enum class LineFailure : uint8_t {
    None,
    NoAnswer,        // the user gave up waiting (Esc, or a console whose input has ended), or the peer has ended
    LeftBusyLine,    // Esc while the board kept talking
    OpenFailed,      // the device did not open (failureError: errno; EWOULDBLOCK: held by another program)
    NotATerminal,    // the device is no serial line
    SpeedRejected,   // the device refused the speed (failureBaud)
    DeviceGone,      // hang-up, end of file or a read error (failureError: errno or 0)
    WriteFailed,     // a write to the device failed (failureError: errno)
    Unavailable,     // the link layer had no far end to offer (set by the caller)
};

struct SerialPort {
    LineBackend backend = LineBackend::None;
    int fd = -1;                         // SerialDevice
    std::string deviceName;              // for messages
    uint32_t baud = 0;                   // current line speed
    LinePeer peer;                       // Peer
    bool peerFixed = false;              // a peer set from outside (a test) wins over the settings
    // Bytes that have arrived and are not yet taken: read from a device, or
    // sent by an in-process far end while the PC waited for a key (kept as a
    // serial driver's input buffer keeps them). A new command starts without.
    std::deque<uint8_t> received;
    bool aborted = false;                // the command's dialogue ended; sticky until beginLinkCommand
    LineFailure failure = LineFailure::None;
    int failureError = 0;
    uint32_t failureBaud = 0;
    bool failureReported = false;        // the link layer has put the reason into the panel already
    uint64_t lastScreenFlushMs = 0;      // a running program's output reaches the terminal while it streams
    // A pseudo-terminal (tavo-board) has no wire that would pace the bytes; the
    // PC then keeps the wire's time itself, as its UART would.
    bool pacedByDriver = true;
    uint64_t wireFreeAtUs = 0;           // when the last byte sent has left the (emulated) wire
    uint32_t deviceBaud = 0;             // the speed the device is set to (0: not yet)
    uint64_t escapeWaitingSinceMs = 0;   // an Esc nobody takes (a busy program that reads no keys)
    uint32_t unreadEscapeMs = 1000;      // ... ends the wait after this long, however busy the line
    // Esc pressed again within this time ends a wait whatever the board sends;
    // a held Esc repeats and counts the same.
    uint32_t escapeAgainMs = 2000;
    uint64_t lastEscapeSeenMs = 0;       // when the line last saw an Esc come from the keyboard (0: none)
    std::size_t escapesQueuedBefore = 0; // Escs in the key queue at the last look
    // How long the board must have been silent before a waiting Esc ends a receive.
    // While a user program runs, its own keys (Esc too) must reach it through the
    // key requests, so Esc only counts once the line has gone quiet.
    uint32_t quietBeforeEscMs = 500;
};

// Baud codes of the dialogues: 4 for the 68HC11's bootstrap program, 7 for the
// resident monitor.
constexpr int baudCodeBootstrap = 4;
constexpr int baudCodeMonitor = 7;

// The PC UART's divisor for a baud code: baseDivisor (96 for code 4, 12 for code
// 7, otherwise the code itself) x 8 MHz / crystalHz, rounded half away from zero;
// its low 16 bits. 0 when crystalHz is not positive or the divisor comes out 0.
uint16_t uartDivisor(int baudCode, int32_t crystalHz);
// The line speed of a divisor on the PC's 1.8432 MHz UART clock (115200 / divisor),
// rounded to the nearest whole baud.
uint32_t baudOfDivisor(uint16_t divisor);

// --- the line's operations ------------------------------------------------------
// The console is where the user's Esc comes from and where a running program's
// output is brought up to date; the clock times the device's waits.
void lineBeginCommand(SerialPort&);                // the previous command's abort is forgotten
void lineFail(SerialPort&, LineFailure, int error = 0);  // aborts with that reason (the first one sticks)
// The line speaks to an in-process far end from now on.
void lineUsePeer(SerialPort&, const LinePeer&, uint32_t baud);
void lineResetForBootstrap(SerialPort&);
void lineSend(SerialPort&, Console&, uint8_t byte);
bool lineByteAvailable(SerialPort&);               // does not wait
uint8_t lineReceive(SerialPort&, Console&);        // waits; 0 once aborted
void lineDrainInput(SerialPort&);                  // throw away every waiting byte
// Waits until a byte has arrived (true) or limitMs have passed (false): the
// far end's time for a peer, real time on a device. Esc ends the wait as it
// ends a receive (the line is then aborted).
bool lineAwaitByte(SerialPort&, Console&, unsigned limitMs);
// A wait of the dialogue: the far end's time for a peer, a real sleep on a
// device (after the bytes sent so far have left the wire).
void lineWaitMs(SerialPort&, Console&, Clock&, unsigned milliseconds);
// Lets a peer go on running for a while after a dialogue that leaves it working
// on its own; on a device the bytes sent are let out and the line is looked at
// once more (a far end that hung up ends the command).
void lineLetRunMs(SerialPort&, Console&, unsigned milliseconds);
void lineClose(SerialPort&);                       // a device is closed; a peer is forgotten

// Milliseconds on the monotonic clock (the line's own time base).
uint64_t lineNowMs();
