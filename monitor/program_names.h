// The program's names in the monitor: read with the program (eXec, L), shown
// beside the listing and the stop displays, and typed as @NAME where the
// monitor takes an address. NAMES=0 in the settings switches all of it off.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "disasm/disassembler.h"
#include "formats/symbol_file.h"

struct CodeProgram;
struct Session;

// The names that belong to a program just read from dosName: an ELF's own,
// else those of the symbol file beside it (PROG.SYM), if any. report becomes
// the line that says how many of its lines were skipped (empty: none).
// Nothing is read while names are switched off.
void readProgramNames(Session&, const CodeProgram&, std::string_view dosName, ProgramNames&, std::string& report);
// The names in force for the display, or none (switched off, or the program
// loaded last brought none).
const ProgramNames* shownNames(Session&);
// An instruction line of the listing or a stop display, with the names of its
// address and its operand in the free columns.
void printNamedInstruction(Session&, const DisassemblyLine&, uint16_t address);
// For a stop display: the source line of the instruction at address, as it
// stands in its file now ("PROG.TTX:12: LOOP  DECA"); nothing where none is known.
void printSourceLine(Session&, uint16_t address);
// A typed line with every @NAME and @NAME+hex replaced by the label's value
// in four hex digits (in an L line only after the file name). False: a name
// is unknown; its error line is shown and the line must do nothing.
bool replaceTypedNames(Session&, std::string& text);
