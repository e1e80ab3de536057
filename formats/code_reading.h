// What the readers of the code file formats share: the file's bytes read
// whole (bounded, with a way out by Esc), the 64 KB memory map they place the
// bytes into, the lines of a text of records, and the reason of a refusal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Arena;
struct Console;
struct DosFile;

// A code file for a 64 KB address space, even an ELF with its debugging
// sections, stays far below this; anything larger is no code file.
constexpr long long maxCodeFileBytes = 64ll << 20;

// Asked now and then during a long read whether the user wants out. Plain
// data: a function and its context; no function: never. checks counts the
// questions (a reader asks after a bounded piece of work each time).
struct ReadBreak {
    bool (*asked)(void* context) = nullptr;
    void* context = nullptr;
    unsigned long checks = 0;
};
bool readBroken(ReadBreak&);
// The way out on a live console: an Esc typed since the read began (what was
// typed before it goes with it; what follows stays for the next question).
// A console without a terminal (keys queued in advance) is never asked.
ReadBreak escapeBreak(Console&);
constexpr std::string_view readBrokenText = "Abbruch mit Esc";

// The rest of an open file into the arena, in pieces with the break asked
// between them. False: failureText is "Lesefehler" (a read failed, or the
// file is larger than maxCodeFileBytes), "Speicher voll" or readBrokenText.
[[nodiscard]] bool readWholeFile(DosFile&, Arena&, ReadBreak&, std::string_view& content, std::string& failureText);

// --- the readers of S-records, Intel HEX and ELF place the file's bytes here
struct CodeMemory {
    uint8_t bytes[65536];
    uint8_t used[65536];  // 1 where the file gave a byte
    uint16_t entryAddress = 0;
    bool entryGiven = false;
    std::string_view warning;  // a file read all the same, with this said about it
};
struct RecordError {
    int line = 0;  // 0: the file as a whole
    std::string reason;
};
// "Zeile N: reason", or the reason alone for the file as a whole.
std::string lineReason(const RecordError&);
// Puts count bytes at address; false (reason set) past $FFFF or where the file
// gave another value for the same address before.
bool placeCodeBytes(CodeMemory&, uint32_t address, const uint8_t* bytes, std::size_t count, RecordError&);

// The lines of a text of records (S-records, Intel HEX), one at a time: a line
// ends at CR LF, LF or CR alone; the blanks and tabs around it and a DOS
// end-of-file mark (1Ah) are cut off; empty lines are passed over but counted.
// False once the text is read to its end.
struct RecordLines {
    std::string_view content;
    std::size_t at = 0;
    int lineNumber = 0;  // of the line last read, empty lines counted
};
bool nextRecordLine(RecordLines&, std::string_view& line);
// Whether the line last read is the text's last one (nothing but blanks and
// line ends after it): a record cut short there is a file cut in the middle.
bool lastRecordLine(const RecordLines&);
// count pairs of hex digits (either case) into bytes; false at a character
// that is no hex digit.
bool hexPairsToBytes(std::string_view digits, std::size_t count, uint8_t* bytes);
// The records between two questions to the ReadBreak.
constexpr int recordsBetweenBreaks = 1024;
