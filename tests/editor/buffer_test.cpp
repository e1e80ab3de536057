// The text buffer: capacity classes, block numbers, word scans, lookups.
#include <gtest/gtest.h>

#include <string>

#include "editor/edit_buffer.h"
#include "platform/arena.h"

namespace {

struct BufferTest : testing::Test {
    Arena arena;
    EditBuffer buffer;
    BufferTest() { EXPECT_TRUE(initEditBuffer(buffer, arena)); }
};

TEST_F(BufferTest, CapacityClassGrowsButNeverShrinks) {
    EditLine& line = *buffer.first;
    EXPECT_EQ(line.capacityClass, 0);
    EXPECT_EQ(lineText(line), "");
    ASSERT_TRUE(storeLineText(buffer, line, ""));
    EXPECT_EQ(line.capacityClass, 0);  // an empty text needs no buffer

    ASSERT_TRUE(storeLineText(buffer, line, std::string(15, 'a')));
    EXPECT_EQ(line.capacityClass, 1);
    const uint8_t* class1Buffer = line.text;
    ASSERT_TRUE(storeLineText(buffer, line, std::string(16, 'b')));
    EXPECT_EQ(line.capacityClass, 2);
    EXPECT_NE(line.text, class1Buffer);  // a new 30-byte buffer
    ASSERT_TRUE(storeLineText(buffer, line, ""));
    EXPECT_EQ(line.capacityClass, 2);
    EXPECT_EQ(lineText(line), "");
    ASSERT_TRUE(storeLineText(buffer, line, std::string(29, 'c')));
    EXPECT_EQ(line.capacityClass, 2);
    ASSERT_TRUE(storeLineText(buffer, line, std::string(30, 'd')));
    EXPECT_EQ(line.capacityClass, 3);

    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
    ASSERT_TRUE(storeLineText(buffer, line, hundred));
    EXPECT_EQ(lineText(line), hundred.substr(0, 79));
}

TEST_F(BufferTest, StoreFromItsOwnTextAndOutOfMemory) {
    EditLine& line = *buffer.first;
    ASSERT_TRUE(storeLineText(buffer, line, "HELLO WORLD"));
    ASSERT_TRUE(storeLineText(buffer, line, lineText(line).substr(6)));
    EXPECT_EQ(lineText(line), "WORLD");

    arena.limitBytes = arena.usedBytes;  // nothing more to be had
    EXPECT_FALSE(storeLineText(buffer, line, std::string(20, 'x')));
    EXPECT_EQ(lineText(line), "WORLD");  // the old text stays
    EXPECT_TRUE(storeLineText(buffer, line, "ABC"));  // fits the buffer it has
    EXPECT_FALSE(appendLine(buffer));
    EXPECT_EQ(buffer.lineCount, 1);
    EXPECT_EQ(newEditLineWith(buffer, "x"), nullptr);
}

TEST_F(BufferTest, AdjustBlockShiftsTheNumbers) {
    struct Case {
        int begin, end, at;
        bool inserted;
        int newBegin, newEnd;
        bool shown = true;
    };
    const Case cases[] = {
        {5, 9, 5, true, 5, 10},  {6, 9, 5, true, 7, 10}, {2, 5, 5, true, 2, 5},
        {5, 9, 3, false, 4, 8},  {5, 9, 7, false, 5, 8}, {5, 9, 5, false, 5, 8},
        // The block's last line removed: the end moves up, never down onto
        // the unmarked line that takes the number.
        {5, 9, 9, false, 5, 8},  {5, 9, 10, false, 5, 9},
        // A block of one line removed is no block.
        {5, 5, 5, false, 0, 0, false},
        // An unset mark stays unset.
        {0, 0, 4, true, 0, 0},   {5, 0, 2, true, 6, 0},  {5, 0, 2, false, 4, 0},
        {0, 7, 2, true, 0, 8},   {0, 7, 2, false, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " at " << c.at << (c.inserted ? " +" : " -"));
        buffer.blockBegin = c.begin;
        buffer.blockEnd = c.end;
        buffer.blockShown = true;
        buffer.lineNo = c.at;
        adjustBlock(buffer, c.inserted);
        EXPECT_EQ(buffer.blockBegin, c.newBegin);
        EXPECT_EQ(buffer.blockEnd, c.newEnd);
        EXPECT_EQ(buffer.blockShown, c.shown);
    }
}

TEST(WordScans, OnAnInstructionLine) {
    const std::string_view text = "LDAA #$10";
    EXPECT_EQ(wordRightColumn(text, 1), 6);  // # is a word character
    EXPECT_EQ(wordRightColumn(text, 6), 8);  // $ is a delimiter
    EXPECT_EQ(wordRightColumn(text, 8), 10); // after the last word: behind the line
    EXPECT_EQ(wordRightColumn(text, 10), 10);
    EXPECT_EQ(wordRightColumn(text, 30), 30); // beyond the end: no move
    EXPECT_EQ(wordLeftColumn(text, 8), 6);
    EXPECT_EQ(wordLeftColumn(text, 6), 1);
    EXPECT_EQ(wordLeftColumn(text, 40), 8);
    EXPECT_EQ(wordLeftColumn(" AB", 3), 1);  // one delimiter before the word: column 1
    EXPECT_EQ(wordLeftColumn("", 7), 1);
    EXPECT_EQ(wordRightColumn(std::string(79, 'A'), 1), 80);
}

TEST(WordScans, DelimiterSet) {
    int count = 0;
    for (int c = 0; c < 256; ++c) count += isWordDelimiter(static_cast<uint8_t>(c));
    EXPECT_EQ(count, 15);
    for (char c : std::string_view("#:_\t\x84" "Az9")) EXPECT_FALSE(isWordDelimiter(static_cast<uint8_t>(c))) << c;
    static_assert(isWordDelimiter('$') && isWordDelimiter(' ') && !isWordDelimiter('#'));
}

TEST_F(BufferTest, LineAtWalksFromTheNearestEnd) {
    for (int i = 2; i <= 50; ++i) {
        ASSERT_TRUE(appendLine(buffer));
        ASSERT_TRUE(storeLineText(buffer, *buffer.last, std::to_string(i)));
    }
    ASSERT_TRUE(storeLineText(buffer, *buffer.first, "1"));
    buffer.current = lineAt(buffer, 20);
    buffer.lineNo = 20;
    for (int n : {1, 2, 19, 20, 21, 35, 49, 50}) EXPECT_EQ(lineText(*lineAt(buffer, n)), std::to_string(n));
    EXPECT_EQ(lineAt(buffer, 0), nullptr);
    EXPECT_EQ(lineAt(buffer, 51), nullptr);
}

}  // namespace
