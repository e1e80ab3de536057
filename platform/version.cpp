#include "platform/version.h"

#ifndef TAVO_VERSION
#error "TAVO_VERSION comes from the build (project VERSION in CMakeLists.txt)"
#endif

std::string_view programVersion() { return TAVO_VERSION; }

std::string versionLine(std::string_view programName) {
    std::string line(programName);
    line += " (TAVO-Kleinsystem) ";
    line += programVersion();
    return line;
}
