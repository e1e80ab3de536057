#include "platform/command_line.h"

#include <cctype>
#include <charconv>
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

int badToolUsage(const char* toolName, const char* usageText, const std::string& reason) {
    if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", toolName, reason.c_str());
    std::fputs(usageText, stderr);
    return 2;
}

bool parseToolNumber(std::string_view text, int base, unsigned long& value) {
    // "$" and "0x" name a hexadecimal number; before a decimal one they are a typo.
    if (base == 16 && text.starts_with("$")) text.remove_prefix(1);
    else if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseToolSeconds(std::string_view text, double& seconds) {
    // Digits with at most one decimal point (or comma, as a German user writes it).
    unsigned long whole = 0, fraction = 0;
    std::size_t point = text.find_first_of(".,");
    std::string_view wholeText = text.substr(0, point);
    std::string_view fractionText = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (wholeText.empty() && fractionText.empty()) return false;
    if (!wholeText.empty() && !parseToolNumber(wholeText, 10, whole)) return false;
    if (point != std::string_view::npos && (fractionText.empty() || fractionText.size() > 6 ||
                                            !parseToolNumber(fractionText, 10, fraction)))
        return false;
    if (wholeText.starts_with('+') || fractionText.starts_with('+') || whole > 1000000) return false;
    double scale = 1;
    for (std::size_t i = 0; i < fractionText.size(); ++i) scale *= 10;
    seconds = static_cast<double>(whole) + static_cast<double>(fraction) / scale;
    return seconds > 0;
}
