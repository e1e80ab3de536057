// Starting another program (the external editor) while this one waits.
#pragma once
#include <string>
#include <string_view>

struct Console;
struct DosFiles;

// The file of a program named in the settings: a DOS name ("C:\TOOLS\ED"), or a
// path of the host system as written when it begins with "/". False: no such drive.
[[nodiscard]] bool programPath(const DosFiles&, std::string_view name, std::string& path);
// Runs program with one argument, started directly (no command interpreter, no
// search path), the terminal handed over for its run. Its exit code and a
// failure to start it are not reported: false only says it did not run.
bool runExternalProgram(Console&, const std::string& program, const std::string& argument);
