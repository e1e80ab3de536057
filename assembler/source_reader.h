// Reading the source: the inputs (the main file and at most one include
// file, read in large pieces), the history ring that the error report shows,
// and the byte scans the scanner and the direct path run over a piece, many
// bytes at a time: the upper-casing, the control characters, the ends of
// words.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_files.h"

// A text of at most Capacity bytes kept in place; appends beyond it are dropped.
template <std::size_t Capacity>
struct FixedString {
    static_assert(Capacity < 256);
    uint8_t length = 0;
    char data[Capacity];
    void clear() { length = 0; }
    void push(char c) {
        if (length < Capacity) data[length++] = c;
    }
    void append(std::string_view text) {
        std::size_t take = std::min(text.size(), Capacity - length);
        std::memcpy(data + length, text.data(), take);
        length = static_cast<uint8_t>(length + take);
    }
    void appendUpper(std::string_view text) {
        std::size_t take = std::min(text.size(), Capacity - length);
        char* out = data + length;
        for (std::size_t i = 0; i < take; ++i) {
            char c = text[i];
            out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        length = static_cast<uint8_t>(length + take);
    }
    // appendUpper for bytes of the reader's buffer, which may be read up to 7
    // bytes past their end (sourceSlack): eight at a time while they fit.
    void appendUpperFromSource(const uint8_t* text, std::size_t count);
    void assign(std::string_view text) {
        length = 0;
        append(text);
    }
    bool empty() const { return length == 0; }
    std::size_t size() const { return length; }
    std::string_view view() const { return std::string_view(data, length); }
};

// Eight bytes upper-cased at once: a to z become A to Z, every other byte
// (those from 128 up too) stays.
inline uint64_t upperCaseWord(uint64_t word) {
    uint64_t ascii = word & 0x7F7F7F7F7F7F7F7Full;
    uint64_t fromA = ascii + 0x1F1F1F1F1F1F1F1Full;  // bit 7 set from 'a' (0x61) up
    uint64_t pastZ = ascii + 0x0505050505050505ull;  // bit 7 set from '{' (0x7B) up
    uint64_t lower = fromA & ~pastZ & ~word & 0x8080808080808080ull;
    return word ^ (lower >> 2);
}

template <std::size_t Capacity>
inline void FixedString<Capacity>::appendUpperFromSource(const uint8_t* text, std::size_t count) {
    char* out = data + length;
    if (count <= 8 && length + 8u <= Capacity) [[likely]] {
        // The common short text: one word.
        uint64_t word;
        std::memcpy(&word, text, 8);
        word = upperCaseWord(word);
        std::memcpy(out, &word, 8);
        length = static_cast<uint8_t>(length + count);
        return;
    }
    std::size_t take = std::min(count, Capacity - length);
    if (length + take + 8 <= Capacity) {
        for (std::size_t i = 0; i < take; i += 8) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            word = upperCaseWord(word);
            std::memcpy(out + i, &word, 8);
        }
    } else {
        for (std::size_t i = 0; i < take; ++i) {
            uint8_t c = text[i];
            out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    length = static_cast<uint8_t>(length + take);
}

constexpr std::size_t fieldLength = 80;
constexpr std::size_t listingLineLength = 131;
constexpr int historySize = 501;

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t endOfFileMark = 26;  // Ctrl-Z ends a DOS text file

// One input of the reader: a file, or (tests) a text in memory, read in large
// pieces into a buffer. The two bytes before the buffer hold the last two bytes
// of the pieces before it (0 before the first), so that the byte before any
// fetched byte can be looked at: a line feed that does not follow a carriage
// return is a line end of its own (see fetchedAs). ended stays once the end or
// a Ctrl-Z was seen.
struct SourceInput {
    DosFile file;
    bool open = false;
    bool ended = false;
    bool fromMemory = false;
    const uint8_t* textNext = nullptr;  // a text in memory: the part not yet in the buffer
    const uint8_t* textEnd = nullptr;
    const uint8_t* start = nullptr; // the current piece of the text
    const uint8_t* next = nullptr;  // its unread bytes
    const uint8_t* end = nullptr;
    uint8_t* buffer = nullptr;      // from the arena, after the two bytes of look-behind
    std::size_t capacity = 0;       // of buffer
    bool lineClosed = false;        // an include file without a final line end got one
};

constexpr std::size_t sourceLookBehind = 2;
// Bytes after the buffer that may be read (never used): word-wide scanning
// reads up to 7 bytes past the piece.
constexpr std::size_t sourceSlack = 8;

// The byte at p as the reader fetches it: a line feed that does not follow a
// carriage return is a line end (a file of Unix lines), the line feed of a
// CR LF pair stays one.
inline uint8_t fetchedAs(const uint8_t* p) {
    return *p == lineFeed && p[-1] != carriageReturn ? carriageReturn : *p;
}

constexpr std::size_t sourceBufferBytes = 32 * 1024;

struct SourceReader {
    uint8_t currentChar = 0;      // the character fetched last; see lastFetchedChar
    SourceInput mainFile;
    SourceInput includeFile;
    bool includeActive = false;
    SourceInput* active = &mainFile;  // includeActive ? &includeFile : &mainFile
    bool includePending = false;  // INCL opened it; it takes over after the INCL line
    char history[historySize];
    int16_t historyIndex = 1;
    // Line counters wider than the 16 bits of old: sources of more than 32767
    // lines must still report the right line.
    int32_t mainLine = 1;
    int32_t includeLine = 1;
    int32_t includeFromLine = 0;  // main-file line of the INCL
    std::string includeName;      // full DOS name of the include file
    // Every include file opened in the run, in order (a fix-up names its
    // file by its number here, 0 for the main file).
    std::vector<std::string> includeNames;
    // Characters of the current line and of the line before it, line feeds
    // not counted, as far as the ring has taken them (see flushHistory): the
    // column of the character read last.
    int32_t lineChars = 0;
    int32_t previousLineChars = 0;
    // The characters of the current piece that were fetched on the fast path
    // but are not yet in the history ring start here (see flushHistory).
    const uint8_t* historyFrom = nullptr;
    const uint8_t* slowNext = nullptr;  // where the last fetch on the slow path left the input
    std::string errorPanel[6];
    bool noError = true;
    // Where the first error was found, for the command-line tool.
    bool errorInInclude = false;
    int32_t errorLine = 0;
    int32_t errorColumn = 0;
    std::string errorMessage;
    std::string missingInclude;  // the name of an include file not found, as written
};

inline SourceInput& activeInput(SourceReader& reader) { return *reader.active; }
inline const SourceInput& activeInput(const SourceReader& reader) { return *reader.active; }
inline void setIncludeActive(SourceReader& reader, bool active) {
    reader.includeActive = active;
    reader.active = active ? &reader.includeFile : &reader.mainFile;
}

// Brings the history ring up to date with the characters fetched so far.
void flushHistory(SourceReader&);
// The character fetched last (0 after the end of the source).
inline uint8_t lastFetchedChar(const SourceReader& reader) {
    const SourceInput& input = activeInput(reader);
    return input.next == reader.slowNext || input.next == input.start ? reader.currentChar : fetchedAs(input.next - 1);
}
// Where the reader stands: the file (include or main), the line in which the
// character read last lies and its column. A line end read belongs to the line
// it ends, one column past its last character; so does the end of the source.
struct ReadingPlace {
    bool inInclude = false;
    int32_t line = 0;
    int32_t column = 0;
};
ReadingPlace readingPlace(SourceReader&);

inline constexpr auto upperCaseTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return table;
}();
inline uint8_t upperCase(uint8_t c) { return upperCaseTable[c]; }

// The first byte below 32 (a line end or another control character) in
// [p, end), or end; sixteen bytes at a time where the processor has SSE2
// (every x86-64 has), else eight: comments are most of a commented source.
inline const uint8_t* findControlCharacter(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(31);
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte is at most 31 where the smaller of it and 31 is itself.
        int marks = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes));
        if (marks) return p + std::countr_zero(static_cast<unsigned>(marks));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // Bit 7 of each byte below 32 (bytes from 128 up excluded); a borrow
            // can mark a byte only above a marked one, so the lowest mark is exact.
            uint64_t marks = (word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull;
            if (marks) return p + (std::countr_zero(marks) >> 3);
        }
    }
    while (p != end && *p >= ' ') ++p;
    return p;
}

// The first byte of [p, end) that ends a run of word characters: a space,
// a ';' or a byte below 32 (a line end, or a tab that the caller takes
// through nextChar); eight bytes at a time.
inline const uint8_t* findWordEnd(const uint8_t* p, const uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t low = (word - 0x2121212121212121ull) & ~word & 0x8080808080808080ull;
            uint64_t semicolons = word ^ 0x3B3B3B3B3B3B3B3Bull;
            semicolons = (semicolons - 0x0101010101010101ull) & ~semicolons & 0x8080808080808080ull;
            // In each mark the lowest is exact (a borrow only marks above it).
            if (uint64_t marks = low | semicolons) return p + (std::countr_zero(marks) >> 3);
        }
    }
    while (p != end && *p > ' ' && *p != ';') ++p;
    return p;
}

