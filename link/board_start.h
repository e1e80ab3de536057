// A code file on the virtual board without the PC program, for the tools
// (tavo-board --run, tavo-check): the board started by the monitor block of
// the program directory, as eXec starts a program, and the program's bytes put
// where they belong.
#pragma once
#include <string>
#include <string_view>

#include "board/board_run.h"
#include "board/hc11.h"

// The monitor block beside the running tool: PROGRAM_DIRECTORY/URLADER.TCD.
std::string toolMonitorBlockPath();

// Powers the board up (at the crystal set in the record, external RAM holding
// fill), starts the monitor read from monitorPath and through it the program
// read from programPath (any code format) at its entry, with each of its
// segments in place. False: failure holds the reason (code page 437).
[[nodiscard]] bool startProgramFile(hc11::Board&, std::string_view monitorPath, std::string_view programPath,
                                    uint8_t fill, MonitorStart&, std::string& failure);
