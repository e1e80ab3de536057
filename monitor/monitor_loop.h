// The monitor as the user sees it: the Mon command, the loop that alternates
// between command lines and the board's events, the line commands (registers,
// memory, listing, loading, starting) and the event step that serves a running
// program (its screen and keys, breakpoints, trace steps, traps).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/protocol.h"

struct Session;

struct MonitorState {
    uint16_t currentAddress = 0;   // the next memory command works here
    uint16_t continueAddress = 0;  // K resumes here; set at a breakpoint
    bool commandPhase = true;      // true: a command line is next; false: an event step
    bool quit = false;             // set by Q
};

constexpr uint8_t commandLineEnd = 13;
constexpr uint8_t ctrlX = 24;

// The command line being interpreted; position is 1-based.
struct CommandLine {
    std::string text;
    std::size_t position = 1;
    uint8_t current = ' ';
};

void startCommandLine(CommandLine&, std::string_view text);
void takeCharacter(CommandLine&);       // carriage return once the text is used up
void takeUpperCharacter(CommandLine&);  // a..z become A..Z

// The Mon command: boot, "Monitor", the board's first byte, the loop.
void monitorCommand(Session&);
// The eXec command after the menu has chosen the code file.
bool executeCodeFile(Session&);  // true: the menu follows at once (started stand-alone, or the board went away)
// Until Q (or the line is given up).
void runMonitorLoop(Session&, MonitorState&);
// Reads one line after "?" and carries it out.
void commandLineStep(Session&, MonitorState&);
// Carries out one typed line (without the prompt and the keyboard).
void runCommandLine(Session&, MonitorState&, std::string_view text);
uint16_t readHex(Session&, CommandLine&);
void showErrorLine(Session&, std::string_view text);
// Reads the registers and writes the register line; returns the frame read.
RegisterFrame showRegisters(Session&);
std::string registerLineText(const RegisterFrame&);
// One event from the board and its follow-up.
void eventStep(Session&, MonitorState&);
