// The 68HC11 assembler: a source text file to a code file, with the error
// report in the message panel and the listing on the printer. This is all
// that the menu, the tools and the other layers see of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/tcd.h"

struct Session;

// Where a message points: a file (its DOS name), its line and column.
// The column is that of the character the assembler read last on the line
// when it found the fault (the line end counts as one past its last
// character); 0 where no line is meant.
struct SourcePlace {
    std::string file;
    int32_t line = 0;
    int32_t column = 0;
};

struct AssemblerWarning {
    SourcePlace place;
    std::string message;  // without "Warnung: " and without the bell
};

// How the run went, for the menu command and the command-line tool alike.
struct AssemblerOutcome {
    bool sourceOpened = false;
    bool codeWritten = false;
    bool lineError = false;      // an error in a line (the error panel replaced the message panel)
    bool includeError = false;   // ... inside the include file
    std::string message;         // the first error's message, as the panel shows it; empty: none
    std::string missingFile;     // "Includefile nicht gefunden": the name as written
    SourcePlace place;           // where the error is (fix-ups: the reference standing first)
    std::vector<AssemblerWarning> warnings;
    // The code as assembled (in the command's memory, until the menu
    // releases it); empty after an error.
    CodeImage code;
    uint32_t byteCount = 0;
    int32_t linesRead = 0;       // lines of the main file
    uint32_t labelCount = 0;     // labels defined
    // The listing file could not be written: the errno, 0 = it was (or none
    // was asked for). Where it cannot even be begun, there is no run.
    int listingError = 0;
};

struct AssemblerOptions {
    // Folders (DOS names) where an INCL name is looked for after the current
    // directory and the folder of the including file, in this order.
    std::vector<std::string> includeFolders;
    // Where the code goes instead of the .TCD beside the source: a file by
    // its Linux path ("-": standard output) in a format of its own.
    std::string codePath;
    int codeFormat = 0;          // a CodeFormat (formats/code_program.h)
    std::string codeHeaderName;  // for the S0 record: the source's name
    // The symbol file names the source's lines (not for a temporary copy of
    // standard input, whose name means nothing after the run).
    bool sourceLines = true;
    // The listing (LISTP) into this file (a Linux path) instead of the
    // printer; it replaces an old one once the run is over, and holds this
    // run's listing only.
    std::string listingPath;
};

// The Assem command on textFileName of the session's ShellState: panel, run,
// fix-ups, symbol list, code file, error panel.
AssemblerOutcome runAssembler(Session&, const AssemblerOptions& options = {});
