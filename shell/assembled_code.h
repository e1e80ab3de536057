// Where the assembler's code goes when it is written as the menu's A writes
// it: beside the source, and chosen as the code file for the next eXec.
#pragma once
#include <string>

#include "formats/tcd.h"

struct ShellState;

// codeFileName := textFileName with its extension replaced by "TCD" (or
// ".TCD" appended to a name without one); the file is written, unless that
// name is the source's own; codeFileChosen tells whether that succeeded.
// False: reported with writeMessageLine, also put into *failureText.
[[nodiscard]] bool saveAssembledCode(ShellState&, const CodeImage&, Console&, const DosFiles&,
                                     std::string* failureText = nullptr);
