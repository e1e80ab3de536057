// From the terminal's keys (as ncurses decodes them through terminfo) to the PC
// keyboard's bytes: one character, or 0 followed by the scan code.
#pragma once
#include <cstdint>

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
