// A Value Change Dump (IEEE 1364) of the virtual board's pins while it runs:
// ports A, D, E and G as the program and the chip's functions drive them
// (output compares on port A, the SCI's TxD and RxD bit by bit on PD1 and
// PD0), XIRQ and IRQ. Ports B, C and F carry the external bus on this board,
// whose RAM needs the expanded mode, and are left out.
//
// Time is real time at the board's crystal, in units of 10 ns: an E cycle at
// E = 2 MHz is 50 units, so a viewer shows microseconds. A pin that nothing
// drives (an input, with nothing wired to it on the board) is z.
//
// The board calls the dump through Board::pinHook wherever a pin may change:
// after a register write, at an output compare's pin action, when a frame
// goes on a serial wire, at a reset. Without a dump the hook is empty and
// costs the board a test per register write.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "board/hc11.h"

namespace hc11 {

constexpr int pinDumpSignals = 32;  // PA0-PA7, PD0-PD5, PE0-PE7, PG0-PG7, XIRQ, IRQ

// A frame copied off a wire; a reset breaks off the one the board was sending.
struct DumpedFrame {
    LineFrame frame;
    int64_t cutAt = INT64_MAX;  // sub-cycles; the wire falls back to idle here
};

// One wire as dumped: its frames still to be written, bit slot by bit slot.
struct DumpedWire {
    std::deque<DumpedFrame> frames;
    int slot = 0;               // next boundary of the first frame: 0 = its start bit
    int64_t lastCopied = -1;    // start of the last frame taken from the board's wire
    char idle = '1';            // the level between frames
};

struct PinDump {
    std::FILE* file = nullptr;
    uint32_t crystalHz = 0;
    bool failed = false;        // a write failed (errno in error)
    int error = 0;
    int64_t origin = 0;         // sub-cycles: the dump's time 0
    int64_t now = 0;            // sub-cycles: the time the pending levels belong to
    int64_t written = -1;       // VCD time units of the last "#" line
    std::array<char, pinDumpSignals> level{};    // levels at now
    std::array<char, pinDumpSignals> shown{};    // levels as last written
    DumpedWire tx, rx;
};

// Creates (or empties) the file at path, writes the header and the pins'
// levels now, and hooks the dump into board. False: the file could not be
// created (error: errno); the board stays unhooked.
bool startPinDump(PinDump&, Board&, const std::string& path, int& error);
// Writes what is still to come on the wires (the frames under way end), then
// closes the file and unhooks the board. False: a write failed (error: errno).
bool finishPinDump(PinDump&, Board&, int& error);

}  // namespace hc11
