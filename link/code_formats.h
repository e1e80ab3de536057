// Code files of every common format, beside the system's own .TCD: Motorola
// S-records (S19), Intel HEX, ELF32 executables from m68hc11-ld, and raw binary
// images. A .TCD holds one run of bytes; the other formats may hold several
// runs with gaps between them, so a program read from any of them is a list of
// segments, each a CodeImage of its own, plus the address where it starts.
//
// The format of a file is known by its content (ELF's magic number, a first
// line that is an S-record or an Intel HEX record); the extension decides only
// for a file whose content says nothing (a .TCD is binary) or to name the
// format a broken file was meant to be in.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/code_file.h"

struct Arena;
struct Console;
struct DosFiles;

enum class CodeFormat { Tcd, SRecord, IntelHex, Elf, Binary };

struct CodeSegment {
    CodeImage image;  // one run of bytes: its startAddress, byteCount and blocks
    CodeSegment* next = nullptr;
};

struct CodeProgram {
    CodeSegment* firstSegment = nullptr;  // in address order, never overlapping
    int segmentCount = 0;
    uint32_t byteCount = 0;      // all segments together
    uint16_t entryAddress = 0;   // where the program starts
    bool entryGiven = false;     // the file named it (else the lowest address)
    CodeFormat format = CodeFormat::Tcd;
};

// The format a file name's extension stands for (.TCD, .S19/.S1/.SREC/.S28/.S37/.MOT,
// .HEX/.IHX, .ELF, .BIN), case-insensitive; false for any other extension.
bool codeFormatOfName(std::string_view name, CodeFormat&);
// The format a tool's --format names: tcd, s19 or srec, ihex or hex, bin.
bool codeFormatOfOption(std::string_view name, CodeFormat&);
// The format the bytes of a file are in; fallback where the content does not
// tell (a binary file that is no ELF).
CodeFormat detectCodeFormat(std::string_view content, CodeFormat fallback);
std::string_view codeFormatName(CodeFormat);  // "TCD", "S19", "HEX", "ELF", "BIN"

// Reads a code file of any format into a program (a .TCD through readCodeFile,
// as one segment whose start is its entry). False: reported with
// writeMessageLine in the code file reader's words ("File NAME nicht
// vorhanden", "Lesefehler", or "File NAME Zeile N: reason" for a bad record),
// also put into *failureText when given; nothing of the file is kept then.
[[nodiscard]] bool readProgramFile(CodeProgram&, Arena&, Console&, const DosFiles&, std::string_view dosName,
                                   std::string* failureText = nullptr);
// The same on bytes already read, for the tools. binaryBase: where a raw
// binary image belongs (only for CodeFormat::Binary). False: *failureText holds
// the reason, in the form "Zeile N: reason" or the reason alone.
[[nodiscard]] bool parseProgram(std::string_view content, CodeFormat, uint16_t binaryBase, CodeProgram&, Arena&,
                                std::string& failureText);

// The tools' reader: a file by its Linux path ("-": standard input), its format
// by content and extension, or the one given (Binary needs binaryBase). False:
// *failureText holds "NAME: reason" or "NAME Zeile N: reason" (code page 437).
[[nodiscard]] bool readProgramPath(std::string_view path, const CodeFormat* givenFormat, uint16_t binaryBase,
                                   CodeProgram&, Arena&, std::string& failureText);

// A program of the one run of an image (the assembler's result or a .TCD);
// an image that runs past $FFFF becomes two segments, the second at $0000.
[[nodiscard]] bool programFromImage(const CodeImage&, CodeProgram&, Arena&);
// Calls visit(address, bytes, count) for each piece of the program that runs
// without a wrap of the 16-bit address (a .TCD that runs past $FFFF gives two),
// segment by segment; the bytes a .TCD's header counts, no more.
void forEachProgramRun(const CodeProgram&, const std::function<void(uint16_t, const uint8_t*, uint32_t)>& visit);
// The lowest address that holds a byte of the program (its entry if it has none).
uint16_t lowestProgramAddress(const CodeProgram&);
// The 512-byte EEPROM image at $FE00 for a program that lies within
// $FE00-$FFFF, the bytes between and around its segments FFh (what the erased
// EEPROM holds, so they need no programming). False: a byte lies below $FE00,
// or memory ran out.
[[nodiscard]] bool eepromImageFromProgram(const CodeProgram&, CodeImage&, Arena&);

// The file's bytes in a format (Tcd, SRecord, IntelHex, Binary). headerName
// goes into the S0 record. S-records: S0, S1 records of 32 data bytes, S9 with
// the entry. Intel HEX: type 00 records of 32 bytes, a start record (03) only
// where the entry is not the lowest address, the end record 01. Binary: the
// bytes from the lowest to the highest address, gaps FFh. Tcd: one run from
// the lowest address, gaps FFh (*gapsFilled tells whether there were any).
std::string formatProgram(const CodeProgram&, CodeFormat, std::string_view headerName, bool* gapsFilled = nullptr);
// Writes a program in a format to a DOS name, through a temporary file that
// replaces the old one only when all is written. False: reported as
// writeCodeFile reports ("File kann nicht geöffnet werden", "Schreibfehler").
[[nodiscard]] bool writeProgramFile(const CodeProgram&, CodeFormat, Console&, const DosFiles&, std::string_view dosName,
                                    std::string_view headerName, std::string* failureText = nullptr);

// Bytes to a file by its Linux path ("-": standard output), through a
// temporary file beside it that replaces the old file only when all is
// written. False: failureText is "File kann nicht geöffnet werden" or
// "Schreibfehler" (code page 437).
[[nodiscard]] bool writeBytesToPath(std::string_view path, std::string_view bytes, std::string& failureText);

// --- the readers of the single formats (link/srecord.cpp, link/intel_hex.cpp,
// link/elf_code.cpp): they place the file's bytes into a 64 KB memory map.
struct CodeMemory {
    uint8_t bytes[65536];
    uint8_t used[65536];  // 1 where the file gave a byte
    uint16_t entryAddress = 0;
    bool entryGiven = false;
};
struct RecordError {
    int line = 0;  // 0: the file as a whole
    std::string reason;
};
// Puts count bytes at address; false (reason set) past $FFFF or where the file
// gave another value for the same address before.
bool placeCodeBytes(CodeMemory&, uint32_t address, const uint8_t* bytes, std::size_t count, RecordError&);
// The lines of a text of records (S-records, Intel HEX), one at a time, the
// blanks and tabs around each, its CR and a DOS end-of-file mark (1Ah) cut
// off; empty lines are passed over. False once the text is read to its end.
struct RecordLines {
    std::string_view content;
    std::size_t at = 0;
    int lineNumber = 0;  // of the line last read, empty lines counted
};
bool nextRecordLine(RecordLines&, std::string_view& line);
// count pairs of hex digits (either case) into bytes; false at a character
// that is no hex digit.
bool hexPairsToBytes(std::string_view digits, std::size_t count, uint8_t* bytes);
bool readSRecords(std::string_view content, CodeMemory&, RecordError&);
bool readIntelHex(std::string_view content, CodeMemory&, RecordError&);
bool readElfProgram(std::string_view content, CodeMemory&, RecordError&);
std::string writeSRecords(const CodeProgram&, std::string_view headerName);
std::string writeIntelHex(const CodeProgram&);
