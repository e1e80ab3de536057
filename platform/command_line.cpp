#include "platform/command_line.h"

#include <cctype>
#include <cstdio>
#include <getopt.h>

#include "platform/version.h"

void printToolVersion(const char* toolName) {
    std::printf("%s\n", versionLine(toolName).c_str());
}

std::string refusedOption(int argc, char** argv) {
    // A short option names itself in optopt; a long one is the argument getopt
    // has just stepped over.
    if (optopt > 0 && optopt < 128 && std::isgraph(optopt)) return std::string("-") + static_cast<char>(optopt);
    if (optind > 0 && optind <= argc) return argv[optind - 1];
    return "?";
}
