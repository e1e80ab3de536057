// The names of a program: its labels with their values and the source line
// of each instruction, as the assembler writes them beside the code file
// (PROG.TCD -> PROG.SYM) and an ELF file brings them in its symbol table.
//
// The symbol file is a text file of CR LF lines, one fact a line:
//
//   8000 START          a label: four upper-case hex digits, a blank, the name
//   8000 PROG.TTX:12    an instruction starts at 8000; its text is line 12 of PROG.TTX
//
// The labels come first, sorted by value and then by name; then the
// instructions, in address order. A name holds no "." or ":", a file name
// always has both the ":" and the line number, so the two kinds of line are
// told apart by the ":". A file beside the symbol file is named without a
// directory, another one by its full DOS name. Lines that follow neither form
// are skipped (and counted): a file that is partly broken still gives the
// names it holds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ProgramName {
    uint16_t value = 0;
    uint8_t rank = 0;  // ELF: functions and objects 0, untyped symbols 1; shown first where two share a value
    std::string name;
};

struct SourceLineMark {
    uint16_t address = 0;
    uint16_t file = 0;   // index into ProgramNames::files
    uint32_t line = 0;   // 1-based
};

// Where the program's bytes lie: only names that point there (or into the
// register block) stand for operands, so that a constant (CR EQU 13) never
// names an immediate value.
struct ProgramRange {
    uint16_t start = 0;
    uint32_t count = 0;
};

struct ProgramNames {
    std::vector<ProgramName> names;       // by value, rank and name; each name once
    std::vector<std::string> files;       // the source files the lines name
    std::vector<SourceLineMark> lines;    // by address; each address once
    std::vector<ProgramRange> ranges;     // the loaded program's bytes
    uint16_t registerBase = 0x1000;       // the register block (INIT's REG3..0 as the board has it)
    std::string directory;                // DOS directory of the symbol file, with "\": files named without one lie there
    int skippedLines = 0;                 // malformed lines, names given twice
};

// Labels of a name: at most this many characters count, as in the assembler.
constexpr std::size_t symbolFileNameLength = 9;

bool programNamesEmpty(const ProgramNames&);
void clearProgramNames(ProgramNames&);

// The symbol file's text (see above).
std::string formatSymbolFile(const ProgramNames&);
// Reads a symbol file's text into names, files and lines (ranges, base and
// directory stay as they are). A name longer than 9 characters is taken by
// its first 9, as the assembler takes a label; a name given twice keeps the
// value of its first line, the later line counts as skipped; two names at one
// value are both kept.
void parseSymbolFile(std::string_view text, ProgramNames&);
// The symbol file that belongs to a code file: C:\WORK\PROG.TCD -> C:\WORK\PROG.SYM
// (lower case .sym for a name in lower case).
std::string symbolFileNameFor(std::string_view codeFileName);

// Sorts names (value, rank, name) and lines (address) and drops a name given
// twice (compared without regard to case: the first in the list stays) and a
// second line for one address; returns how many were dropped.
int settleProgramNames(ProgramNames&);

// True where address lies in the program's bytes or in the register block.
bool nameableAddress(const ProgramNames&, uint16_t address);
// The name shown for an address: a label of exactly that value that points
// into the program or the register block, or a register of the block; empty
// where there is none.
std::string nameAt(const ProgramNames&, uint16_t address);
// The name of an operand: NAME where a label has exactly that value, NAME+n
// (n hexadecimal) inside the program's bytes after the nearest label before
// it within the same run of bytes, a register's name (TCNT+1 for its low
// byte) in the register block; empty otherwise.
std::string nameOfTarget(const ProgramNames&, uint16_t address);
// The value of a name typed by the user (case does not matter): a label of the
// program, else a register of the block. False: no such name.
bool findProgramName(const ProgramNames&, std::string_view name, uint16_t& value);
// The source line of the instruction that starts at address, or none.
const SourceLineMark* sourceLineAt(const ProgramNames&, uint16_t address);
// A program loaded at another address: the labels that point into it, its
// lines and its ranges move by distance (modulo 65536); constants and
// addresses outside it stay.
void moveProgramNames(ProgramNames&, uint16_t distance);

// Reads the symbol file at a Linux path into names (the tools). False: no
// such file, or no regular file (a FIFO is refused without waiting), or it
// could not be read.
bool readSymbolFilePath(const std::string& path, ProgramNames&);
