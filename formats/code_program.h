// Code files of every common format, beside the system's own .TCD: Motorola
// S-records (S19), Intel HEX, ELF32 executables from m68hc11-ld, and raw binary
// images. A .TCD holds one run of bytes; the other formats may hold several
// runs with gaps between them, so a program read from any of them is a list of
// segments, each a CodeImage of its own, plus the address where it starts.
//
// The format of a file is known by its content (ELF's magic number, a first
// line that is an S-record or an Intel HEX record); the extension decides
// only for a file whose content says nothing: a .TCD is binary, a name of the
// S-record, HEX or ELF kind names the format a broken file was meant to be
// in, and a file of any other name is no code file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/code_reading.h"
#include "formats/tcd.h"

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
    // What the reader said about a file it read all the same (a file of data
    // records without its end record); empty for none. Code page 437.
    std::string warning;
};

// The format a file name's extension stands for: the letters after the last
// dot of the name's last component (after the last \, / or :), in either case:
// TCD; S19, S1, S28, S2, S37, S3, SREC, MOT; HEX, IHX; ELF; BIN. False for any
// other extension and for a name without one.
bool codeFormatOfName(std::string_view name, CodeFormat&);
// The format a tool's --format names: tcd, s19 or srec, ihex or hex, bin.
bool codeFormatOfOption(std::string_view name, CodeFormat&);
// The format the bytes of a file are in; fallback where the content does not
// tell (a binary file that is no ELF).
CodeFormat detectCodeFormat(std::string_view content, CodeFormat fallback);
std::string_view codeFormatName(CodeFormat);  // "TCD", "S19", "HEX", "ELF", "BIN"

// Why a file whose content is of no format and whose name is no code file's
// is not read (a source text, a listing).
constexpr std::string_view notCodeFileText = "keine Codedatei (TCD, S19, Intel-HEX oder ELF)";

// Reads a code file of any format into a program: the menu's commands (eXec,
// L, Speichern), by its DOS name. False: reported with writeMessageLine in the
// code file reader's words ("File NAME nicht vorhanden", "Lesefehler",
// "Speicher voll", "File NAME reason", or "File NAME Zeile N: reason" for a
// bad record), also put into *failureText when given; nothing of the file is
// kept then. A file read with a warning writes "Warnung: File NAME: warning"
// and keeps the warning in the program.
[[nodiscard]] bool readProgramFile(CodeProgram&, Arena&, Console&, const DosFiles&, std::string_view dosName,
                                   std::string* failureText = nullptr);
// The same for the tools: a file by its Linux path ("-": standard input,
// read as a .TCD where its content says nothing), its format by content and
// name, or the one given (Binary needs binaryBase). False: *failureText holds
// "NAME: reason" or "NAME Zeile N: reason" (code page 437); a warning is kept
// in the program as "NAME: warning".
[[nodiscard]] bool readProgramPath(std::string_view path, const CodeFormat* givenFormat, uint16_t binaryBase,
                                   CodeProgram&, Arena&, std::string& failureText);
// The bytes of a file in a format into a program: what both readers do once
// they have the bytes, and the fuzzer's way in. binaryBase: where a raw
// binary image belongs (only for CodeFormat::Binary). A program without a
// byte is refused ("kein Programm in der Datei"), as is a .TCD whose header
// counts more bytes than its records hold. stop is asked now and then during
// a long read. False: failureText holds "Zeile N: reason" or the reason alone.
[[nodiscard]] bool parseProgram(std::string_view content, CodeFormat, uint16_t binaryBase, CodeProgram&, Arena&,
                                std::string& failureText, ReadBreak* stop = nullptr);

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
// bytes from the lowest to the highest address, gaps FFh. Tcd: the shortest
// run that holds every byte, gaps FFh: from the lowest address, or, where
// that is shorter or the only way to stay within 65535 bytes, from above the
// largest gap on past $FFFF to $0000 (a program that fills all 64 KB is
// refused). A single segment is taken as it stands.
struct FormattedProgram {
    std::string bytes;
    uint16_t runStart = 0;    // Tcd, Binary: the address of the run's first byte
    bool gapsFilled = false;  // Tcd, Binary: there were gaps, filled with FFh
    bool runWraps = false;    // Tcd: the run goes on past $FFFF at $0000
};
// False: failureText says why (the program does not fit the format).
[[nodiscard]] bool formatProgram(const CodeProgram&, CodeFormat, std::string_view headerName, FormattedProgram&,
                                 std::string& failureText);

// Bytes to a file by its Linux path ("-": standard output), through a
// temporary file beside it that replaces the old file only when all is
// written. False: failureText is "File kann nicht geöffnet werden" or
// "Schreibfehler" (code page 437).
[[nodiscard]] bool writeBytesToPath(std::string_view path, std::string_view bytes, std::string& failureText);
