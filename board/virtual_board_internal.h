// The in-process board's record, for the board's own tools and tests
// (tavo-board, the board tests); the PC side knows only virtual_board.h.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>

#include "board/hc11.h"
#include "board/vcd.h"
#include "board/virtual_board.h"

// The state file: the 512 EEPROM bytes ($FE00 order), then the CONFIG cell.
constexpr int boardStateBytes = 513;

struct VirtualBoard {
    hc11::Board chip;
    VirtualBoardOptions options;
    std::chrono::steady_clock::time_point anchorWall;  // pacing: wall time and board cycle
    uint64_t anchorCycle = 0;                           // that were last in step
    uint64_t lastStateSaveCycle = 0;                    // the state file was last written (or tried)
    int stateError = 0;                                 // errno of the last failed save, 0 = kept
    // The state as this board last read or wrote it: a save writes only the
    // bytes this board changed since, over what the file holds then, so that
    // a second tavo on the same file (a burn here, a CONFIG there) loses
    // nothing of the other's.
    std::array<uint8_t, boardStateBytes> stateKnown{};
    hc11::PinDump pins;                                 // the dump of the pins, where one runs
};

bool loadBoardState(VirtualBoard&);
// Writes the state file if EEPROM or CONFIG changed since it was last written.
// False: it could not be (stateError); the change stays pending.
bool saveBoardState(VirtualBoard&);
// Paced: sleeps until the wall clock has caught up with the board.
void paceBoard(VirtualBoard&);
void runBoardTo(VirtualBoard&, uint64_t cycle);
hc11::Board& virtualBoardChip(VirtualBoard&);
