// A session for in-process tests: non-live console, simulated clock, drive C:
// mapped to a test directory that is also the current and the program directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/session.h"

// A fresh temporary directory, removed with everything in it at the end.
struct TestDirectory {
    std::filesystem::path path;
    TestDirectory();
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;
};

// Non-live console, simulated clock, C: = dir with current directory C:\ and
// program directory C:\, printer dir/LPT1.TXT, default settings with COM=0 (the
// virtual board) unpaced, delayMs 18, code file paths C:\URLADER.TCD etc.,
// spinner at its start position.
void initTestSession(Session&, const std::filesystem::path& dir);

// For the life of the guard, a test that hangs (a reader waiting in open() for a
// FIFO's writer) ends the test program after 20 s instead of hanging it.
struct NoHang {
    NoHang();
    ~NoHang();
};

std::string readFileBytes(const std::filesystem::path&);   // empty if missing
void writeFileBytes(const std::filesystem::path&, std::string_view bytes);

// A .TCD file's bytes, made here rather than by the writer under test: the
// header record (start and count, low byte first), the bytes, the last record
// filled with zeros. count: what the header says (default: the bytes' number).
std::string tcdFile(uint16_t start, std::string_view bytes, long count = -1);
