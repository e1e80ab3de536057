// The command's side of the serial line: the line of platform/serial.h set up
// from the settings (a device, or the built-in virtual board for COM=0), its
// operations on the session, and the panel's messages for every reason the line
// can stop. Link and monitor commands talk to the board only through these.
#pragma once
#include <cstdint>
#include <string>

#include "platform/serial.h"

struct Session;
struct Settings;

// The device a setting names: PORT wins; COM 1..4 are /dev/ttyS0..3, 5 and above
// /dev/ttyUSB(COM-5); COM 0 (the built-in virtual board) gives "".
std::string serialDevicePath(const Settings&);

// A command that talks to the board calls this first: the previous command's
// abort is forgotten.
void beginLinkCommand(Session&);
// The board is expected in bootstrap mode: the virtual board is reset into it
// (as a board whose reset follows DTR would be); a real board is the user's job.
void resetBoardForBootstrap(Session&);
// Sets the port up at a baud code (may be called again to change the speed).
// false: no usable port (reported in the message panel, line 5, with the
// device's name and the reason); the port is then aborted.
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
// After a dialogue's own fixed wait: a byte the PC expects may still be on its
// way through a line that holds bytes back (a USB adapter's latency timer, a
// Bluetooth or network serial line deliver in bursts). Waits until a byte is
// there (true) or about a second has passed (false); Esc ends the wait and the
// command.
bool awaitLateByte(Session&);
// A wait of the dialogue: board time on the virtual line, a real sleep otherwise
// (after the bytes sent so far have left the wire).
void linkWaitMs(Session&, unsigned milliseconds);
// Lets a virtual board go on running for a while after a dialogue that leaves
// it working on its own (a real board does so while the user reads the
// panel); on a device the last bytes are let out and a far end that hung up
// ends the command.
void letBoardRunMs(Session&, unsigned milliseconds);
bool linkAborted(const Session&);
// Puts the reason of an abort into the panel (line 5): "Keine Antwort vom
// TAVO-System", or, when the user left a board that kept talking, "Verbindung
// zum TAVO-System mit ESC getrennt". Nothing when the reason is there already
// (a port that could not be set up).
void reportNoAnswer(Session&);
// The panel text for a port that could not be set up ("Schnittstelle ... belegt").
std::string portFailureText(const SerialPort&);
// At the end of the run: the virtual board is put away (it keeps its EEPROM and
// CONFIG in its file), a device is closed.
void closeSerialPort(Session&);
