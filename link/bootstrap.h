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
// Takes the boot ROM's echoes after a block: those waiting, and, while fewer
// than expected have come (count: those taken so far, at least one), the late
// ones of a line that delivers in bursts, each within about a second. last:
// the last byte taken (as it was when none came).
void takeEchoes(Session&, uint32_t& count, uint32_t expected, uint8_t& last);
// Spinner step with the screen brought up to date.
void linkProgressStep(Session&);
