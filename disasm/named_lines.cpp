#include "disasm/named_lines.h"

namespace {

// Cuts text to room characters, the last one "~" where something was cut.
std::string cutTo(std::string text, std::size_t room) {
    if (text.size() <= room) return text;
    if (room == 0) return {};
    text.resize(room - 1);
    return text + "~";
}

}  // namespace

std::string lineNames(const DisassemblyLine& line, uint16_t address, const ProgramNames& names) {
    std::string own = nameAt(names, address);
    std::string target = line.hasOperandTarget ? nameOfTarget(names, line.operandTarget) : std::string();
    std::string text = own.empty() ? std::string() : own + ":";
    if (!target.empty()) text += (text.empty() ? "" : " ") + target;
    return text;
}

std::string formatNamedLine(const DisassemblyLine& line, uint16_t address, const ProgramNames* names,
                            std::size_t width, bool ownName) {
    std::string text = formatDisassemblyLine(line);
    if (!names) return text;
    std::string own = ownName ? nameAt(*names, address) : std::string();
    std::string target = line.hasOperandTarget ? nameOfTarget(*names, line.operandTarget) : std::string();
    if (own.empty() && target.empty()) return text;
    std::size_t start = std::max(nameColumnStart, text.size() + 2);
    if (width && start + 2 > width) return text;  // no room left on the screen line
    std::string columns;
    if (width) {
        // The operand's name is cut first: the own name is the one to find
        // the line by.
        std::size_t room = width - start;
        std::string ownPart = own.empty() ? std::string() : own + ":";
        if (ownPart.size() > room) ownPart = cutTo(own, room - 1) + ":";
        std::size_t left = room - ownPart.size();
        std::string targetPart;
        if (!target.empty() && left > (ownPart.empty() ? 0u : 1u))
            targetPart = cutTo(target, left - (ownPart.empty() ? 0 : 1));
        columns = ownPart + (!ownPart.empty() && !targetPart.empty() ? " " : "") + targetPart;
    } else {
        columns = (own.empty() ? "" : own + ":") + (!own.empty() && !target.empty() ? " " : "") + target;
    }
    if (columns.empty()) return text;
    text.resize(start, ' ');
    return text + columns;
}

std::string sourceLineText(std::string_view fileName, uint32_t line, std::string_view text, std::size_t width) {
    std::string result(fileName);
    result += ':';  // appended piece by piece: GCC 12 at -O3 warns falsely of ":" + string (-Wrestrict)
    result += std::to_string(line);
    result += ':';
    if (!text.empty()) {
        result += ' ';
        result += text;
    }
    // A tab or another control character would move or garble the screen line.
    for (char& c : result)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return width && result.size() > width ? result.substr(0, width) : result;
}
