#include "link/line.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

#include "link/virtual_line.h"
#include "platform/cp437.h"
#include "platform/serial_device.h"
#include "shell/session.h"

std::string serialDevicePath(const Settings& settings) {
    if (!settings.port.empty()) return settings.port;
    if (settings.comPort == 0) return "";
    if (settings.comPort <= 4) return "/dev/ttyS" + std::to_string(settings.comPort - 1);
    return "/dev/ttyUSB" + std::to_string(settings.comPort - 5);
}

namespace {

// The group that may open the device: on Debian the serial lines belong to
// "dialout"; a device of another group is named by its own.
std::string deviceGroup(const std::string& device) {
    struct stat info{};
    if (stat(device.c_str(), &info) == 0 && info.st_gid != 0)
        if (const group* entry = getgrgid(info.st_gid)) return entry->gr_name;
    return "dialout";
}

std::string openFailureText(const std::string& device, int error) {
    switch (error) {
    case ENOENT: case ENXIO: case ENODEV: return "nicht vorhanden";
    case EACCES: case EPERM: return "keine Zugriffsrechte (Gruppe " + deviceGroup(device) + ")";
    case EBUSY: case EWOULDBLOCK: return "belegt";
    case ENOTTY: return "keine serielle Schnittstelle";
    default: return "nicht zu öffnen (" + std::string(std::strerror(error)) + ")";
    }
}

void reportPortFailure(Session& session) {
    setPanelLine(session.panel, 5, portFailureText(session.serial));
    session.serial.failureReported = true;
}

}  // namespace

std::string portFailureText(const SerialPort& port) {
    switch (port.failure) {
    case LineFailure::OpenFailed:
        return utf8ToCp437("Schnittstelle " + port.deviceName + " " + openFailureText(port.deviceName, port.failureError));
    case LineFailure::NotATerminal:
        return utf8ToCp437("Schnittstelle " + port.deviceName + " " + openFailureText(port.deviceName, ENOTTY));
    case LineFailure::SpeedRejected:
        return utf8ToCp437("Schnittstelle " + port.deviceName + " lässt sich nicht einstellen (" +
                           std::to_string(port.failureBaud) + " Baud)");
    case LineFailure::Unavailable:
        return std::string("Virtuelles TAVO-System nicht verfügbar"_cp);
    case LineFailure::LeftBusyLine:
        return "Verbindung zum TAVO-System mit ESC getrennt";
    default:
        return "Keine Antwort vom TAVO-System";
    }
}

void beginLinkCommand(Session& session) { lineBeginCommand(session.serial); }

void resetBoardForBootstrap(Session& session) { lineResetForBootstrap(session.serial); }

bool openPort(Session& session, int baudCode) {
    SerialPort& port = session.serial;
    if (port.aborted) return false;
    const Settings& settings = session.settings;
    uint16_t divisor = uartDivisor(baudCode, settings.crystalHz);
    if (divisor == 0) {
        setPanelLine(session.panel, 5,
                     utf8ToCp437("Quarzfrequenz SPEED=" + std::to_string(settings.crystalHz) +
                                 " ungültig: keine Baudrate möglich (RIREDARO.TTX)"));
        lineFail(port, LineFailure::Unavailable);
        port.failureReported = true;
        return false;
    }
    uint32_t baud = baudOfDivisor(divisor);
    if (port.peerFixed) {
        lineUsePeer(port, port.peer, baud);
        return true;
    }
    std::string device = serialDevicePath(settings);
    if (device.empty()) {
        if (virtualLineOpen(session, baud)) return true;
        reportPortFailure(session);
        return false;
    }
    port.backend = LineBackend::SerialDevice;
    port.baud = baud;
    if (serialDeviceOpen(port, session.console, device, baud)) return true;
    port.deviceName = device;
    reportPortFailure(session);
    return false;
}

void sendByte(Session& session, uint8_t byte) { lineSend(session.serial, session.console, byte); }

void sendWord(Session& session, uint16_t value) {
    sendByte(session, static_cast<uint8_t>(value >> 8));
    sendByte(session, static_cast<uint8_t>(value));
}

bool byteAvailable(Session& session) { return lineByteAvailable(session.serial); }

uint8_t receiveByte(Session& session) { return lineReceive(session.serial, session.console); }

uint8_t receiveEcho(Session& session) {
    uint8_t byte = receiveByte(session);
    sendByte(session, byte);
    return byte;
}

uint16_t receiveWordEcho(Session& session) {
    uint8_t high = receiveEcho(session);
    return static_cast<uint16_t>(high << 8 | receiveEcho(session));
}

void sendOnRequest(Session& session, uint8_t byte) {
    receiveByte(session);
    sendByte(session, byte);
}

void sendWordOnRequest(Session& session, uint16_t value) {
    sendOnRequest(session, static_cast<uint8_t>(value >> 8));
    sendOnRequest(session, static_cast<uint8_t>(value));
}

void drainInput(Session& session) { lineDrainInput(session.serial); }

bool awaitLateByte(Session& session) {
    // An FTDI adapter holds up to 16 ms, Bluetooth and network serial lines
    // 30-100 ms and at times more; a second covers them with room to spare.
    constexpr unsigned lateByteLimitMs = 1000;
    return lineAwaitByte(session.serial, session.console, lateByteLimitMs);
}

void linkWaitMs(Session& session, unsigned milliseconds) {
    lineWaitMs(session.serial, session.console, session.clock, milliseconds);
}

void letBoardRunMs(Session& session, unsigned milliseconds) {
    lineLetRunMs(session.serial, session.console, milliseconds);
}

bool linkAborted(const Session& session) { return session.serial.aborted; }

void reportNoAnswer(Session& session) {
    // A port that could not be opened has already said why.
    if (session.serial.failureReported) return;
    setPanelLine(session.panel, 5,
                 session.serial.failure == LineFailure::LeftBusyLine ? "Verbindung zum TAVO-System mit ESC getrennt"
                                                                     : "Keine Antwort vom TAVO-System");
}

void closeSerialPort(Session& session) {
    virtualLineClose(session);
    lineClose(session.serial);
}

