// Everything that lives for the whole run: the platform's records, the chosen
// files, the settings, the message panel and the activity marker. Commands take
// the session by reference; its console is live in tavo, not in the tools.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/symbol_file.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/printer.h"
#include "platform/serial.h"
#include "shell/settings.h"

struct VirtualBoard;  // board/virtual_board.h


struct ShellState {
    std::string textFileName;     // at most 79 characters, upper case
    std::string codeFileName;     // at most 79 characters
    bool textFileChosen = false;
    bool codeFileChosen = false;
    int16_t editorStartLine = 1;  // 1 = start of the text
};

constexpr std::size_t panelLineCapacity = 76;

struct MessagePanel {
    std::array<std::string, 6> lines;  // lines 1..6 at index 0..5, each at most 76 characters
};

struct Spinner {
    std::array<uint8_t, 128> column{};
    std::array<uint8_t, 128> row{};
    uint8_t position = 0;  // never reset: each use continues where the last stopped
    // false where no screen shows the marker (tavo-asm reports from the panel's
    // lines alone): the steps are counted but not drawn, and the assembler's line
    // counter does not call for them.
    bool drawn = true;
};

struct Session {
    Console console;
    DosFiles files;
    Printer printer;
    Clock clock;
    Arena arena;
    SerialPort serial;     // set up by each command that uses it; closed at the end of the run
    VirtualBoard* board = nullptr;  // the built-in virtual board (COM=0): created on first use, lives for the run
    ShellState shell;
    Settings settings;
    MessagePanel panel;
    Spinner spinner;
    bool quit = false;
    // The names of the program loaded last (eXec, the monitor's L); they stay
    // for the next Mon until another program is loaded.
    ProgramNames programNames;
};

// --- screen helpers and message panel -------------------------------------------
void setPanelLine(MessagePanel&, int line, std::string_view text);  // line 1..6, cut to 76
void drawFrame(Console&, int top, int lastInner);
void showMessagePanel(Console&, MessagePanel&);   // shows and empties the six lines
void initSpinner(Spinner&);
void spinnerStep(Console&, Spinner&);
void writeMessageLine(Console&, std::string_view text);
// The cursor to the inside of the shown panel's line (1..6), where a code file
// reader's or writer's error line then stands within the frame.
void placeMessageLine(Console&, int line);
