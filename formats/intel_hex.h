// Intel HEX (.HEX, .IHX).
#pragma once
#include <string>
#include <string_view>

#include "formats/code_reading.h"

struct CodeProgram;

// The data records' bytes into memory, a start record's address as the
// entry. A file without the end record :00000001FF is read all the same,
// memory.warning saying so. False: error names the line and the reason.
bool readIntelHex(std::string_view content, CodeMemory&, RecordError&, ReadBreak&);
// Type 00 records of 32 bytes, a start record (03) only where the entry is not
// the lowest address, the end record 01; CR LF.
std::string writeIntelHex(const CodeProgram&);
