#include "monitor/program_names.h"

#include "board/virtual_board_internal.h"
#include "disasm/named_lines.h"
#include "formats/elf_symbols.h"
#include "formats/code_program.h"
#include "link/line.h"
#include "monitor/monitor_loop.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "shell/session.h"

namespace {

std::string directoryOf(std::string_view dosName) {
    std::size_t end = dosName.find_last_of("\\:");
    return std::string(end == std::string_view::npos ? std::string_view() : dosName.substr(0, end + 1));
}

// A whole file by its DOS name; false where it is missing, no regular file
// (a FIFO is refused without waiting) or cannot be read.
bool readWholeFile(const DosFiles& files, std::string_view dosName, std::string& text) {
    DosFile file;
    if (!openDosFileRead(files, dosName, file)) return false;
    text.clear();
    char block[8192];
    long got;
    while ((got = readDosFile(file, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
    (void)closeDosFile(file);
    return got == 0;
}

// Line number (1-based) of a text whose lines end in CR LF, CR or LF, as the
// assembler counts them; empty where the text is shorter.
std::string_view lineOfText(std::string_view text, uint32_t number) {
    std::size_t position = 0;
    for (uint32_t line = 1; position <= text.size(); ++line) {
        std::size_t end = text.find_first_of("\r\n", position);
        if (end == std::string_view::npos) end = text.size();
        if (line == number) return text.substr(position, end - position);
        if (end == text.size()) break;
        position = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return {};
}

bool labelCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '_';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void readProgramNames(Session& session, const CodeProgram& program, std::string_view dosName, ProgramNames& names,
                      std::string& report) {
    clearProgramNames(names);
    report.clear();
    if (!session.settings.showNames) return;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t*, uint32_t count) {
        names.ranges.push_back({address, count});
    });
    std::string fullName = expandDosName(session.files, dosName);
    names.directory = directoryOf(fullName);
    std::string text;
    if (program.format == CodeFormat::Elf) {
        if (readWholeFile(session.files, dosName, text)) (void)readElfSymbols(text, names);
        return;
    }
    std::string symbolName = symbolFileNameFor(fullName);
    if (!readWholeFile(session.files, symbolName, text)) return;
    parseSymbolFile(text, names);
    if (names.skippedLines > 0) {
        std::size_t nameStart = symbolName.find_last_of("\\:");
        report = "Symboldatei " + symbolName.substr(nameStart == std::string::npos ? 0 : nameStart + 1) + ": " +
                 std::to_string(names.skippedLines) + (names.skippedLines == 1 ? " Zeile" : " Zeilen") +
                 std::string(" übersprungen"_cp);
    }
}

const ProgramNames* shownNames(Session& session) {
    ProgramNames& names = session.programNames;
    if (!session.settings.showNames || programNamesEmpty(names)) return nullptr;
    // The built-in board tells where INIT has put its registers; a real board
    // keeps them at $1000, where the resident monitor itself reaches them.
    if (session.board && serialDevicePath(session.settings).empty())
        names.registerBase = virtualBoardChip(*session.board).registerBase;
    return &names;
}

void printNamedInstruction(Session& session, const DisassemblyLine& line, uint16_t address) {
    writeLine(session.console, formatNamedLine(line, address, shownNames(session)));
}

void printSourceLine(Session& session, uint16_t address) {
    const ProgramNames* names = shownNames(session);
    if (!names) return;
    const SourceLineMark* mark = sourceLineAt(*names, address);
    if (!mark) return;
    const std::string& file = names->files[mark->file];
    // A file named without a directory lies beside the symbol file.
    std::string dosName = file.find_first_of("\\:") == std::string::npos ? names->directory + file : file;
    std::string text;
    std::string_view line;
    if (readWholeFile(session.files, dosName, text)) line = lineOfText(text, mark->line);
    writeLine(session.console, sourceLineText(file, mark->line, line));
}

bool replaceTypedNames(Session& session, std::string& text) {
    if (!session.settings.showNames) return true;
    std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos) return true;
    // L's file name may hold an "@" of its own: there only the load address counts.
    if (text[from] == 'L' || text[from] == 'l') {
        from = text.find(',', from);
        if (from == std::string::npos) return true;
    }
    std::string result = text.substr(0, from);
    for (std::size_t i = from; i < text.size();) {
        if (text[i] != '@') {
            result += text[i++];
            continue;
        }
        std::size_t start = ++i;
        while (i < text.size() && labelCharacter(text[i])) ++i;
        std::string name = text.substr(start, i - start);
        uint16_t value = 0;
        if (name.empty()) {
            showErrorLine(session, "Name nach @ fehlt");
            return false;
        }
        if (!findProgramName(session.programNames, name, value)) {
            showErrorLine(session, "Name " + name + " unbekannt");
            return false;
        }
        if (i + 1 < text.size() && text[i] == '+' && hexDigit(text[i + 1]) >= 0) {
            unsigned offset = 0;
            for (++i; i < text.size() && hexDigit(text[i]) >= 0; ++i) offset = (offset * 16 + static_cast<unsigned>(hexDigit(text[i]))) & 0xFFFF;
            value = static_cast<uint16_t>(value + offset);
        }
        // A blank after the name is passed over (@LOOP Z lists from LOOP),
        // unless a number follows, which must not join the address's digits.
        std::size_t next = i;
        while (next < text.size() && text[next] == ' ') ++next;
        if (next < text.size() && hexDigit(text[next]) < 0) i = next;
        result += hexWord(value);
    }
    text = result;
    return true;
}
