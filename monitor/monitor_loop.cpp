#include "monitor/monitor_loop.h"

#include <array>

#include "formats/code_program.h"
#include "link/bootstrap.h"
#include "link/download.h"
#include "link/line.h"
#include "monitor/monitor.h"
#include "monitor/program_names.h"
#include "disasm/disassembler.h"
#include "platform/dos_files.h"
#include "shell/session.h"

namespace {

constexpr int commandLineCapacity = 80;
constexpr int listingLines = 20;

bool isHexDigit(uint8_t character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

uint16_t hexDigitValue(uint8_t character) {
    return character <= '9' ? character - '0' : character - 'A' + 10;
}

// After each line of a dump or a listing: a waiting key pauses, Esc ends.
// Returns true when the output is to stop.
bool pauseOrStop(Session& session) {
    Console& console = session.console;
    if (!keyPressed(console)) return false;
    uint8_t key = readKey(console);
    if (key == 0) readKey(console);
    if (key != keyEscape) {
        key = readKey(console);
        if (key == 0) readKey(console);
    }
    return key == keyEscape;
}

void dumpMemory(Session& session, MonitorState& state, uint16_t endAddress) {
    uint16_t stop = static_cast<uint16_t>(endAddress + 1);
    for (;;) {
        std::string line = hexWord(state.currentAddress) + ": ";
        do {
            line += ' ';
            line += hexByte(readTargetByte(session, state.currentAddress));
            state.currentAddress = static_cast<uint16_t>(state.currentAddress + 1);
        } while (state.currentAddress != stop && state.currentAddress % 16 != 0 && !linkAborted(session));
        if (linkAborted(session)) return;
        writeLine(session.console, line);
        if (pauseOrStop(session) || state.currentAddress == stop) return;
    }
}

void listInstructions(Session& session, MonitorState& state) {
    auto fetch = [&session](uint16_t address) { return readTargetByte(session, address); };
    for (int i = 0; i < listingLines; ++i) {
        DisassemblyLine line;
        uint16_t address = state.currentAddress;
        disassembleWith(state.currentAddress, line, fetch);
        if (linkAborted(session)) return;
        printNamedInstruction(session, line, address);
        if (pauseOrStop(session)) return;
    }
}

void modifyMemory(Session& session, MonitorState& state, CommandLine& line) {
    do {
        takeUpperCharacter(line);
        uint8_t value = static_cast<uint8_t>(readHex(session, line));
        writeTargetBytes(session, state.currentAddress, std::span<const uint8_t>(&value, 1));
        state.currentAddress = static_cast<uint16_t>(state.currentAddress + 1);
    } while (line.current == ' ' && !linkAborted(session));
}

void modifyRegisters(Session& session, MonitorState& state, CommandLine& line) {
    RegisterFrame frame = readRegisters(session);
    state.currentAddress = frame.pc;
    static constexpr std::string_view conditionLetters = "CVZNIHXS";  // bits 0 to 7
    do {
        takeUpperCharacter(line);
        while (line.current == ' ') takeUpperCharacter(line);
        uint8_t letter = line.current;
        takeUpperCharacter(line);
        switch (letter) {
        case 'A': frame.d = readHex(session, line); break;
        case 'X': frame.x = readHex(session, line); break;
        case 'Y': frame.y = readHex(session, line); break;
        case 'S': frame.sp = readHex(session, line); break;
        default: {
            while (line.current == ' ') takeCharacter(line);
            std::size_t bit = conditionLetters.find(static_cast<char>(letter));
            if (bit == std::string_view::npos) {
                showErrorLine(session, "Register unbekannt");
            } else if (line.current == '0' || line.current == '1') {
                if (line.current == '1')
                    frame.ccr = static_cast<uint8_t>(frame.ccr | 1u << bit);
                else
                    frame.ccr = static_cast<uint8_t>(frame.ccr & ~(1u << bit));
                takeUpperCharacter(line);
            } else {
                showErrorLine(session, "Fehler im Condition-Bit");
            }
            break;
        }
        }
    } while (line.current == ' ');
    writeRegisters(session, frame);
}

void loadCodeFileCommand(Session& session, MonitorState& state, CommandLine& line) {
    std::string name;
    takeCharacter(line);
    while (line.current != commandLineEnd && line.current != ' ' && line.current != ',') {
        if (name.size() < maxDosNameLength) name += static_cast<char>(line.current);
        takeCharacter(line);
    }
    if (name.empty()) return;
    CodeProgram program;
    if (!readProgramFile(program, session.arena, session.console, session.files, dosNameOfFile(session.files, name)))
        return;
    ProgramNames names;
    std::string namesReport;
    readProgramNames(session, program, dosNameOfFile(session.files, name), names, namesReport);
    bool start = false;
    if (line.current == ',') {
        takeUpperCharacter(line);
        if (line.current == 'G') {
            start = true;
        } else {
            // A missing address counts as 0 (with the error line); one that is
            // there but no hexadecimal number loads nothing: at 0 the code would
            // overwrite the running monitor.
            while (line.current == ' ') takeUpperCharacter(line);
            bool present = line.current != commandLineEnd && line.current != ',';
            bool digitFirst = isHexDigit(line.current);
            uint16_t loadAddress = readHex(session, line);  // the error line where no digit stands
            if (present && !digitFirst) return;
            if (present && line.current != commandLineEnd && line.current != ',' && line.current != ' ') {
                showErrorLine(session, "Hexwert erwartet");
                return;
            }
            // The program is loaded at another address as a whole: every
            // segment and the entry move by the same distance.
            uint16_t distance = static_cast<uint16_t>(loadAddress - lowestProgramAddress(program));
            for (CodeSegment* segment = program.firstSegment; segment; segment = segment->next)
                segment->image.startAddress = static_cast<uint16_t>(segment->image.startAddress + distance);
            program.entryAddress = static_cast<uint16_t>(program.entryAddress + distance);
            moveProgramNames(names, distance);
            if (line.current == ',') {
                takeUpperCharacter(line);
                start = line.current == 'G';
            }
        }
    }
    // The names of the program loaded last are those in force.
    session.programNames = std::move(names);
    if (!namesReport.empty()) writeLine(session.console, namesReport);
    for (const CodeSegment* segment = program.firstSegment; segment; segment = segment->next)
        writeLine(session.console, "Startadresse = " + hexWord(segment->image.startAddress) + "  Laenge = " +
                                       hexWord(static_cast<uint16_t>(segment->image.byteCount)));
    downloadProgram(session, program, start, false);
    if (start) state.commandPhase = false;
}

void addressCommand(Session& session, MonitorState& state, CommandLine& line) {
    state.currentAddress = readHex(session, line);
    // Every address typed also becomes the stopped program's program counter.
    RegisterFrame frame = readRegisters(session);
    frame.pc = state.currentAddress;
    writeRegisters(session, frame);
    switch (line.current) {
    case ':':
        modifyMemory(session, state, line);
        break;
    case '.': {
        takeUpperCharacter(line);
        uint16_t endAddress = readHex(session, line);
        if (line.current == commandLineEnd) dumpMemory(session, state, endAddress);
        break;
    }
    case 'Z':
        listInstructions(session, state);
        break;
    case 'G':
        sendMonitorCommand(session, MonitorCommand::Go);
        state.commandPhase = false;
        break;
    default: {
        uint8_t byte = readTargetByte(session, state.currentAddress);
        if (linkAborted(session)) return;
        writeLine(session.console, hexWord(state.currentAddress) + ":  " + hexByte(byte));
        state.currentAddress = static_cast<uint16_t>(state.currentAddress + 1);
        break;
    }
    }
}

}  // namespace

void startCommandLine(CommandLine& line, std::string_view text) {
    line.text.assign(text.substr(0, std::min<std::size_t>(text.size(), commandLineCapacity)));
    line.position = 1;
    line.current = ' ';
}

void takeCharacter(CommandLine& line) {
    if (line.position > line.text.size()) {
        line.current = commandLineEnd;
        return;
    }
    line.current = static_cast<uint8_t>(line.text[line.position - 1]);
    ++line.position;
}

void takeUpperCharacter(CommandLine& line) {
    takeCharacter(line);
    if (line.current >= 'a' && line.current <= 'z') line.current = static_cast<uint8_t>(line.current - 32);
}

void showErrorLine(Session& session, std::string_view text) {
    writeChar(session.console, 7);
    writeLineEnd(session.console);
    writeLine(session.console, text.substr(0, std::min<std::size_t>(text.size(), commandLineCapacity)));
}

uint16_t readHex(Session& session, CommandLine& line) {
    while (line.current == ' ') takeUpperCharacter(line);
    if (!isHexDigit(line.current)) {
        showErrorLine(session, "Hexwert erwartet");
        return 0;
    }
    uint16_t value = 0;
    while (isHexDigit(line.current)) {
        value = static_cast<uint16_t>(value * 16 + hexDigitValue(line.current));
        takeUpperCharacter(line);
    }
    return value;
}

std::string registerLineText(const RegisterFrame& frame) {
    std::string text = "PC=" + hexWord(frame.pc) + "  A=" + hexWord(frame.d) + "  X=" + hexWord(frame.x) +
                       "  Y=" + hexWord(frame.y) + "  S=" + hexWord(frame.sp) + "   ";
    static constexpr std::string_view letters = "SXHINZVC";  // bit 7 down to bit 0
    for (int i = 0; i < 8; ++i) {
        text += ' ';
        text += letters[i];
        text += (frame.ccr >> (7 - i)) & 1 ? '1' : '0';
    }
    return text;
}

RegisterFrame showRegisters(Session& session) {
    RegisterFrame frame = readRegisters(session);
    if (!linkAborted(session)) writeLine(session.console, registerLineText(frame));
    return frame;
}

void runCommandLine(Session& session, MonitorState& state, std::string_view typed) {
    // @NAME stands for the label's value wherever an address is typed.
    std::string text(typed.substr(0, std::min<std::size_t>(typed.size(), commandLineCapacity)));
    if (!replaceTypedNames(session, text)) return;
    CommandLine line;
    startCommandLine(line, text);
    line.text = text;  // the names' values may have made it longer
    while (line.current == ' ') takeUpperCharacter(line);
    switch (line.current) {
    case 'R':
        takeCharacter(line);
        if (line.current == ':') {
            modifyRegisters(session, state, line);
        } else {
            RegisterFrame frame = showRegisters(session);
            state.currentAddress = frame.pc;
        }
        break;
    case commandLineEnd:
        dumpMemory(session, state, static_cast<uint16_t>(state.currentAddress | 0x000F));
        break;
    case ':':
        modifyMemory(session, state, line);
        break;
    case 'Z':
        listInstructions(session, state);
        break;
    case 'L':
        loadCodeFileCommand(session, state, line);
        break;
    case 'Q':
        state.quit = true;
        sendMonitorCommand(session, MonitorCommand::EndMonitor);
        break;
    case 'K':
        startAt(session, state.continueAddress);
        state.commandPhase = false;
        break;
    default:
        addressCommand(session, state, line);
        break;
    }
}

void commandLineStep(Session& session, MonitorState& state) {
    Console& console = session.console;
    writeText(console, "?");
    std::string text = readLine(console, commandLineCapacity);
    writeLineEnd(console);
    // At the end of input no Enter confirmed the line: it is not carried out,
    // and the dialogue with the board ends as a user's Q ends it.
    if (console.inputEnded) text.assign(1, 'Q');  // not = "Q": GCC 12 at -O3 warns falsely (-Wrestrict)
    runCommandLine(session, state, text);
}

void runMonitorLoop(Session& session, MonitorState& state) {
    while (!state.quit && !linkAborted(session)) {
        if (state.commandPhase)
            commandLineStep(session, state);
        else
            eventStep(session, state);
    }
    if (linkAborted(session)) reportNoAnswer(session);
}

// The Mon command: boot, "Monitor", the board's first byte, the loop.
void runMonCommand(Session& session) {
    beginLinkCommand(session);
    if (!bootTarget(session)) return;
    clearScreen(session.console);
    writeLine(session.console, "Monitor");
    MonitorState state;
    uint8_t first = receiveByte(session);
    if (linkAborted(session)) {
        reportNoAnswer(session);
        return;
    }
    state.commandPhase = first == 0;
    runMonitorLoop(session, state);
}
