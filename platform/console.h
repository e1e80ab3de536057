// The PC text console: an 80 x 25 screen of code page 437 cells with a cursor
// and two intensities, the keyboard, and the console's line input.
// The screen model is the truth; in live mode it is rendered to the real
// terminal (ncursesw, terminal/) before every wait for a key or a serial byte.
// A console that is not live has no keyboard: the keys pushed into its queue
// are all its input.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

enum class Intensity : uint8_t { Normal, High };

struct Cell {
    uint8_t character = ' ';  // code page 437
    Intensity intensity = Intensity::Normal;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    std::array<Cell, screenColumns * screenRows> cells{};
    int cursorColumn = 1;  // 1..80
    int cursorRow = 1;     // 1..25
    Intensity attribute = Intensity::Normal;
    int bellCount = 0;     // bells written so far (character 7)
};

struct LiveTerminal;  // ncurses state, terminal/terminal_live.cpp only

// Work that goes on while a live console waits for a key (the in-process board
// keeps running as a real one would): run is called between looks at the
// keyboard with the wall time since its last call in this wait (0 at the
// first), and returns how long the next look may wait for a key, in ms.
struct ConsoleIdle {
    void* context = nullptr;
    int (*run)(void* context, uint64_t elapsedMs) = nullptr;
};

struct Console {
    Screen screen;
    std::deque<uint8_t> pendingKeys;  // keys as the keyboard delivers them (0 + scan code)
    bool live = false;                // false: the real terminal is never touched
    LiveTerminal* terminal = nullptr; // set by openLiveConsole
    bool inputClosed = false;         // live: the terminal's input has reached its end
    // The last key read found no key and none to come (see noKeyCanCome) and
    // gave Esc.
    bool inputEnded = false;
    ConsoleIdle idle;                 // none: a key wait only waits
};

// Scan codes of the PC keyboard, delivered after a 0 character.
namespace scan {
constexpr uint8_t f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66,
                  f9 = 67, f10 = 68;
constexpr uint8_t home = 71, up = 72, pageUp = 73, left = 75, right = 77, end = 79, down = 80,
                  pageDown = 81, insert = 82, del = 83;
constexpr uint8_t ctrlLeft = 115, ctrlRight = 116, ctrlPageDown = 118, ctrlPageUp = 132;
}  // namespace scan

constexpr uint8_t keyBackspace = 8;
constexpr uint8_t keyEnter = 13;
constexpr uint8_t keyEscape = 27;

// --- screen model ------------------------------------------------------------
Cell& cellAt(Screen&, int column, int row);
const Cell& cellAt(const Screen&, int column, int row);
void clearScreen(Console&);                       // blanks in the current attribute, cursor 1,1
void clearToEndOfRow(Console&);                   // from the cursor, cursor stays
void gotoColumnRow(Console&, int column, int row);
void setIntensity(Console&, Intensity);
// Writes at the cursor with the console's handling of 7 (bell), 8 (backspace),
// 10 (line feed, scrolling at the bottom) and 13 (carriage return); other bytes
// are shown as their glyphs. Past column 80 the text wraps; past row 25 it scrolls.
void writeChar(Console&, uint8_t character);
void writeText(Console&, std::string_view text);
void writeLineEnd(Console&);                      // CR LF
void writeLine(Console&, std::string_view text);  // text, CR LF
// Row r (1..25) as 80 code page 437 bytes; trailing blanks kept.
std::string screenRowText(const Screen&, int row);
// The whole screen as UTF-8, one line per row with trailing blanks removed.
std::string screenToText(const Screen&);

// --- keyboard -----------------------------------------------------------------
// The end of input is a state of the console, not a fault: no key is queued and
// none can come (a console that is not live has used up its queue; the live
// terminal's input has been closed while its screen is still there). A read
// then gives Esc, which leaves every dialog, and sets inputEnded; a line read
// ends; the monitor ends its dialogue as with Q, the editor and the menu loop
// return.
bool keyPressed(Console&);   // flushes in live mode, polls without waiting
uint8_t readKey(Console&);   // flushes in live mode, waits for one byte of a key
bool noKeyCanCome(const Console&);
// Queues keys for a non-live console: plain text as CP437 bytes.
void pushKeys(Console&, std::string_view cp437Bytes);
void pushScanKey(Console&, uint8_t scanCode);     // 0, scanCode
// The console's line input at the cursor: echo, Backspace, Enter ends;
// at most maxLength characters. Returns the line without the Enter; at the
// end of input, what was typed so far (inputEnded tells the two apart).
std::string readLine(Console&, int maxLength);
// The same input kept between the cursor's column and lastColumn of its row
// (blanked first): a line longer than the field scrolls, showing its end, with the cursor
// behind it on the field's last column at most, so that the echo never runs
// over what stands right of the field or into the next row.
std::string readLineInField(Console&, int maxLength, int lastColumn);

// --- live terminal (terminal/terminal_live.cpp; the tools link terminal_absent.cpp) ---
// A live console whose terminal has gone (a hang-up on the terminal that also
// shows the screen) ends the program with this code through std::exit. Input
// that ends while the screen stays (stdin another terminal that hung up) is
// the end of input above.
constexpr int terminalGoneExitCode = 129;
enum class LiveConsoleStart : uint8_t {
    Opened,
    NoTerminal,         // stdin or stdout is no terminal
    UnknownTerminal,    // TERM names no terminfo entry
    NoCursorAddressing, // the terminal cannot place the cursor (TERM=dumb)
};
[[nodiscard]] LiveConsoleStart openLiveConsole(Console&);  // raw mode, ncursesw, signals
void closeLiveConsole(Console&);               // terminal restored
void flushConsole(Console&);                   // send the changed cells; no-op when not live
// Hands the terminal to another program and back (external editor).
void suspendLiveConsole(Console&);
void resumeLiveConsole(Console&);              // full redraw follows
// The terminal's keys into the console's queue: one key if one has been typed
// (wait: until one comes or the input ends), or waiting up to timeoutMs.
// False: no key came.
bool pollLiveKeys(Console&, bool wait);
bool pollLiveKeysFor(Console&, int timeoutMs);

// --- code page 437 --------------------------------------------------------------
// Unicode code point of a CP437 byte as shown on the PC screen (1 = smiling face,
// box drawing, umlauts).
char32_t cp437ToUnicode(uint8_t byte);
// CP437 byte for a code point; 0 if there is none.
uint8_t unicodeToCp437(char32_t codePoint);
std::string cp437ToUtf8(std::string_view cp437);
std::string utf8ToCp437(std::string_view utf8);   // unknown characters become '?'
// Every byte as its screen glyph (control codes too), for screen dumps.
std::string cp437GlyphsToUtf8(std::string_view cp437);
