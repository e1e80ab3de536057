// The file selection dialog: the full-screen filer of files, directories and drives.
#pragma once
#include <string_view>

struct Session;

constexpr int filerModeText = 1;   // *.TTX
constexpr int filerModeCode = -1;  // *.TCD
constexpr int filerModeAll = 0;    // *.*

// Lets the user choose, type or give up; the effect is in session.shell and in the
// current drive and directory.
void selectFile(Session&, std::string_view prompt, int mode);
