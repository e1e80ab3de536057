// A code file on the virtual board without the PC program, for the tools
// (tavo-board --run, tavo-check): the board started by the monitor block of
// the program directory, as eXec starts a program, and the program's bytes put
// where they belong.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_run.h"
#include "board/hc11.h"

struct CodeProgram;

// The monitor block beside the running tool: PROGRAM_DIRECTORY/URLADER.TCD.
std::string toolMonitorBlockPath();
// The block's bytes one after the other, as the PC sends them. False: failure
// holds the reason (code page 437).
[[nodiscard]] bool readMonitorBlock(std::string_view path, std::vector<uint8_t>& block, std::string& failure);

// Powers the board up (at the crystal set in the record, external RAM holding
// fill), starts the monitor block and through it the program at its entry,
// then puts each of the program's segments in place.
[[nodiscard]] bool startProgram(hc11::Board&, std::span<const uint8_t> monitorBlock, const CodeProgram&, uint8_t fill,
                                MonitorStart&, std::string& failure);
// The same for the monitor block and a program (any code format) read from
// their files.
[[nodiscard]] bool startProgramFile(hc11::Board&, std::string_view monitorPath, std::string_view programPath,
                                    uint8_t fill, MonitorStart&, std::string& failure);
