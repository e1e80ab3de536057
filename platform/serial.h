// The serial line to the board: a real device through termios (8N1, raw, no
// flow control), the built-in virtual board in lock-step with the PC side, or
// (tests) a scripted peer that checks every byte the PC sends.
// Owned by the target link; the record lives in the session for the whole run.
//
// Every receive has a way out: while the PC waits for a byte, Esc (pressed while
// the board has been silent for a moment) ends the wait; the port is then marked
// aborted, every further operation of the command does nothing, and the command
// reports "Keine Antwort vom TAVO-System". The next command sets the port up anew.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct Session;
struct Settings;
struct VirtualBoard;  // board/virtual_board.h

enum class LinkBackend : uint8_t { None, SerialDevice, VirtualBoard, Script };

// --- the scripted peer (tests) -------------------------------------------------
// A list of steps the far end works through: Expect checks the PC's next byte,
// Reply makes a byte available to the PC (as soon as the steps before it are
// done), Wait requires the PC's next action to be a wait of at least that many
// milliseconds. Any other byte, or a send where a wait belongs, is a failure.
// WhenAsked holds the replies after it back until the PC waits for a byte (a
// board that answers only after a while, not at once). AnyBytes takes that many
// bytes unchecked.
enum class ScriptAction : uint8_t { Expect, Reply, Wait, AnyBytes, WhenAsked };

struct ScriptStep {
    ScriptAction action;
    uint32_t value;   // the byte, the milliseconds, or (AnyBytes) how many bytes are taken unchecked
};

struct LinkScript {
    std::vector<ScriptStep> steps;
    std::size_t next = 0;
    uint32_t anyLeft = 0;            // bytes still taken unchecked by the current AnyBytes step
    std::deque<uint8_t> toPc;        // replies released so far, not yet received
    std::vector<uint8_t> sent;       // every byte the PC sent
    std::vector<uint32_t> sentBaud;  // the line speed of each sent byte
    std::vector<uint32_t> waits;     // every wait of the PC, in milliseconds
    std::string failure;             // first mismatch; empty while all is well
    bool starved = false;            // the PC waited for a byte the script never sends
};

// Script builders: expect(bytes), reply(bytes), wait(ms).
void scriptExpect(LinkScript&, std::initializer_list<uint8_t> bytes);
void scriptExpectBytes(LinkScript&, const std::vector<uint8_t>& bytes);
void scriptReply(LinkScript&, std::initializer_list<uint8_t> bytes);
void scriptReplyBytes(LinkScript&, const std::vector<uint8_t>& bytes);
void scriptWait(LinkScript&, uint32_t milliseconds);
void scriptAnyBytes(LinkScript&, uint32_t count);
void scriptWhenAsked(LinkScript&);
bool scriptFinished(const LinkScript&);  // every step done, nothing unreceived

struct SerialPort {
    LinkBackend backend = LinkBackend::None;
    int fd = -1;                         // SerialDevice
    std::string deviceName;              // for messages
    uint32_t baud = 0;                   // current line speed
    VirtualBoard* board = nullptr;       // VirtualBoard: created on first use, lives for the run
    LinkScript* script = nullptr;        // Script: the test's peer; set by the test, wins over the settings
    std::deque<uint8_t> received;        // SerialDevice: bytes read from the device, not yet taken
    bool aborted = false;                // the command's dialogue ended (Esc, no port); sticky until beginLinkCommand
    uint64_t lastScreenFlushMs = 0;      // a running program's output reaches the terminal while it streams
    // A pseudo-terminal (tavo-board) has no wire that would pace the bytes; the
    // PC then keeps the wire's time itself, as its UART would.
    bool pacedByDriver = true;
    uint64_t wireFreeAtUs = 0;
    uint32_t deviceBaud = 0;             // the speed the device is set to (0: not yet)           // when the last byte sent has left the (emulated) wire
    uint64_t escapeWaitingSinceMs = 0;   // an Esc nobody takes (a busy program that reads no keys)
    uint32_t unreadEscapeMs = 1000;      // ... ends the wait after this long, however busy the line
    bool failureReported = false;        // the abort's reason is already in the panel (no usable port)
    bool leftBusyLine = false;           // the abort was an Esc while the board kept talking
    // How long the board must have been silent before a waiting Esc ends a receive.
    // While a user program runs, its own keys (Esc too) must reach it through the
    // key requests, so Esc only counts once the line has gone quiet.
    uint32_t quietBeforeEscMs = 500;
    // A test console with no keys left counts as a user who gave up after this long.
    uint32_t quietBeforeGivingUpMs = 5000;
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
// The device a setting names: PORT wins; COM 1..4 are /dev/ttyS0..3, 5 and above
// /dev/ttyUSB(COM-5); COM 0 (the built-in virtual board) gives "".
std::string serialDevicePath(const Settings&);
// Whether speed is one of the rates termios names (B50 .. B4000000).
bool standardBaudRate(uint32_t speed);

// --- the port operations ----------------------------------------------------------
// A command that talks to the board calls this first: the previous command's
// abort is forgotten.
void beginLinkCommand(Session&);
// The board is expected in bootstrap mode: the virtual board is reset into it
// (as a board whose reset follows DTR would be); a real board is the user's job.
void resetBoardForBootstrap(Session&);
// Sets the port up at a baud code (may be called again to change the speed).
// false: no usable port (reported in the message panel with the device's name);
// the port is then aborted.
bool openPort(Session&, int baudCode);
void sendByte(Session&, uint8_t byte);
void sendWord(Session&, uint16_t value);          // high byte first
bool byteAvailable(Session&);                     // does not wait
uint8_t receiveByte(Session&);                    // waits; 0 once aborted
uint8_t receiveEcho(Session&);                    // receive, send it back
uint16_t receiveWordEcho(Session&);
void sendOnRequest(Session&, uint8_t byte);       // wait for a byte, discard it, send
void sendWordOnRequest(Session&, uint16_t value);
void drainInput(Session&);                        // throw away every waiting byte
// A wait of the dialogue: board time on the virtual line, a real sleep otherwise
// (after the bytes sent so far have left the wire).
void linkWaitMs(Session&, unsigned milliseconds);
// Lets a virtual board go on running for a while after a dialogue that leaves
// it working on its own (a real board does so while the user reads the
// panel); nothing happens on a real line.
void letBoardRunMs(Session&, unsigned milliseconds);
bool linkAborted(const Session&);
// Puts the reason of an abort into the panel (line 5): "Keine Antwort vom
// TAVO-System", or, when the user left a board that kept talking, "Verbindung
// zum TAVO-System mit ESC getrennt".
void reportNoAnswer(Session&);
// At the end of the run: the virtual board is put away (it keeps its EEPROM and
// CONFIG in its file), a device is closed.
void closeSerialPort(Session&);
// Bytes still on their way out of a real device (0 elsewhere).
unsigned pendingOutputBytes(const Session&);
