// The 68HC11 assembler run: source text file to code file, with the error report
// in the message panel and the listing on the printer.
#pragma once

struct Session;

void runAssembler(Session&);
