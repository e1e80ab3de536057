// The system's version, as the build names it (CMake's project version). The
// menu line's "[2.2]" is part of the screen and stays as it is; this is the
// version the programs report with --version.
#pragma once
#include <string>
#include <string_view>

std::string_view programVersion();
// The first line of every program's --version: "tavo-asm (TAVO-Kleinsystem) 2.2.0".
std::string versionLine(std::string_view programName);
