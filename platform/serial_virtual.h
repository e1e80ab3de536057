// The serial driver's side of the built-in virtual board (COM=0): the board is
// created on first use and lives for the run. Internal to platform/serial*.cpp.
#pragma once
#include <cstdint>

struct Session;
struct SerialPort;

// Creates the board if needed and sets the PC's line speed; false (reported in
// the panel) when this build has no virtual board.
bool virtualLineOpen(Session&, uint32_t baud);
void virtualLineReset(SerialPort&);
void virtualLineClose(SerialPort&);  // the board keeps its EEPROM and CONFIG in its file
void virtualLineSend(SerialPort&, uint8_t byte);
bool virtualLineTake(SerialPort&, uint8_t& byte);   // a byte that has arrived; no board time passes
bool virtualLineReady(SerialPort&);
bool virtualLineRun(SerialPort&, uint32_t microseconds);  // runs the board until a byte is there
void virtualLineWaitMs(SerialPort&, unsigned milliseconds);
