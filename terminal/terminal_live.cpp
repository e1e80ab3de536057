// The real terminal behind the console: the screen model rendered through
// ncursesw, keys decoded through terminfo (and the common escape sequences
// it may not know) into PC key bytes.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <cstdlib>
#include <deque>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/console.h"
#include "terminal/keys.h"

struct LiveTerminal {
    std::array<Cell, screenColumns * screenRows> shown{};  // what the terminal shows now
    bool shownValid = false;       // false: everything is sent again
    int shownBells = 0;
    ExtendedKeyCodes extendedKeys;
    bool suspended = false;
    int droppedKeys = 0;           // typed while the window was too small
};

namespace {

// What a signal handler needs to give the terminal back without ncurses (which
// is not safe to call there): the tty modes of the start and the bytes that
// switch attributes, cursor and keypad back to normal.
termios savedModes{};
bool savedModesValid = false;
char restoreBytes[256];
std::size_t restoreLength = 0;

// Terminfo strings may carry padding marks ("$<5>" in vt100's cup), which only
// tputs understands; bytes written straight to the terminal go without them.
std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' || *end == '/'))
                ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void appendRestore(const char* capability) {
    const char* found = tigetstr(const_cast<char*>(capability));
    if (!found || found == reinterpret_cast<const char*>(-1)) return;
    std::string text = withoutPadding(found);
    if (restoreLength + text.size() >= sizeof restoreBytes) return;
    std::memcpy(restoreBytes + restoreLength, text.data(), text.size());
    restoreLength += text.size();
}

void endOnSignal(int signalNumber) {
    if (savedModesValid) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    if (restoreLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, restoreBytes, restoreLength);
        (void)ignored;
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a printer command that ends early must not end us
}

// Terminals that open at 80 x 24 are asked for 25 rows (xterm's window
// operation); those that do not honour it get the size message instead.
void askForFullSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row >= screenRows && size.ws_col >= screenColumns) return;
    // Only what is missing grows: a wide window of 24 rows keeps its width.
    std::string request = "\033[8;" + std::to_string(std::max<int>(size.ws_row, screenRows)) + ";" +
                          std::to_string(std::max<int>(size.ws_col, screenColumns)) + "t";
    ssize_t ignored = write(STDOUT_FILENO, request.data(), request.size());
    (void)ignored;
    for (int i = 0; i < 20; ++i) {  // a terminal that honours it does so at once
        usleep(10000);
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row >= screenRows && size.ws_col >= screenColumns)
            return;
    }
}

// The DOS screen stays on the terminal when the program ends, so the
// alternate screen of xterm-like terminals is left at once and never entered
// again. The capability strings are emptied in place: ncurses keeps several
// views of the same terminfo strings, and this reaches all of them.
void leaveAlternateScreen() {
    char* enter = tigetstr(const_cast<char*>("smcup"));
    char* exit = tigetstr(const_cast<char*>("rmcup"));
    if (exit && exit != reinterpret_cast<char*>(-1) && *exit) {
        refresh();  // initscr's own output first
        std::string bytes = withoutPadding(exit);
        ssize_t ignored = write(STDOUT_FILENO, bytes.data(), bytes.size());
        (void)ignored;
        *exit = '\0';
    }
    if (enter && enter != reinterpret_cast<char*>(-1)) *enter = '\0';
}

int extendedKeyCode(const char* capability, int spareCode) {
    char* sequence = tigetstr(const_cast<char*>(capability));
    if (!sequence || sequence == reinterpret_cast<char*>(-1) || !*sequence) return 0;
    int code = key_defined(sequence);
    if (code > 0) return code;
    if (define_key(sequence, spareCode) == ERR) return 0;
    return spareCode;
}

bool terminalLargeEnough() { return LINES >= screenRows && COLS >= screenColumns; }

void moveRealCursor(int column, int row) {
    const char* address = tigetstr(const_cast<char*>("cup"));
    if (!address || address == reinterpret_cast<const char*>(-1)) return;
    const char* sequence = tiparm(address, row - 1, column - 1);
    if (!sequence) return;
    std::string bytes = withoutPadding(sequence);
    ssize_t ignored = write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)ignored;
}

void showSizeMessage(int droppedKeys) {
    erase();
    // Built by appending: GCC 12 at -O3 takes "text" + string for an
    // overlapping copy and warns (-Wrestrict), falsely.
    std::string text = "Das Fenster ist zu klein: TAVO braucht 80 Spalten und 25 Zeilen, jetzt sind es ";
    text += std::to_string(COLS);
    text += " x ";
    text += std::to_string(LINES);
    text += ". Bitte vergr\xC3\xB6\xC3\x9F" "ern.";
    // What is typed now could not be seen, so it is not taken as commands.
    if (droppedKeys == 1) {
        text += " 1 Taste verworfen.";
    } else if (droppedKeys > 1) {
        text += ' ';
        text += std::to_string(droppedKeys);
        text += " Tasten verworfen.";
    }
    // Written word by word so that even a very narrow window shows all of it.
    int row = 0, column = 0;
    std::size_t start = 0;
    while (start < text.size() && row < LINES) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        int width = 0;
        for (unsigned char c : word) width += (c & 0xC0) != 0x80;
        if (column > 0 && column + width > COLS) { ++row; column = 0; }
        if (row >= LINES) break;
        mvaddnstr(row, column, word.c_str(), static_cast<int>(word.size()));
        column += width + 1;
        start = end + 1;
    }
    refresh();
}

void render(Console& console) {
    LiveTerminal& live = *console.terminal;
    const Screen& screen = console.screen;
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            std::size_t index = static_cast<std::size_t>((row - 1) * screenColumns + (column - 1));
            const Cell& cell = screen.cells[index];
            if (live.shownValid && live.shown[index] == cell) continue;
            wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.character)), 0};
            cchar_t out;
            setcchar(&out, glyph, cell.intensity == Intensity::High ? A_BOLD : A_NORMAL, 0, nullptr);
            mvadd_wch(row - 1, column - 1, &out);  // ERR at the last cell is harmless: it is stored
            live.shown[index] = cell;
        }
    }
    live.shownValid = true;
    if (screen.bellCount != live.shownBells) {
        beep();
        live.shownBells = screen.bellCount;
    }
    move(screen.cursorRow - 1, screen.cursorColumn - 1);
    refresh();
}

// A terminal that has gone away (its window closed, the far side of its
// pseudo-terminal ended) answers every read at once with end of file or EIO,
// and a wait for a key would spin on it for good. Where that terminal also
// shows the screen, nobody is left to see it: the program ends. What it keeps
// across runs is put away by the handlers registered with atexit (the menu's:
// the virtual board's EEPROM file, the printer file). Where only the input has
// gone (stdin another terminal than the screen), the console's input has
// ended, and the program winds down through its dialogs.
bool screenTerminalGone() {
    struct stat in {}, out {};
    if (fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev) return true;
    pollfd entry{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&entry, 1, 0) < 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void noticeEndOfInput(Console& console) {
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0 || !(entry.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    if (screenTerminalGone()) {
        if (savedModesValid) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);  // if there is still a terminal to tell
        std::exit(terminalGoneExitCode);
    }
    console.inputClosed = true;
}

// How long the rest of an escape sequence may take: the first byte after an
// Esc comes with it or not at all (ncurses has already waited its escape
// delay for it), the others of a sequence begun are on their way.
constexpr int escapeFirstByteMs = 10;
constexpr int escapeNextByteMs = 100;

enum class TerminalRead : uint8_t { Nothing, Keys, Resized };

struct RawKey {
    int kind = ERR;  // OK, KEY_CODE_YES or ERR
    wint_t code = 0;
};

RawKey readRaw(Console& console, int timeoutMs) {
    timeout(timeoutMs);
    RawKey raw;
    raw.kind = get_wch(&raw.code);
    if (raw.kind == ERR) noticeEndOfInput(console);
    return raw;
}

void append(std::deque<uint8_t>& keys, const PcKey& key, int& count) {
    for (int i = 0; i < key.count; ++i) keys.push_back(key.bytes[i]);
    if (key.count > 0) ++count;
}

// A key as ncurses decoded it; one whose code the PC table does not know is
// decoded again from the bytes terminfo binds to it.
PcKey decodedKey(const LiveTerminal& live, const RawKey& raw) {
    const bool isKeyCode = raw.kind == KEY_CODE_YES;
    PcKey key = pcKeyFromTerminal(static_cast<int>(raw.code), isKeyCode, live.extendedKeys);
    if (key.count > 0 || !isKeyCode) return key;
    if (char* bound = keybound(static_cast<int>(raw.code), 0)) {
        key = pcKeyFromSequence(bound);
        std::free(bound);
    }
    return key;
}

// One key from the terminal, waiting up to timeoutMs (-1: until one comes or
// the input ends), as PC key bytes into keys. An Esc with an escape sequence
// behind it that terminfo did not know is decoded here; an unknown sequence is
// dropped whole, so that its text never reaches a file or a name.
TerminalRead readTerminal(Console& console, int timeoutMs, std::deque<uint8_t>& keys, int& count) {
    LiveTerminal& live = *console.terminal;
    count = 0;
    RawKey raw = readRaw(console, timeoutMs);
    for (;;) {
        if (raw.kind == ERR) return count > 0 ? TerminalRead::Keys : TerminalRead::Nothing;
        if (raw.kind == KEY_CODE_YES && raw.code == KEY_RESIZE) return TerminalRead::Resized;
        if (raw.kind == KEY_CODE_YES || raw.code != keyEscape) {
            append(keys, decodedKey(live, raw), count);
            return TerminalRead::Keys;
        }
        std::string after;
        RawKey next;
        bool again = false;  // next is a key of its own, read after this one
        for (;;) {
            next = readRaw(console, after.empty() ? escapeFirstByteMs : escapeNextByteMs);
            if (next.kind == ERR) {
                // Nothing more: a lone Esc is the Esc key; a sequence cut off is dropped.
                if (after.empty()) append(keys, pcKeyFromTerminal(keyEscape, false, live.extendedKeys), count);
                return TerminalRead::Keys;
            }
            if (next.kind == KEY_CODE_YES || next.code > 0x7E) {
                if (after.empty()) append(keys, pcKeyFromTerminal(keyEscape, false, live.extendedKeys), count);
                again = true;
                break;
            }
            after += static_cast<char>(next.code);
            PcKey key;
            EscapeStep step = decodeEscapeSequence(after, key);
            if (step == EscapeStep::More) continue;
            if (step == EscapeStep::Key) {
                append(keys, key, count);
                return TerminalRead::Keys;
            }
            if (step == EscapeStep::Alone) append(keys, pcKeyFromTerminal(keyEscape, false, live.extendedKeys), count);
            again = true;  // Alone, Broken: the last byte is a key of its own
            break;
        }
        if (!again) return TerminalRead::Keys;
        raw = next;
    }
}

// Reads one terminal key into the console's queue, waiting up to timeoutMs
// (-1: until one comes). False: nothing came.
bool readTerminalKey(Console& console, int timeoutMs) {
    if (console.inputClosed) return false;
    LiveTerminal& live = *console.terminal;
    int count = 0;
    TerminalRead read = readTerminal(console, timeoutMs, console.pendingKeys, count);
    if (read == TerminalRead::Resized) {
        clear();
        live.shownValid = false;
        flushConsole(console);
        return false;
    }
    return count > 0;
}

}  // namespace

bool pollLiveKeys(Console& console, bool wait) {
    if (!console.terminal) return false;
    return readTerminalKey(console, wait ? -1 : 0);
}

bool pollLiveKeysFor(Console& console, int timeoutMs) {
    if (!console.terminal) return false;
    return readTerminalKey(console, timeoutMs < 0 ? 0 : timeoutMs);
}

namespace {

// The screen is drawn by placing the cursor: a terminal that cannot (TERM=dumb,
// a printing terminal) would show a stray line and nothing else.
LiveConsoleStart terminalDescriptionFits() {
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return LiveConsoleStart::UnknownTerminal;
    const char* address = tigetstr(const_cast<char*>("cup"));
    bool fits = address && address != reinterpret_cast<const char*>(-1) && *address &&
                tigetflag(const_cast<char*>("hc")) <= 0;
    del_curterm(cur_term);
    cur_term = nullptr;
    return fits ? LiveConsoleStart::Opened : LiveConsoleStart::NoCursorAddressing;
}

}  // namespace

LiveConsoleStart openLiveConsole(Console& console) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return LiveConsoleStart::NoTerminal;
    if (LiveConsoleStart fits = terminalDescriptionFits(); fits != LiveConsoleStart::Opened) return fits;
    // The PC's glyphs reach the terminal as UTF-8; a locale of another code set
    // could not show the box lines, so the UTF-8 form of the C locale stands in.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    savedModesValid = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    askForFullSize();
    if (!initscr()) return LiveConsoleStart::UnknownTerminal;
    leaveAlternateScreen();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(25);
    curs_set(1);
    auto* live = new LiveTerminal;
    live->extendedKeys.ctrlLeft = extendedKeyCode("kLFT5", KEY_MAX + 1);
    live->extendedKeys.ctrlRight = extendedKeyCode("kRIT5", KEY_MAX + 2);
    live->extendedKeys.ctrlPageDown = extendedKeyCode("kNXT5", KEY_MAX + 3);
    live->extendedKeys.ctrlPageUp = extendedKeyCode("kPRV5", KEY_MAX + 4);
    restoreLength = 0;
    appendRestore("sgr0");
    appendRestore("cnorm");
    appendRestore("rmkx");
    // The shell's prompt goes below the program's screen.
    if (const char* address = tigetstr(const_cast<char*>("cup")); address && address != reinterpret_cast<const char*>(-1))
        if (const char* found = tiparm(address, LINES - 1, 0)) {
            std::string bottom = withoutPadding(found);
            std::size_t length = bottom.size();
            if (restoreLength + length + 2 < sizeof restoreBytes) {
                std::memcpy(restoreBytes + restoreLength, bottom.data(), length);
                restoreLength += length;
                restoreBytes[restoreLength++] = '\r';
                restoreBytes[restoreLength++] = '\n';
            }
        }
    console.terminal = live;
    console.live = true;
    installSignalHandlers();
    clear();
    return LiveConsoleStart::Opened;
}

void closeLiveConsole(Console& console) {
    if (!console.terminal) return;
    flushConsole(console);
    int column = console.screen.cursorColumn, row = console.screen.cursorRow;
    endwin();
    // endwin parks the cursor in the bottom row; the program's last position counts.
    moveRealCursor(column, row);
    delete console.terminal;
    console.terminal = nullptr;
    console.live = false;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
}

void flushConsole(Console& console) {
    if (!console.live || !console.terminal || console.terminal->suspended) return;
    LiveTerminal& live = *console.terminal;
    if (terminalLargeEnough()) {
        render(console);
        return;
    }
    // Too small: say so and wait until the window has grown; keys typed
    // meanwhile could not be seen, are dropped and counted in the message.
    live.droppedKeys = 0;
    std::deque<uint8_t> unseen;
    while (!terminalLargeEnough()) {
        showSizeMessage(live.droppedKeys);
        int count = 0;
        if (console.inputClosed) {
            timeout(100);  // only the window's size can change now
            wint_t code = 0;
            (void)get_wch(&code);
            continue;
        }
        if (readTerminal(console, -1, unseen, count) == TerminalRead::Keys) live.droppedKeys += count;
        unseen.clear();
    }
    clear();
    live.shownValid = false;
    render(console);
}

void suspendLiveConsole(Console& console) {
    if (!console.live || !console.terminal) return;
    flushConsole(console);
    int column = console.screen.cursorColumn, row = console.screen.cursorRow;
    def_prog_mode();
    endwin();
    moveRealCursor(column, row);
    console.terminal->suspended = true;
}

void resumeLiveConsole(Console& console) {
    if (!console.live || !console.terminal) return;
    console.terminal->suspended = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    clear();
    console.terminal->shownValid = false;
    refresh();
}
