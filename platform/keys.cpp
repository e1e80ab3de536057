#include "platform/keys.h"

#include <curses.h>

#include "platform/console.h"

namespace {

PcKey plain(uint8_t byte) {
    PcKey key;
    key.bytes[0] = byte;
    key.count = 1;
    return key;
}

PcKey scanKey(uint8_t scanCode) {
    PcKey key;
    key.bytes[1] = scanCode;
    key.count = 2;
    return key;
}

}  // namespace

PcKey pcKeyFromTerminal(int code, bool isKeyCode, const ExtendedKeyCodes& extended) {
    if (!isKeyCode) {
        if (code == 0) return scanKey(3);           // Ctrl+@: the PC keyboard gives 0, 3
        if (code == 127) return plain(keyBackspace);  // most terminals send DEL for Backspace
        if (code > 0 && code < 127) return plain(static_cast<uint8_t>(code));
        if (code < 0) return PcKey{};
        uint8_t byte = unicodeToCp437(static_cast<char32_t>(code));
        return byte ? plain(byte) : PcKey{};
    }
    if (code >= KEY_F(1) && code <= KEY_F(10)) return scanKey(static_cast<uint8_t>(scan::f1 + (code - KEY_F(1))));
    switch (code) {
    case KEY_HOME: case KEY_A1: return scanKey(scan::home);
    case KEY_UP: return scanKey(scan::up);
    case KEY_PPAGE: case KEY_A3: return scanKey(scan::pageUp);
    case KEY_LEFT: return scanKey(scan::left);
    case KEY_RIGHT: return scanKey(scan::right);
    case KEY_END: case KEY_C1: return scanKey(scan::end);
    case KEY_DOWN: return scanKey(scan::down);
    case KEY_NPAGE: case KEY_C3: return scanKey(scan::pageDown);
    case KEY_IC: return scanKey(scan::insert);
    case KEY_DC: return scanKey(scan::del);
    case KEY_BACKSPACE: return plain(keyBackspace);
    case KEY_ENTER: return plain(keyEnter);
    default: break;
    }
    if (code != 0) {
        if (code == extended.ctrlLeft) return scanKey(scan::ctrlLeft);
        if (code == extended.ctrlRight) return scanKey(scan::ctrlRight);
        if (code == extended.ctrlPageDown) return scanKey(scan::ctrlPageDown);
        if (code == extended.ctrlPageUp) return scanKey(scan::ctrlPageUp);
    }
    return PcKey{};
}
