// The editor's text: a doubly linked list of line records on the command's
// arena, with the cursor, the view and the marked block in one record.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

struct Arena;

// One line. Its characters live in a counted buffer of 16, 30 or 80 bytes (one
// length byte, then at most 15, 29 or 79 characters); an empty line has none.
struct EditLine {
    EditLine* next = nullptr;
    EditLine* prev = nullptr;
    uint8_t capacityClass = 0;  // 0 none, 1 = 16 bytes, 2 = 30 bytes, 3 = 80 bytes
    uint8_t* text = nullptr;    // length byte, then the characters
};

constexpr int maxLineLength = 79;
constexpr int firstTextRow = 2;   // screen row of `top`
constexpr int lastCursorRow = 24; // the cursor never stands on row 25
constexpr int lastTextRow = 25;

// Line numbers, rows and columns are plain ints: a text may hold far more
// lines than a 16-bit counter could number.
struct EditBuffer {
    EditLine* first = nullptr;
    EditLine* last = nullptr;
    EditLine* current = nullptr;
    EditLine* top = nullptr;
    int column = 1;
    int lineNo = 1;
    int screenRow = firstTextRow;
    int blockBegin = 0;   // 0 = not set
    int blockEnd = 0;     // 0 = not set
    bool blockShown = false;
    int lineCount = 1;    // lines in the list, kept by every link and unlink
    Arena* arena = nullptr;
};

// The 15 characters that separate words for the word moves and the tabs.
constexpr std::array<bool, 256> makeWordDelimiters() {
    std::array<bool, 256> set{};
    for (char c : std::string_view(" $'()*+,-./;<=>")) set[static_cast<uint8_t>(c)] = true;
    return set;
}
inline constexpr std::array<bool, 256> wordDelimiters = makeWordDelimiters();
constexpr bool isWordDelimiter(uint8_t c) { return wordDelimiters[c]; }

// The smallest buffer class for a text of this length.
constexpr uint8_t capacityClassFor(std::size_t length) {
    return length == 0 ? 0 : length <= 15 ? 1 : length <= 29 ? 2 : 3;
}
constexpr std::size_t capacityBytes(uint8_t capacityClass) {
    return capacityClass == 1 ? 16 : capacityClass == 2 ? 30 : capacityClass == 3 ? 80 : 0;
}

// Dropped records and buffers are handed here; the arena takes them all back
// when the menu releases it after the command.
void releaseHook(void* address);

// One empty line, cursor at column 1 of line 1 on row 2, no block.
// False: no memory for the line record.
[[nodiscard]] bool initEditBuffer(EditBuffer&, Arena&);
std::string_view lineText(const EditLine&);
// Stores the text (cut to 79 characters); false: no memory for a larger
// buffer, and the line keeps its old text.
[[nodiscard]] bool storeLineText(EditBuffer&, EditLine&, std::string_view text);
// A new empty record, linked nowhere; nullptr when memory is out.
EditLine* newEditLine(EditBuffer&);
// A new line holding text, linked nowhere; nullptr (nothing kept) when memory is out.
EditLine* newEditLineWith(EditBuffer&, std::string_view text);
[[nodiscard]] bool appendLine(EditBuffer&);
// Links the chain chainFirst..chainLast (count lines) in before `at` / after `at`.
void linkChainBefore(EditBuffer&, EditLine* at, EditLine* chainFirst, EditLine* chainLast, int count);
void linkChainAfter(EditBuffer&, EditLine* at, EditLine* chainFirst, EditLine* chainLast, int count);
// Takes chainFirst..chainLast (count lines) out of the list, leaving them linked to each other.
void unlinkChain(EditBuffer&, EditLine* chainFirst, EditLine* chainLast, int count);
// Unlinks the line and hands it over; never the only line, never current or top.
void removeLine(EditBuffer&, EditLine*);
void releaseChain(EditLine* chainFirst, EditLine* chainLast);
// Shifts the block numbers for a line inserted after / removed at lineNumber.
// A removed block line shortens the block; the last one removed leaves no block.
void adjustBlockAt(EditBuffer&, int lineNumber, bool inserted);
inline void adjustBlock(EditBuffer& buffer, bool inserted) { adjustBlockAt(buffer, buffer.lineNo, inserted); }
bool cursorInBlock(const EditBuffer&);
// Line m (1 = first), or nullptr when the text is shorter.
EditLine* lineAt(const EditBuffer&, int number);

// Word scans on a text, columns counted from 1.
int wordRightColumn(std::string_view text, int column);
int wordLeftColumn(std::string_view text, int column);
