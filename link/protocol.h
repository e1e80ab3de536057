// The byte protocol of the resident monitor on the board: the PC's commands
// while the user program is stopped, the board's events while it runs, and the
// lock-step register exchange.
#pragma once
#include <cstdint>
#include <span>

struct Session;

enum class MonitorCommand : uint8_t {
    ExchangeRegisters = 0,
    WriteMemory = 1,
    ReadMemory = 2,
    EndMonitor = 3,
    Go = 4,
    TraceStep = 5,
};

enum class BoardEvent : uint8_t {
    Ready = 0,
    KeyPressedQuery = 1,
    KeyRequest = 2,
    TraceStop = 3,
    IllegalOpcodeTrap = 4,
    UninitialisedInterrupt = 5,
    CursorPosition = 30,
};

// The registers of the stopped user program as the PC holds them while it works
// on them; read afresh for every use.
struct RegisterFrame {
    uint16_t pc = 0;
    uint16_t d = 0;    // A high, B low
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t sp = 0;   // as the user sees it; the line carries sp - 8
    uint8_t ccr = 0;   // S X H I N Z V C from bit 7 down
    bool operator==(const RegisterFrame&) const = default;
};

// The stack pointer on the line is the address of the stacked frame's first
// byte, 8 below what the interrupted program had (the 9-byte frame minus one).
constexpr uint16_t stackFrameOffset = 8;

void sendMonitorCommand(Session&, MonitorCommand);
// Register exchange: each of the eleven frame bytes comes from the board and is
// answered by the PC (SP high, SP low, CCR, B, A, X high, X low, Y high, Y low,
// PC high, PC low). Reading answers every byte with itself.
RegisterFrame readRegisters(Session&);
void writeRegisters(Session&, const RegisterFrame&);
// ReadMemory with the count 1; the board answers with the byte.
uint8_t readTargetByte(Session&, uint16_t address);
// WriteMemory with 1 to 128 bytes; nothing comes back.
void writeTargetBytes(Session&, uint16_t address, std::span<const uint8_t> bytes);
// Reads the registers, sets pc, writes them back and sends Go.
void startAt(Session&, uint16_t address);
// Ends the user program: pc 0 in the given frame, registers written, Go. The
// board's monitor starts afresh and reports Ready.
void endProgram(Session&, RegisterFrame);
