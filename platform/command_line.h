// What every command-line tool of the system does alike around getopt_long:
// the version line, the complaint about a bad command line and the numbers
// its options and arguments take.
#pragma once
#include <string>
#include <string_view>

// "NAME (TAVO-Kleinsystem) 2.2.0" on standard output.
void printToolVersion(const char* toolName);
// The text of the option getopt_long has just refused ("-x", "--foo", or an
// option whose value is missing), for the tool's complaint on standard error.
std::string refusedOption(int argc, char** argv);
// A bad command line: "NAME: reason" (nothing for an empty reason) and the
// usage on standard error; returns the exit status 2.
int badToolUsage(const char* toolName, const char* usageText, const std::string& reason);
// A whole number in the given base, "$" or "0x" allowed before it; false for
// anything else, so that a typo never becomes address 0.
bool parseToolNumber(std::string_view text, int base, unsigned long& value);
// A time in seconds for a tool's limit: decimal, a fraction after "." or ","
// allowed ("2", "0.5", "1,5"); more than 0 and at most 1000000.
bool parseToolSeconds(std::string_view text, double& seconds);
