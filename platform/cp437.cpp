#include "platform/console.h"
#include "platform/cp437.h"

#include <array>

namespace {



void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

char32_t cp437ToUnicode(uint8_t byte) { return cp437Glyphs[byte]; }

uint8_t unicodeToCp437(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
    if (codePoint == 0xA0) return 0xFF;
    for (int b = 1; b < 256; ++b)
        if (b != 0x20 && cp437Glyphs[b] == codePoint) return static_cast<uint8_t>(b);
    return 0;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char ch : cp437) {
        auto b = static_cast<uint8_t>(ch);
        // Control characters of a text pass as they are; only the screen shows glyphs.
        if (b < 0x20 || b == 0x7F) out += ch;
        else appendUtf8(out, cp437Glyphs[b]);
    }
    return out;
}

std::string cp437GlyphsToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char ch : cp437) appendUtf8(out, cp437Glyphs[static_cast<uint8_t>(ch)]);
    return out;
}

std::string utf8ToCp437(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<uint8_t>(utf8[i]);
        char32_t c = b;
        int extra = 0;
        if (b >= 0xF0) { c = b & 0x07; extra = 3; }
        else if (b >= 0xE0) { c = b & 0x0F; extra = 2; }
        else if (b >= 0xC0) { c = b & 0x1F; extra = 1; }
        else if (b >= 0x80) { out += '?'; ++i; continue; }
        ++i;
        bool broken = false;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) { broken = true; break; }
            c = (c << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
        }
        if (broken) { out += '?'; continue; }
        if (c < 0x80) { out += static_cast<char>(c); continue; }
        uint8_t mapped = unicodeToCp437(c);
        out += mapped ? static_cast<char>(mapped) : '?';
    }
    return out;
}
