// Code files on disk and the code image in memory.
#include <sys/stat.h>

#include "formats/tcd.h"

#include <utility>

#include "shell/assembled_code.h"
#include "tests/formats/formats_fixture.h"

namespace {

using CodeFileTest = FormatsTest;

// An image of count bytes 0, 1, 2, ... appended from address start.
CodeImage imageOf(Session& session, uint32_t count, uint16_t start) {
    CodeImage image;
    initCodeImage(image);
    image.startAddress = start;
    uint16_t address = start;
    for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(appendCodeByte(image, session.arena, static_cast<uint8_t>(i), address));
    return image;
}

TEST_F(CodeFileTest, FileSizesAndHeader) {
    struct Case {
        uint32_t bytes;
        std::size_t fileSize;
    };
    for (Case c : {Case{300, 512}, Case{512, 640}, Case{128, 256}, Case{0, 128}, Case{513, 768}}) {
        SCOPED_TRACE(c.bytes);
        CodeImage image = imageOf(*session, c.bytes, 0xE000);
        ASSERT_TRUE(writeCodeFile(image, session->console, session->files, "C:\\PROG.TCD"));
        std::string file = fileText("PROG.TCD");
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(hexBytes(file.substr(0, 4)), hexBytes(std::string{'\x00', '\xE0', static_cast<char>(c.bytes & 0xFF),
                                                                     static_cast<char>(c.bytes >> 8)}));
        for (uint32_t k = 0; k < c.bytes; ++k) ASSERT_EQ(static_cast<uint8_t>(file[128 + k]), static_cast<uint8_t>(k));

        CodeImage back;
        ASSERT_TRUE(readCodeFile(back, session->arena, session->console, session->files, "C:\\PROG.TCD"));
        EXPECT_EQ(back.startAddress, 0xE000);
        EXPECT_EQ(back.byteCount, c.bytes);
        EXPECT_EQ(codeImageBytes(back, c.bytes), codeImageBytes(image, c.bytes));
        if (c.bytes == 0) {
            EXPECT_EQ(back.firstBlock, nullptr);
        }
    }
    // 300 bytes at $E000: exactly the header 00 E0 2C 01.
    CodeImage image = imageOf(*session, 300, 0xE000);
    ASSERT_TRUE(writeCodeFile(image, session->console, session->files, "C:\\P300.TCD"));
    EXPECT_EQ(hexBytes(fileText("P300.TCD").substr(0, 4)), "00 E0 2C 01");
}

TEST_F(CodeFileTest, ReadingSixDataRecordsGivesTwoBlocks) {
    std::string data(768, '\0');
    data[600] = 0x5A;
    std::string file = tcdFile(0x2000, data) + "tail";  // a part shorter than a record is ignored
    writeFile("SIX.TCD", file);
    CodeImage image;
    ASSERT_TRUE(readCodeFile(image, session->arena, session->console, session->files, "C:\\SIX.TCD"));
    ASSERT_NE(image.firstBlock, nullptr);
    EXPECT_EQ(image.firstBlock->next, image.lastBlock);
    EXPECT_EQ(image.fillCount, 256);
    EXPECT_EQ(image.startAddress, 0x2000);
    EXPECT_EQ(image.byteCount, 768u);
    EXPECT_EQ(codeImageByte(image, 600), 0x5A);
}

TEST_F(CodeFileTest, ReadFailuresAreReported) {
    CodeImage image;
    EXPECT_FALSE(readCodeFile(image, session->arena, session->console, session->files, "C:\\NONE.TCD"));
    EXPECT_NE(screenToText(session->console.screen).find("File C:\\NONE.TCD nicht vorhanden"), std::string::npos);
    writeFile("EMPTY.TCD", "");
    EXPECT_FALSE(readCodeFile(image, session->arena, session->console, session->files, "C:\\EMPTY.TCD"));
    EXPECT_NE(screenToText(session->console.screen).find("Lesefehler"), std::string::npos);
    // A FIFO (a boot block named by BOOT, a code file typed in L) is no code file.
    NoHang guard;
    ASSERT_EQ(mkfifo((directory.path / "PIPE.TCD").c_str(), 0644), 0);
    EXPECT_FALSE(readCodeFile(image, session->arena, session->console, session->files, "C:\\PIPE.TCD"));
    EXPECT_NE(screenToText(session->console.screen).find("File C:\\PIPE.TCD nicht vorhanden"), std::string::npos);
}

TEST_F(CodeFileTest, AddressFlags) {
    CodeImage image;
    initCodeImage(image);
    uint16_t address = 0xFFFE;
    ASSERT_TRUE(appendCodeByte(image, session->arena, 1, address));
    ASSERT_TRUE(appendCodeByte(image, session->arena, 2, address));
    EXPECT_TRUE(image.reachedTop);
    EXPECT_FALSE(image.addressWrapped);
    ASSERT_TRUE(appendCodeByte(image, session->arena, 3, address));
    EXPECT_TRUE(image.addressWrapped);
    EXPECT_FALSE(image.reachedTop);
    EXPECT_EQ(address, 1);
}

TEST_F(CodeFileTest, PatchesAcrossBlockEnds) {
    // Index 511: the low byte goes to byte 0 of the next block.
    CodeImage image = imageOf(*session, 511, 0);
    uint16_t address = 511;
    CodePosition at511 = markCodePosition(image);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(appendCodeByte(image, session->arena, 0, address));
    patchCodeWord(image, 0xABCD, at511);
    EXPECT_EQ(hexBytes(codeImageBytes(image, 515).substr(510)), "FE AB CD 00 00");

    // Index 512 (the last block was full): both bytes go to the next block.
    CodeImage full = imageOf(*session, 512, 0);
    CodePosition at512 = markCodePosition(full);
    EXPECT_EQ(at512.index, 512);
    address = 512;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(appendCodeByte(full, session->arena, 0, address));
    patchCodeWord(full, 0x1234, at512);
    patchCodeByte(full, 0x77, CodePosition{at512.block, 512 + 0});
    EXPECT_EQ(hexBytes(codeImageBytes(full, 515).substr(511)), "FF 77 34 00");

    // A position taken before the first block is byte 0 of the first block.
    CodeImage empty;
    initCodeImage(empty);
    CodePosition first = markCodePosition(empty);
    address = 0;
    ASSERT_TRUE(appendCodeByte(empty, session->arena, 0, address));
    ASSERT_TRUE(appendCodeByte(empty, session->arena, 0, address));
    patchCodeWord(empty, 0xBEEF, first);
    EXPECT_EQ(hexBytes(codeImageBytes(empty, 2)), "BE EF");
}

TEST_F(CodeFileTest, CodeFileNameAndSavedState) {
    EXPECT_EQ(codeFileNameFor("C:\\WORK\\PROG.PAS"), "C:\\WORK\\PROG.TCD");
    EXPECT_EQ(codeFileNameFor("C:\\PROG.TTX"), "C:\\PROG.TCD");
    // Only the extension is replaced: a name without one, or with a shorter
    // one, keeps its directory and its own name.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"C:\\WORK\\AB", "C:\\WORK\\AB.TCD"},
        {"C:\\WORK\\PROG.AS", "C:\\WORK\\PROG.TCD"},
        {"C:\\MY.DIR\\PROG", "C:\\MY.DIR\\PROG.TCD"},
        {"C:PROG", "C:PROG.TCD"},
        {"C:\\WORK\\PROG.", "C:\\WORK\\PROG.TCD"},
    };
    for (const auto& [text, code] : names) EXPECT_EQ(codeFileNameFor(text), code) << text;

    CodeImage image = imageOf(*session, 10, 0x1000);
    session->shell.textFileName = "C:\\PROG.TTX";
    ASSERT_TRUE(saveAssembledCode(session->shell, image, session->console, session->files));
    EXPECT_TRUE(session->shell.codeFileChosen);
    EXPECT_EQ(session->shell.codeFileName, "C:\\PROG.TCD");
    EXPECT_EQ(fileText("PROG.TCD").size(), 256u);
}

TEST_F(CodeFileTest, SourceNamedLikeItsCodeFileIsKept) {
    writeFile("PROG.TCD", " NOP\r\n");
    CodeImage image = imageOf(*session, 10, 0x1000);
    session->shell.textFileName = "C:\\prog.tcd";
    std::string failure;
    EXPECT_FALSE(saveAssembledCode(session->shell, image, session->console, session->files, &failure));
    EXPECT_EQ(failure, "Quelldatei hat die Endung TCD");
    EXPECT_FALSE(session->shell.codeFileChosen);
    EXPECT_EQ(fileText("PROG.TCD"), " NOP\r\n");
}

TEST_F(CodeFileTest, FailedWriteKeepsTheOldFile) {
    writeFile("PROG.TCD", "old contents");
    session->files.failWritesAfterBytes = 100;
    CodeImage image = imageOf(*session, 10, 0x1000);
    session->shell.textFileName = "C:\\PROG.TTX";
    std::string failure;
    EXPECT_FALSE(saveAssembledCode(session->shell, image, session->console, session->files, &failure));
    EXPECT_EQ(failure, "Schreibfehler");
    EXPECT_FALSE(session->shell.codeFileChosen);
    EXPECT_EQ(fileText("PROG.TCD"), "old contents");

    session->files.failWritesAfterBytes = -1;
    EXPECT_FALSE(writeCodeFile(image, session->console, session->files, "Q:\\NODRIVE\\X.TCD", &failure));
    EXPECT_EQ(failure, "File kann nicht geöffnet werden"_cp);
}

}  // namespace
