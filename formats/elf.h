// ELF32 executables for the 68HC11 (big-endian, EM_68HC11) as m68hc11-ld
// writes them.
#pragma once
#include <string_view>

#include "formats/code_reading.h"

// What a 64 KB machine's program can have: a linker writes a handful of
// loadable segments and a few dozen sections; a file with more is none of its.
constexpr std::size_t maxElfSegments = 64;
constexpr std::size_t maxElfSections = 1024;

// The allocated sections with contents of every loadable segment (PT_LOAD),
// each at the segment's load address plus its place in the segment, or the
// whole segment where no section lies in it; the ELF entry as the start.
// The work is bounded by the file's size. False: error says why (a file cut
// short says so).
bool readElfProgram(std::string_view content, CodeMemory&, RecordError&, ReadBreak&);
