#include "terminal/keys.h"

#include <curses.h>

#include <string_view>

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

// The PC keyboard's scan codes of the cursor block, alone, with Ctrl and with
// Alt (the enhanced keyboard's extended codes). Shift changes none of them.
struct CursorBlockKey {
    uint8_t plain, ctrl, alt;
};
constexpr CursorBlockKey homeKey{scan::home, 119, 151}, upKey{scan::up, 141, 152},
    pageUpKey{scan::pageUp, scan::ctrlPageUp, 153}, leftKey{scan::left, scan::ctrlLeft, 155},
    rightKey{scan::right, scan::ctrlRight, 157}, endKey{scan::end, 117, 159}, downKey{scan::down, 145, 160},
    pageDownKey{scan::pageDown, scan::ctrlPageDown, 161}, insertKey{scan::insert, 146, 162},
    deleteKey{scan::del, 147, 163};

// The modifier parameter of xterm's sequences: 1 + the sum of Shift 1, Alt 2,
// Ctrl 4, Meta 8; 1 (or none) for the key alone.
constexpr int modifierShift = 1, modifierAlt = 2, modifierCtrl = 4, modifierMeta = 8;

PcKey cursorBlock(const CursorBlockKey& key, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & modifierCtrl) return scanKey(key.ctrl);
    if (bits & (modifierAlt | modifierMeta)) return scanKey(key.alt);
    return scanKey(key.plain);
}

// F1 to F10 (number 1 to 10): alone 59.., with Shift 84.., Ctrl 94.., Alt 104..;
// the PC has no code for two modifiers together.
PcKey functionKey(int number, int modifier) {
    if (number < 1 || number > 10) return PcKey{};
    const uint8_t offset = static_cast<uint8_t>(number - 1);
    switch (modifier > 1 ? modifier - 1 : 0) {
    case 0: return scanKey(static_cast<uint8_t>(scan::f1 + offset));
    case modifierShift: return scanKey(static_cast<uint8_t>(84 + offset));
    case modifierCtrl: return scanKey(static_cast<uint8_t>(94 + offset));
    case modifierAlt: case modifierMeta: return scanKey(static_cast<uint8_t>(104 + offset));
    default: return PcKey{};
    }
}

// VT220's numbered keys, Esc [ number ~.
PcKey numberedKey(int number, int modifier) {
    switch (number) {
    case 1: case 7: return cursorBlock(homeKey, modifier);
    case 2: return cursorBlock(insertKey, modifier);
    case 3: return cursorBlock(deleteKey, modifier);
    case 4: case 8: return cursorBlock(endKey, modifier);
    case 5: return cursorBlock(pageUpKey, modifier);
    case 6: return cursorBlock(pageDownKey, modifier);
    default: break;
    }
    if (number >= 11 && number <= 15) return functionKey(number - 10, modifier);
    if (number >= 17 && number <= 21) return functionKey(number - 11, modifier);
    return PcKey{};  // F11 and up, paste marks (200, 201) and the rest
}

// The keys whose sequence ends in a letter: cursor keys, Home and End, F1 to F4.
PcKey letterKey(uint8_t final, int modifier, bool ss3) {
    switch (final) {
    case 'A': return cursorBlock(upKey, modifier);
    case 'B': return cursorBlock(downKey, modifier);
    case 'C': return cursorBlock(rightKey, modifier);
    case 'D': return cursorBlock(leftKey, modifier);
    case 'H': return cursorBlock(homeKey, modifier);
    case 'F': return cursorBlock(endKey, modifier);
    case 'P': case 'Q': case 'R': case 'S': return functionKey(final - 'P' + 1, modifier);
    case 'Z': return ss3 ? PcKey{} : scanKey(15);  // Shift+Tab
    // rxvt: Shift with the cursor keys as Esc [ a..d, Ctrl as Esc O a..d.
    case 'a': return cursorBlock(upKey, ss3 ? 1 + modifierCtrl : 1);
    case 'b': return cursorBlock(downKey, ss3 ? 1 + modifierCtrl : 1);
    case 'c': return cursorBlock(rightKey, ss3 ? 1 + modifierCtrl : 1);
    case 'd': return cursorBlock(leftKey, ss3 ? 1 + modifierCtrl : 1);
    default: break;
    }
    if (!ss3) return PcKey{};
    // The numeric keypad in application mode.
    if (final == 'M') return plain(keyEnter);
    static constexpr std::string_view keypad = "*+,-./0123456789";  // Esc O j .. y
    if (final >= 'j' && final <= 'y') return plain(static_cast<uint8_t>(keypad[final - 'j']));
    if (final == 'X') return plain('=');
    return PcKey{};
}

}  // namespace

PcKey pcKeyFromSequence(std::string_view sequence) {
    PcKey key;
    if (sequence.size() < 2 || sequence[0] != keyEscape) return PcKey{};
    for (std::size_t length = 2; length <= sequence.size(); ++length) {
        EscapeStep step = decodeEscapeSequence(sequence.substr(1, length - 1), key);
        if (step == EscapeStep::More) continue;
        return step == EscapeStep::Key && length == sequence.size() ? key : PcKey{};
    }
    return PcKey{};
}

EscapeStep decodeEscapeSequence(std::string_view afterEscape, PcKey& key) {
    key = PcKey{};
    if (afterEscape.empty()) return EscapeStep::More;
    const uint8_t introducer = static_cast<uint8_t>(afterEscape[0]);
    if (introducer != '[' && introducer != 'O') return EscapeStep::Alone;
    const bool ss3 = introducer == 'O';
    // The Linux console's F1 to F5: Esc [ [ A .. E.
    if (!ss3 && afterEscape.size() >= 2 && afterEscape[1] == '[') {
        if (afterEscape.size() == 2) return EscapeStep::More;
        uint8_t letter = static_cast<uint8_t>(afterEscape[2]);
        if (letter < 0x20 || letter > 0x7E) return EscapeStep::Broken;
        if (letter >= 'A' && letter <= 'E') key = functionKey(letter - 'A' + 1, 1);
        return EscapeStep::Key;
    }
    // Parameter bytes (digits, ";" and private marks), intermediate bytes, one
    // final byte. Anything else (a control character, a byte of another key)
    // cannot be part of it.
    int parameters[2] = {0, 0};
    int parameterCount = 0;
    bool unusual = false;  // private marks, more parameters, intermediates: no key of ours
    for (std::size_t i = 1; i < afterEscape.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(afterEscape[i]);
        if (c >= '0' && c <= '9') {
            if (parameterCount == 0) parameterCount = 1;
            if (parameterCount <= 2) {
                int& value = parameters[parameterCount - 1];
                if (value < 10000) value = value * 10 + (c - '0');
            }
        } else if (c == ';') {
            parameterCount = parameterCount == 0 ? 2 : parameterCount + 1;
            if (parameterCount > 2) unusual = true;
        } else if (c >= 0x3A && c <= 0x3F) {
            unusual = true;
        } else if (c >= 0x20 && c <= 0x2F) {
            unusual = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (i + 1 != afterEscape.size()) return EscapeStep::Broken;  // nothing follows a final byte
            if (unusual) return EscapeStep::Key;
            if (c == '~' || c == '^' || c == '@') {
                if (ss3) return EscapeStep::Key;
                // rxvt marks Ctrl (and Ctrl+Shift) by the final byte.
                int modifier = c == '~' ? parameters[1] : 1 + modifierCtrl;
                key = numberedKey(parameters[0], modifier);
                return EscapeStep::Key;
            }
            int modifier = parameterCount >= 2 ? parameters[1] : parameters[0];
            key = letterKey(c, modifier, ss3);
            return EscapeStep::Key;
        } else {
            return EscapeStep::Broken;
        }
    }
    return EscapeStep::More;
}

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
