// The system's version, one number for tavo and every command-line tool. It is
// set once, in the top CMakeLists.txt (project VERSION), and handed to the
// compiler as TAVO_VERSION.
#pragma once
#include <string_view>

#ifndef TAVO_VERSION
#define TAVO_VERSION "0.0.0"
#endif

inline constexpr std::string_view tavoVersion = TAVO_VERSION;
