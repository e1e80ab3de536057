// The built-in virtual board (COM=0) as the far end of the serial line. The
// board is created on first use and lives for the run, in the session. It
// keeps time as a real board does: while the PC talks to it, and while tavo
// waits for a key (the menu, the filer, the editor, every prompt), in real
// time or, unpaced, as fast as the PC can.
#pragma once
#include <cstdint>

struct Session;

// Creates the board if needed and makes it the line's far end at the PC's line
// speed; false (the line aborted, reason Unavailable) when there is none.
bool virtualLineOpen(Session&, uint32_t baud);
// VCDFILE: a new dump of the virtual board's pins for an eXec or Mon, started
// before its reset; false (the line aborted, the reason on line 5) where the
// file cannot be written. Nothing to do for a real board or without VCDFILE.
bool startPinDumpOfCommand(Session&);
// Writes the board's state file now if EEPROM or CONFIG changed; where it cannot
// be written, the panel says so and why (the next save tries again); a pin
// dump that runs is written out as far as it goes. The menu calls it after
// every command.
void keepVirtualBoardState(Session&);
// Puts the board away; it keeps its EEPROM and CONFIG in its file.
void virtualLineClose(Session&);
