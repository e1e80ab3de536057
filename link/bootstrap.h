// The bootstrap dialogue with the 68HC11's boot ROM: after a reset in bootstrap
// mode it waits for FFh, loads the following bytes into its RAM (echoing each)
// and runs them. bootTarget sends the boot block that brings up the resident
// monitor.
#pragma once
#include <cstdint>

struct CodeImage;
struct Session;

constexpr int bootBlockBytes = 256;

// Reads the boot block file and carries out the dialogue; false if the file
// could not be read (line 5 says so, the panel is shown), the port could not
// be set up or the dialogue broke off (line 5 says why). On success the port is
// at the monitor's speed.
bool bootTarget(Session&);
// Byte k of a block for the boot ROM; 00 beyond what the file holds.
uint8_t bootBlockByte(const CodeImage&, uint32_t index);
// The boot ROM's echoes of a block, as they come. The break the boot ROM sends
// when it starts reaches the PC as one 00h; after a reset or the monitor's
// return just before, a line that holds bytes back (a USB adapter, Bluetooth)
// delivers it only behind the FFh, ahead of the first echo. It is no echo:
// counted as one, it would end the wait for the echoes one too early and leave
// the last echo to pass for the board's next byte.
struct EchoTally {
    const CodeImage* block = nullptr;
    uint32_t received = 0;     // every byte taken, the break too
    bool inStep = true;        // byte k so far was byte k of the block
    bool behindBreak = true;   // the first was 00h, byte k after it byte k-1 of the block
    uint8_t last = 0;          // the last byte taken
};
void tallyEcho(EchoTally&, uint8_t byte);
// The echoes among the bytes taken: all of them, unless they read as the
// block only behind a leading 00h. Bytes that match neither way (a garbled
// line) all count, as they come.
uint32_t echoesCounted(const EchoTally&);
// Takes the boot ROM's echoes after a block: those waiting, and, while fewer
// than the block's 256 have come (and the board has sent anything at all),
// the late ones of a line that delivers in bursts, each within about a second.
void takeEchoes(Session&, EchoTally&);
// Spinner step with the screen brought up to date.
void linkProgressStep(Session&);
