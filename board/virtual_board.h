// The PC's view of the in-process virtual board: the far end of the serial line.
// The board advances in lock-step with the PC side: sending a byte runs the
// board for that byte's time on the wire, a receive runs it until a byte has
// arrived, a wait of n ms runs n ms of board time. Paced, the board never runs
// ahead of the wall clock.
#pragma once
#include <cstdint>
#include <string>

struct VirtualBoard;

enum class BoardResetMode : uint8_t { Bootstrap, SingleChip, Expanded };

struct VirtualBoardOptions {
    bool paced = true;          // false: as fast as the host can (tests, benchmarks)
    std::string stateFile;      // Linux path keeping EEPROM and CONFIG across runs; empty = none
    long long failStateWritesAfterBytes = -1;  // tests: the state file's writes fail (ENOSPC) past this
    uint32_t crystalHz = 8000000;  // the board's crystal (SPEED=); E is a quarter of it
};
// The crystals the virtual board accepts (the F1's E clock runs up to 5 MHz).
bool virtualBoardCrystalValid(int64_t crystalHz);

VirtualBoard* createVirtualBoard(const VirtualBoardOptions&);
// Writes the state file now if EEPROM or CONFIG changed since it was last
// written. False: it could not be replaced (error: errno); the change stays
// pending, so the next save tries again.
[[nodiscard]] bool keepBoardState(VirtualBoard&, int& error);
void destroyVirtualBoard(VirtualBoard*);
// Resets the chip with the mode pins set for mode (RAM keeps its contents).
void resetVirtualBoard(VirtualBoard&, BoardResetMode);
// A new Value Change Dump of the pins into the file at path (board/vcd.h),
// after the one that ran is finished; false: the file cannot be written
// (error: errno), and no dump runs.
bool startVirtualBoardPinDump(VirtualBoard&, const std::string& path, int& error);
// Writes what the dump holds so far to its file (at the end of a command).
void flushVirtualBoardPinDump(VirtualBoard&);
// The PC UART's speed; the bit-level line model samples with it.
void setPcLineBaud(VirtualBoard&, uint32_t baud);
// The PC sends one byte: it goes on the wire at the PC's speed and the board runs
// for one character time.
void sendPcByte(VirtualBoard&, uint8_t byte);
// A byte has completely arrived at the PC's UART (no board time passes).
bool pcByteReady(const VirtualBoard&);
// Takes the oldest arrived byte; false if none has arrived.
bool takePcByte(VirtualBoard&, uint8_t& byte);
// Runs the board until a byte has arrived at the PC or maxMicroseconds of board
// time have passed; true if a byte is ready. The PC side calls it in slices so
// that it can watch the keyboard (Esc) in between.
bool runUntilPcByte(VirtualBoard&, uint32_t maxMicroseconds);
// Runs milliseconds of board time.
void runVirtualBoardMs(VirtualBoard&, uint32_t milliseconds);
