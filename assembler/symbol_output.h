// The symbol file the assembler writes beside its code file: the labels and
// the source line of every instruction (formats/symbol_file.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/symbol_file.h"

struct AssemblerRun;
struct AssemblerOptions;

// The source lines met so far: files[0] is the main file, each include file
// once after it, in DOS names as they were opened.
struct InstructionLines {
    std::vector<std::string> files;
    std::vector<SourceLineMark> marks;
};

// At the first byte of an instruction: its address and the line it stands in.
void noteInstructionLine(AssemblerRun&);
// After the code file was written: the symbol file beside it, through a
// temporary that replaces the old one only when complete. output: tavo-asm's
// -o (beside that file; none for standard output). False: it could not be
// written; failureText says why.
bool writeSymbolOutput(AssemblerRun&, const AssemblerOptions& options, std::string& failureText);
