// Motorola S-records (.S19, .S28, .S37 and their kin), the code file of the
// 68HC11 world.
#pragma once
#include <string>
#include <string_view>

#include "formats/code_reading.h"

struct CodeProgram;

// The data records' bytes into memory, the end record's address as the entry.
// A file without an end record (what a converter writes when asked for the
// data alone) is read all the same, memory.warning saying so. False: error
// names the line and the reason.
bool readSRecords(std::string_view content, CodeMemory&, RecordError&, ReadBreak&);
// S0 with headerName, S1 records of 32 data bytes, S9 with the entry; CR LF.
std::string writeSRecords(const CodeProgram&, std::string_view headerName);
