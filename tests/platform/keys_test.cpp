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

namespace {

// The bytes after an Esc fed one by one, as the terminal delivers them: the
// step at the last byte (every earlier one asks for more) and the key.
EscapeStep feed(std::string_view afterEscape, PcKey& key) {
    for (std::size_t length = 1; length < afterEscape.size(); ++length) {
        EscapeStep step = decodeEscapeSequence(afterEscape.substr(0, length), key);
        if (step != EscapeStep::More) return step;
    }
    return decodeEscapeSequence(afterEscape, key);
}

}  // namespace

// Keys that terminfo does not know (TERM=vt100 in an xterm) arrive as Esc and
// their sequence; the common ones of xterm-like and VT220-like terminals become
// PC keys, any other whole sequence is dropped, and no byte of it is a key.
TEST(KeyDecoding, EscapeSequencesOfCommonTerminalsBecomePcKeys) {
    struct Case { const char* after; std::vector<int> expected; } cases[] = {
        {"[6~", {0, 81}}, {"[5~", {0, 73}}, {"[4~", {0, 79}}, {"[1~", {0, 71}}, {"[2~", {0, 82}}, {"[3~", {0, 83}},
        {"[7~", {0, 71}}, {"[8~", {0, 79}},                          // rxvt's Home and End
        {"[A", {0, 72}}, {"[B", {0, 80}}, {"[C", {0, 77}}, {"[D", {0, 75}}, {"[H", {0, 71}}, {"[F", {0, 79}},
        {"OA", {0, 72}}, {"OD", {0, 75}}, {"OH", {0, 71}}, {"OF", {0, 79}},  // application cursor keys
        {"OP", {0, 59}}, {"OS", {0, 62}}, {"[11~", {0, 59}}, {"[15~", {0, 63}}, {"[17~", {0, 64}},
        {"[21~", {0, 68}}, {"[[A", {0, 59}}, {"[[E", {0, 63}},       // F1..F10; the Linux console's F1..F5
        {"[1;5D", {0, 115}}, {"[1;5C", {0, 116}}, {"[6;5~", {0, 118}}, {"[5;5~", {0, 132}},  // Ctrl
        {"[1;5H", {0, 119}}, {"[1;5F", {0, 117}}, {"[5^", {0, 132}}, {"Od", {0, 115}},       // Ctrl, rxvt too
        {"[1;7D", {0, 115}},                                          // Ctrl+Alt: Ctrl
        {"[1;2D", {0, 75}}, {"[a", {0, 72}},                          // Shift changes no cursor key
        {"[1;3A", {0, 152}}, {"[6;3~", {0, 161}},                     // Alt
        {"[1;2P", {0, 84}}, {"[15;5~", {0, 98}}, {"[17;3~", {0, 109}},  // Shift+F1, Ctrl+F5, Alt+F6
        {"[Z", {0, 15}}, {"OM", {13}}, {"Op", {'0'}}, {"Ok", {'+'}},  // Shift+Tab, the keypad
        // No PC form: dropped whole.
        {"[23~", {}}, {"[200~", {}}, {"[201~", {}}, {"[1;6P", {}}, {"[?1;2c", {}},
        {"[1;2;3~", {}}, {"[ q", {}}, {"[E", {}}, {"[99~", {}}, {"OZ", {}}, {"[[Z", {}},
    };
    for (const Case& c : cases) {
        PcKey key;
        EXPECT_EQ(feed(c.after, key), EscapeStep::Key) << c.after;
        EXPECT_EQ(bytes(key), c.expected) << c.after;
    }
    PcKey key;
    // Esc alone (nothing follows) is the caller's; a byte that starts no
    // sequence leaves the Esc a key of its own, the byte too.
    for (const char* after : {"x", "\x1B", "\r", "1"}) EXPECT_EQ(decodeEscapeSequence(after, key), EscapeStep::Alone) << after;
    // A byte that cannot go on a sequence begun breaks it: the bytes before it are dropped.
    for (const char* after : {"[6\x1B", "[\r", "O\x7F", "[[\x03", "[1;\x1B"})
        EXPECT_EQ(feed(after, key), EscapeStep::Broken) << after;
    for (const char* after : {"[", "O", "[6", "[1;5", "[[", "[?"}) EXPECT_EQ(decodeEscapeSequence(after, key), EscapeStep::More) << after;
}

// The keys terminfo names beyond the PC table are decoded from their bytes.
TEST(KeyDecoding, SequencesBoundInTerminfoDecodeAsTheyWouldRaw) {
    struct Case { const char* sequence; std::vector<int> expected; } cases[] = {
        {"\x1B[1;2C", {0, 77}}, {"\x1B[1;3A", {0, 152}}, {"\x1B[1;5H", {0, 119}}, {"\x1B[1;2P", {0, 84}},
        {"\x1B[Z", {0, 15}}, {"\x1B[23~", {}}, {"\x1BOA", {0, 72}},
        {"\x1B[6~x", {}}, {"\x1B[6", {}}, {"[6~", {}}, {"\x1B", {}}, {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes(pcKeyFromSequence(c.sequence)), c.expected) << (c.sequence[0] ? c.sequence + 1 : "");
}
