// The printer LPT1: the file or device named by the PRINTER setting (default
// LPT1.TXT in the start directory), opened for appending on first use, raw
// bytes. A value beginning with "|" pipes to that command. A printer that cannot
// be opened or written never ends the program: the bytes are dropped.
//
// What is printed collects in a buffer of printerBufferBytes and goes out when
// it is full, at flushPrinter (the end of every command that prints, and every
// way out of it) and at closePrinter: a listing costs a few writes instead of
// two per line.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

constexpr std::size_t printerBufferBytes = 64 * 1024;

struct SafeReplace;

struct Printer {
    std::string target;       // PRINTER setting; empty = defaultTarget
    std::string defaultTarget;// Linux path of LPT1.TXT in the start directory
    int fd = -1;
    std::FILE* pipe = nullptr;
    bool failed = false;      // could not be opened or a write failed
    int error = 0;            // the errno of that failure
    // A file being replaced (platform/safe_replace.h) that takes the bytes
    // instead of target, for a listing file of its own.
    SafeReplace* file = nullptr;
    std::unique_ptr<char[]> buffer;  // printerBufferBytes, taken on first use
    std::size_t buffered = 0;        // bytes in buffer not yet written
};

void printBytes(Printer&, std::string_view bytes);  // unchanged, 1Ah and tabs included
void printLine(Printer&, std::string_view text);    // text, CR LF
// Writes what is buffered; a failure sets failed.
void flushPrinter(Printer&);
void closePrinter(Printer&);                        // flushes first
