// What every command-line tool of the system does alike around getopt_long:
// the version line and the complaint about an option it does not know.
#pragma once
#include <string>

// "NAME (TAVO-Kleinsystem) 2.2.0" on standard output.
void printToolVersion(const char* toolName);
// The text of the option getopt_long has just refused ("-x", "--foo", or an
// option whose value is missing), for the tool's complaint on standard error.
std::string refusedOption(int argc, char** argv);
