// Source text files: lines of code page 437 bytes ending in CR LF; a Ctrl-Z
// ends the text. Read and written in one pass.
#pragma once
#include <cstdint>
#include <string_view>

#include "editor/edit_buffer.h"

struct Session;
struct DosFile;

// Lines read from a file, linked to each other but not yet into a text.
struct TextLines {
    EditLine* first = nullptr;
    EditLine* last = nullptr;
    int count = 0;
    bool longLinesSplit = false;  // a line of 80 characters or more became several
};

enum class ReadOutcome : uint8_t { Complete, OutOfMemory, ReadError };

// Reads every line of the open file. splitLongLines: a line of 80 characters
// or more becomes lines of 79 and a last one of the rest, however long it is;
// otherwise a line keeps its first 79. showProgress: the activity marker
// moves after every 10th line. On failure the lines read so far are in lines.
ReadOutcome readTextLines(Session&, EditBuffer&, DosFile&, TextLines& lines, bool splitLongLines,
                          bool showProgress = false);
// Writes the lines from..to (none when from is nullptr) to the file, each with
// CR LF, into a temporary file that replaces the old one only when every
// write succeeded. dropTrailingSpaces: the spaces at the end of each line are
// not written. False: nothing of an old file of that name has changed.
[[nodiscard]] bool writeTextFile(Session&, std::string_view dosName, const EditLine* from, const EditLine* to,
                                 bool dropTrailingSpaces, bool showProgress);
