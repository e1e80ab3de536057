// The program's names beside a listing line: the line stays exactly as the
// disassembler prints it, and in the free columns after it stand the name of
// the instruction's own address ("LOOP:") and the name of its operand's target
// or value ("BUF+3"), so that
//
//   8003: 26 FB         BNE     $8000                  &.        LOOP: START
//
// reads like the source. Names stand from column 59 on (further right after a
// longer line) and end by column 79, so that a line never wraps on the 80
// columns of the screen; a name cut there ends in "~".
#pragma once
#include <cstdint>
#include <string>

#include "disasm/disassembler.h"
#include "formats/symbol_file.h"

constexpr std::size_t nameColumnStart = 58;  // 0-based: column 59
constexpr std::size_t screenLineWidth = 79;

// The names of the line (without the line itself): "LOOP: START", "LOOP:",
// "START" or empty where neither address has a name.
std::string lineNames(const DisassemblyLine&, uint16_t address, const ProgramNames&);
// The printed line (formatDisassemblyLine) and, where names is given and
// knows any, the names in the free columns; width bounds the whole (0: no
// bound, for a file). ownName false: only the operand's name (where a label
// line "NAME:" stands before the line already).
std::string formatNamedLine(const DisassemblyLine&, uint16_t address, const ProgramNames* names,
                            std::size_t width = screenLineWidth, bool ownName = true);
// A source line for a stop display: "PROG.TTX:12: LOOP     DECA", the text
// cut to width.
std::string sourceLineText(std::string_view fileName, uint32_t line, std::string_view text,
                           std::size_t width = screenLineWidth);
