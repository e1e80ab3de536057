// The event step: what the PC does while the user program runs on the board.
#include "link/line.h"
#include "disasm/disassembler.h"
#include "monitor/monitor_loop.h"
#include "monitor/program_names.h"
#include "shell/session.h"

namespace {

// The board's monitor catches these undefined opcodes as debugging aids.
constexpr uint8_t breakpointOpcode = 0x4B;
constexpr uint8_t endOfProgramOpcode = 0x4E;
constexpr uint8_t traceOnOpcode = 0x87;
constexpr uint8_t traceOffOpcode = 0xC7;

// The instruction line of a stop display, with the program's names beside it
// and its source line after it where they are known.
void showInstructionAt(Session& session, uint16_t address) {
    auto fetch = [&session](uint16_t at) { return readTargetByte(session, at); };
    DisassemblyLine line;
    uint16_t counter = address;
    disassembleWith(counter, line, fetch);
    if (linkAborted(session)) return;
    printNamedInstruction(session, line, address);
    printSourceLine(session, address);
}

// The cursor at the start of a row that is still empty.
bool atFreshLine(const Screen& screen) {
    if (screen.cursorColumn != 1) return false;
    for (int column = 1; column <= screenColumns; ++column)
        if (cellAt(screen, column, screen.cursorRow).character != ' ') return false;
    return true;
}

// Where the program's names are known, its end is shown too: the =eop line
// and its source line. The opcode is known already, so not a byte more goes
// over the line for it.
void showEndOfProgram(Session& session, uint16_t address) {
    if (!shownNames(session)) return;
    // A program's last text often has no line end ("Hallo", or "Hallo" and a
    // CR alone): the line of its end starts on a line of its own, never glued
    // to what the program wrote nor over it.
    if (!atFreshLine(session.console.screen)) writeLineEnd(session.console);
    auto fetch = [](uint16_t) -> uint8_t { return endOfProgramOpcode; };
    DisassemblyLine line;
    uint16_t counter = address;
    disassembleWith(counter, line, fetch);
    printNamedInstruction(session, line, address);
    printSourceLine(session, address);
}

void traceStopDialogue(Session& session) {
    RegisterFrame frame = readRegisters(session);
    showRegisters(session);
    showInstructionAt(session, frame.pc);
    writeRegisters(session, frame);
    if (linkAborted(session)) return;
    uint8_t key = readKey(session.console);
    if (key == keyEscape)
        sendMonitorCommand(session, MonitorCommand::Go);
    else if (key == ctrlX)
        endProgram(session, frame);
    else
        sendMonitorCommand(session, MonitorCommand::TraceStep);
}

void handleTrap(Session& session, MonitorState& state) {
    receiveByte(session);
    RegisterFrame frame = readRegisters(session);
    uint8_t opcode = readTargetByte(session, frame.pc);
    writeRegisters(session, frame);
    if (linkAborted(session)) return;
    switch (opcode) {
    case breakpointOpcode: {
        RegisterFrame stopped = readRegisters(session);
        showRegisters(session);
        showInstructionAt(session, stopped.pc);
        state.continueAddress = static_cast<uint16_t>(stopped.pc + 2);
        state.commandPhase = true;
        break;
    }
    case endOfProgramOpcode:
        showEndOfProgram(session, frame.pc);
        endProgram(session, frame);
        break;
    case traceOnOpcode: {
        RegisterFrame stopped = readRegisters(session);
        showRegisters(session);
        showInstructionAt(session, stopped.pc);
        stopped.pc = static_cast<uint16_t>(stopped.pc + 1);
        writeRegisters(session, stopped);
        traceStopDialogue(session);
        break;
    }
    case traceOffOpcode:
        frame.pc = static_cast<uint16_t>(frame.pc + 1);
        writeRegisters(session, frame);
        sendMonitorCommand(session, MonitorCommand::Go);
        break;
    default:
        writeLine(session.console, "Illegaler Opcode");
        showRegisters(session);
        showInstructionAt(session, frame.pc);
        endProgram(session, frame);
        break;
    }
}

void reportUninitialisedInterrupt(Session& session, MonitorState& state) {
    writeLineEnd(session.console);
    writeText(session.console, "nicht initialisierter Interrupt");
    writeChar(session.console, 7);
    writeLineEnd(session.console);
    while (receiveByte(session) != 0 && !linkAborted(session)) {
    }
    state.commandPhase = true;
}

}  // namespace

void eventStep(Session& session, MonitorState& state) {
    uint8_t event = receiveByte(session);
    if (linkAborted(session)) return;
    switch (static_cast<BoardEvent>(event)) {
    case BoardEvent::Ready:
        state.commandPhase = true;
        return;
    case BoardEvent::KeyPressedQuery:
        sendByte(session, keyPressed(session.console) ? 1 : 0);
        return;
    case BoardEvent::KeyRequest:
        sendByte(session, readKey(session.console));
        return;
    case BoardEvent::TraceStop:
        receiveByte(session);
        traceStopDialogue(session);
        return;
    case BoardEvent::IllegalOpcodeTrap:
        handleTrap(session, state);
        return;
    case BoardEvent::UninitialisedInterrupt:
        reportUninitialisedInterrupt(session, state);
        return;
    case BoardEvent::CursorPosition: {
        sendByte(session, event);
        uint8_t row = receiveEcho(session);
        uint8_t column = receiveEcho(session);
        if (row >= 1 && row <= screenRows && column >= 1 && column <= screenColumns)
            gotoColumnRow(session.console, column, row);
        return;
    }
    default:
        // Every other byte is a character of the program, acknowledged by its echo.
        sendByte(session, event);
        writeChar(session.console, event);
        if (event == 8) {
            writeChar(session.console, ' ');
            writeChar(session.console, 8);
        }
        return;
    }
}
