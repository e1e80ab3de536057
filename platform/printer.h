// The printer LPT1: the file or device named by the PRINTER setting (default
// LPT1.TXT in the start directory), opened for appending on first use, raw
// bytes. A value beginning with "|" pipes to that command. A printer that cannot
// be opened or written never ends the program: the bytes are dropped.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct Printer {
    std::string target;       // PRINTER setting; empty = defaultTarget
    std::string defaultTarget;// Linux path of LPT1.TXT in the start directory
    int fd = -1;
    std::FILE* pipe = nullptr;
    bool failed = false;      // could not be opened or a write failed
};

void printBytes(Printer&, std::string_view bytes);  // unchanged, 1Ah and tabs included
void printLine(Printer&, std::string_view text);    // text, CR LF
void closePrinter(Printer&);
