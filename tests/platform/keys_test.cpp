#include <gtest/gtest.h>

#include <vector>

#include "platform/console.h"
#include "terminal/keys.h"

#include <curses.h>  // KEY_* codes; after the test headers, whose names it would shadow

namespace {

std::vector<int> bytes(const PcKey& key) { return std::vector<int>(key.bytes, key.bytes + key.count); }

}  // namespace

TEST(KeyDecoding, TerminalKeysBecomePcKeys) {
    ExtendedKeyCodes extended{600, 601, 602, 603};
    struct Case { int code; bool keyCode; std::vector<int> expected; } cases[] = {
        {'a', false, {'a'}},
        {3, false, {3}},          // Ctrl+C is a key in raw mode
        {19, false, {19}},        // Ctrl+S
        {26, false, {26}},        // Ctrl+Z
        {28, false, {28}},        // Ctrl+Backslash
        {13, false, {13}},
        {27, false, {27}},
        {127, false, {8}},        // Backspace as DEL
        {8, false, {8}},
        {KEY_BACKSPACE, true, {8}},
        {0xE4, false, {132}},     // ä
        {0xDF, false, {225}},     // ß
        {0x20AC, false, {}},      // € has no code page 437 form
        {0, false, {0, 3}},
        {KEY_F(1), true, {0, 59}},
        {KEY_F(10), true, {0, 68}},
        {KEY_F(11), true, {}},
        {KEY_HOME, true, {0, 71}},
        {KEY_UP, true, {0, 72}},
        {KEY_PPAGE, true, {0, 73}},
        {KEY_LEFT, true, {0, 75}},
        {KEY_RIGHT, true, {0, 77}},
        {KEY_END, true, {0, 79}},
        {KEY_DOWN, true, {0, 80}},
        {KEY_NPAGE, true, {0, 81}},
        {KEY_IC, true, {0, 82}},
        {KEY_DC, true, {0, 83}},
        {KEY_ENTER, true, {13}},
        {600, true, {0, 115}},
        {601, true, {0, 116}},
        {602, true, {0, 118}},
        {603, true, {0, 132}},
        {KEY_RESIZE, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes(pcKeyFromTerminal(c.code, c.keyCode, extended)), c.expected) << c.code;
    // A terminal without the extended keys: code 0 never matches them.
    EXPECT_EQ(bytes(pcKeyFromTerminal(0, true, ExtendedKeyCodes{})), std::vector<int>{});
}
