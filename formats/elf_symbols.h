// The names an ELF32 executable of the 68HC11 brings in its symbol table
// (.symtab): functions, objects and untyped symbols that belong to a section.
// Section and file symbols, undefined, absolute and common ones and values
// beyond 16 bits are left out.
#pragma once
#include <string_view>

#include "formats/symbol_file.h"

// Appends the names of the file's symbol tables to names.names and settles
// them (a name given twice keeps its first value). False: no ELF32 file, or
// its section headers do not fit the file; names stays as it was then.
bool readElfSymbols(std::string_view content, ProgramNames&);
