// The names of a code file for the command-line tools, which know it by its
// Linux path: an ELF's own symbols, else the symbol file beside it.
#pragma once
#include <string>

#include "formats/symbol_file.h"

// elf: the file is an ELF executable. Beside PROG.S19 the symbol file is
// PROG.SYM, or PROG.sym (either case of the extension). Missing or unreadable
// files give no names; names.skippedLines counts a symbol file's bad lines.
void readNamesOfCodePath(const std::string& codePath, bool elf, ProgramNames& names);
