// Code files (.TCD) and the in-memory code image: a chain of 512-byte blocks
// with start address and byte count, appended to by the assembler and patched
// at remembered places for forward references.
//
// File layout: 128-byte records. Record 0 is the header (start address and
// byte count, low byte first; the other 124 bytes are reserved), then the image
// bytes in address order, the last record filled up to 128 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct Arena;
struct Console;
struct DosFiles;

constexpr int codeBlockBytes = 512;
constexpr int codeRecordBytes = 128;

struct CodeBlock {
    uint8_t data[codeBlockBytes];
    CodeBlock* next = nullptr;
};

struct CodeImage {
    CodeBlock* firstBlock = nullptr;
    CodeBlock* lastBlock = nullptr;
    uint16_t fillCount = codeBlockBytes;  // bytes used in lastBlock; 512 while there is no block
    uint16_t startAddress = 0;            // target address of the first byte
    // Bytes appended (or, for an image read from a file, the header's count).
    // Kept wider than the file's 16-bit field so that an image that grew past
    // 65535 bytes is noticed instead of silently counted modulo 65536.
    uint32_t byteCount = 0;
    bool reachedTop = false;       // the last byte appended went to $FFFF
    bool addressWrapped = false;   // a byte went to $0000 right after one at $FFFF
    bool outOfMemory = false;      // a block could not be had from the arena
};

struct CodePosition {
    CodeBlock* block = nullptr;  // none: the image had no block yet (byte 0 of the first)
    uint16_t index = 0;          // 0..512; 512 = byte 0 of the following block
};

// No blocks, fillCount 512, byteCount 0, flags false; startAddress is the caller's.
void initCodeImage(CodeImage&);
// Appends a byte at address (the caller's counter, advanced with 16-bit wrap).
// False (outOfMemory set, nothing appended, counter unchanged) when no block could be had.
[[nodiscard]] bool appendCodeByteSlowly(CodeImage&, Arena&, uint8_t byte, uint16_t& address);
[[nodiscard]] inline bool appendCodeByte(CodeImage& image, Arena& arena, uint8_t byte, uint16_t& address) {
    // The common case: room in the last block and no address at either end of memory.
    if (image.fillCount < codeBlockBytes && address != 0x0000 && address != 0xFFFF) [[likely]] {
        image.reachedTop = false;
        image.lastBlock->data[image.fillCount++] = byte;
        ++address;
        ++image.byteCount;
        return true;
    }
    return appendCodeByteSlowly(image, arena, byte, address);
}
CodePosition markCodePosition(const CodeImage&);
void patchCodeByte(CodeImage&, uint8_t byte, CodePosition);
void patchCodeWord(CodeImage&, uint16_t word, CodePosition);  // high byte first
// The number of bytes an image holds (all data records read, even beyond byteCount).
uint32_t imageBytesHeld(const CodeImage&);
// Byte k of the image (0 for k beyond the bytes held), for readers of an image.
uint8_t codeImageByte(const CodeImage&, uint32_t index);
// The first count bytes of the image in order (missing bytes as 0).
std::string codeImageBytes(const CodeImage&, uint32_t count);

// Writes the file: the bytes go to a temporary file in the same directory that
// replaces the old file only when everything was written, so a failed write
// never destroys the previous code file. False: reported with writeMessageLine
// ("File kann nicht geöffnet werden" or "Schreibfehler", also put into
// *failureText when given).
[[nodiscard]] bool writeCodeFile(const CodeImage&, Console&, const DosFiles&, std::string_view dosName,
                                 std::string* failureText = nullptr);
// The code file name that belongs to a text file name (C:\WORK\PROG.PAS -> C:\WORK\PROG.TCD).
std::string codeFileNameFor(std::string_view textFileName);
// Reads a file into the image: the header's start and count, every whole data
// record of the file (a shorter tail is ignored). False: reported with
// writeMessageLine ("File NAME nicht vorhanden", "Lesefehler", "Speicher
// voll", "Abbruch mit Esc" when Esc was typed during a long read).
[[nodiscard]] bool readCodeFile(CodeImage&, Arena&, Console&, const DosFiles&, std::string_view dosName);
// The bytes of a .TCD file into the image, as readCodeFile takes them; the
// one reader of the format. False: failureText is "Lesefehler" (no header
// record) or "Speicher voll"; the image then holds what was taken.
[[nodiscard]] bool imageFromTcdBytes(std::string_view content, CodeImage&, Arena&, std::string& failureText);
// The .TCD file of one run of bytes from start (its addresses may run past
// $FFFF to $0000): the header, the bytes, the last record filled with zeros.
// At most 65535 bytes, what the header's count can say.
constexpr uint32_t maxTcdBytes = 0xFFFF;
std::string tcdFileBytes(uint16_t start, std::string_view run);
