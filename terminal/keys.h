// From the terminal's keys (as ncurses decodes them through terminfo) to the PC
// keyboard's bytes: one character, or 0 followed by the scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct PcKey {
    uint8_t bytes[2] = {0, 0};
    int count = 0;  // 0: the key has no PC form and is dropped
};

// Key codes that ncurses assigns at run time to the terminfo extended keys
// kLFT5, kRIT5, kNXT5 and kPRV5 (Ctrl+Left, Ctrl+Right, Ctrl+PgDn, Ctrl+PgUp);
// 0 where the terminal has none.
struct ExtendedKeyCodes {
    int ctrlLeft = 0, ctrlRight = 0, ctrlPageDown = 0, ctrlPageUp = 0;
};

// code as get_wch returns it: a character (isKeyCode false) or a KEY_* code.
PcKey pcKeyFromTerminal(int code, bool isKeyCode, const ExtendedKeyCodes&);

// The keys that terminfo does not describe reach the program as an Esc and the
// rest of their sequence (TERM=vt100 in an xterm sends PgDn as Esc [ 6 ~).
// The sequences of xterm-like and VT220-like terminals are read here whatever
// the terminfo entry says, one byte after the other.
enum class EscapeStep : uint8_t {
    More,    // the bytes so far can still become a sequence: the next one is needed
    Key,     // a whole sequence: key holds its PC form (count 0: none, dropped whole)
    Alone,   // the first byte starts no sequence: the Esc is a key of its own, and so is the byte
    Broken,  // the last byte cannot go on the sequence: the bytes before it are
             // dropped, the last one is a key of its own
};
// afterEscape: the bytes that followed the Esc so far (at least one).
EscapeStep decodeEscapeSequence(std::string_view afterEscape, PcKey& key);
// A whole sequence, Esc first, as one key (count 0: none of ours). For the keys
// that terminfo names but the PC keyboard table above does not (Shift+Right
// as kRIT2, Alt+Up as kUP3 in an xterm): their bytes decide, as they do where
// terminfo does not name them.
PcKey pcKeyFromSequence(std::string_view sequence);
