// Code files (.TCD) and the in-memory code image: a chain of 512-byte blocks
// with start address and byte count, appended to by the assembler and patched
// at remembered places for forward references.
#pragma once
#include <cstdint>
#include <string_view>

struct Arena;
struct Console;
struct DosFiles;
struct ShellState;

constexpr int codeBlockBytes = 512;
constexpr int codeRecordBytes = 128;

struct CodeBlock {
    uint8_t data[codeBlockBytes];
    CodeBlock* next = nullptr;
};

struct CodeImage {
    uint16_t startAddress = 0;
    uint16_t address = 0;        // address of the next appended byte
    uint32_t byteCount = 0;
    CodeBlock* firstBlock = nullptr;
    CodeBlock* lastBlock = nullptr;
    uint16_t fillCount = codeBlockBytes;
    bool overflow = false;       // see the code file Part: flags of the image
    bool outOfMemory = false;    // a block could not be had from the arena
};

struct CodePosition {
    CodeBlock* block = nullptr;
    uint16_t index = 0;          // 0..512; 512 = byte 0 of the following block
};

void initCodeImage(CodeImage&);
// Appends a byte; false (and outOfMemory set) when no block could be had.
bool appendCodeByte(CodeImage&, Arena&, uint8_t byte);
CodePosition markCodePosition(const CodeImage&);
void patchCodeByte(CodeImage&, uint8_t byte, CodePosition);
void patchCodeWord(CodeImage&, uint16_t word, CodePosition);
// Byte k of the image (k < bytes held), for readers of an image.
uint8_t codeImageByte(const CodeImage&, uint32_t index);
// Writes the file (temporary file renamed over the old one); false: reported with
// writeMessageLine, the old file untouched.
[[nodiscard]] bool writeCodeFile(const CodeImage&, Console&, const DosFiles&, std::string_view dosName);
// Reads a file into the image; false: reported with writeMessageLine.
[[nodiscard]] bool readCodeFile(CodeImage&, Arena&, Console&, const DosFiles&, std::string_view dosName);
