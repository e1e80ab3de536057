// The built-in virtual board (COM=0) as the far end of the serial line. The
// board is created on first use and lives for the run, in the session.
#pragma once
#include <cstdint>

struct Session;
struct VirtualBoard;

// Creates the board if needed and makes it the line's far end at the PC's line
// speed; false (the line aborted, reason Unavailable) when there is none.
bool virtualLineOpen(Session&, uint32_t baud);
// Writes the board's state file now if EEPROM or CONFIG changed; where it cannot
// be written, the panel says so and why (the next save tries again). The menu
// calls it after every command.
void keepVirtualBoardState(Session&);
// Puts the board away; it keeps its EEPROM and CONFIG in its file.
void virtualLineClose(Session&);
