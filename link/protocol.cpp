#include "link/protocol.h"

#include "link/line.h"
#include "shell/session.h"

void sendMonitorCommand(Session& session, MonitorCommand command) {
    sendByte(session, static_cast<uint8_t>(command));
}

RegisterFrame readRegisters(Session& session) {
    sendMonitorCommand(session, MonitorCommand::ExchangeRegisters);
    RegisterFrame frame;
    uint16_t lineSp = receiveWordEcho(session);
    frame.sp = static_cast<uint16_t>(lineSp + stackFrameOffset);
    frame.ccr = receiveEcho(session);
    uint8_t b = receiveEcho(session);
    uint8_t a = receiveEcho(session);
    frame.d = static_cast<uint16_t>(a << 8 | b);
    frame.x = receiveWordEcho(session);
    frame.y = receiveWordEcho(session);
    frame.pc = receiveWordEcho(session);
    return frame;
}

void writeRegisters(Session& session, const RegisterFrame& frame) {
    sendMonitorCommand(session, MonitorCommand::ExchangeRegisters);
    sendWordOnRequest(session, static_cast<uint16_t>(frame.sp - stackFrameOffset));
    sendOnRequest(session, frame.ccr);
    sendOnRequest(session, static_cast<uint8_t>(frame.d));
    sendOnRequest(session, static_cast<uint8_t>(frame.d >> 8));
    sendWordOnRequest(session, frame.x);
    sendWordOnRequest(session, frame.y);
    sendWordOnRequest(session, frame.pc);
}

uint8_t readTargetByte(Session& session, uint16_t address) {
    sendMonitorCommand(session, MonitorCommand::ReadMemory);
    sendWord(session, address);
    sendByte(session, 1);
    return receiveByte(session);
}

void writeTargetBytes(Session& session, uint16_t address, std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > 128) return;
    sendMonitorCommand(session, MonitorCommand::WriteMemory);
    sendWord(session, address);
    sendByte(session, static_cast<uint8_t>(bytes.size()));
    for (uint8_t byte : bytes) sendByte(session, byte);
}

void startAt(Session& session, uint16_t address) {
    RegisterFrame frame = readRegisters(session);
    frame.pc = address;
    writeRegisters(session, frame);
    sendMonitorCommand(session, MonitorCommand::Go);
}

void endProgram(Session& session, RegisterFrame frame) {
    frame.pc = 0;
    writeRegisters(session, frame);
    sendMonitorCommand(session, MonitorCommand::Go);
}
