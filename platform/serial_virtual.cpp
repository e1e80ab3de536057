#include "platform/serial_virtual.h"

#include "board/virtual_board.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "shell/session.h"

// Set once the virtual board's implementation is part of the build.
#define TAVO_HAVE_VIRTUAL_BOARD 1

#if TAVO_HAVE_VIRTUAL_BOARD
namespace {
constexpr uint32_t bootRomStartMs = 20;
}  // namespace

bool virtualLineOpen(Session& session, uint32_t baud) {
    SerialPort& port = session.serial;
    if (!port.board) {
        VirtualBoardOptions options;
        options.paced = session.settings.boardPaced;
        options.stateFile = session.settings.boardFile;
        if (options.stateFile.empty()) {
            std::string directory;
            if (dosToLinuxPath(session.files, session.files.programDirectory, directory)) {
                if (!directory.empty() && directory.back() != '/') directory += '/';
                options.stateFile = directory + "VBOARD.EEP";
            }
        }
        port.board = createVirtualBoard(options);
        if (!port.board) {
            setPanelLine(session.panel, 5, "Virtuelles TAVO-System nicht verfügbar"_cp);
            port.aborted = true;
            port.failureReported = true;
            return false;
        }
    }
    port.deviceName = "virtuelles TAVO-System";
    setPcLineBaud(*port.board, baud);
    return true;
}
void virtualLineReset(SerialPort& port) {
    if (!port.board) return;
    resetVirtualBoard(*port.board, BoardResetMode::Bootstrap);
    // A real board is reset before the user confirms; its boot ROM then waits
    // for the first character already.
    runVirtualBoardMs(*port.board, bootRomStartMs);
}
void virtualLineClose(SerialPort& port) {
    if (port.board) destroyVirtualBoard(port.board);
    port.board = nullptr;
}
void virtualLineSend(SerialPort& port, uint8_t byte) { sendPcByte(*port.board, byte); }
bool virtualLineTake(SerialPort& port, uint8_t& byte) { return takePcByte(*port.board, byte); }
bool virtualLineReady(SerialPort& port) { return pcByteReady(*port.board); }
bool virtualLineRun(SerialPort& port, uint32_t microseconds) { return runUntilPcByte(*port.board, microseconds); }
void virtualLineWaitMs(SerialPort& port, unsigned milliseconds) { runVirtualBoardMs(*port.board, milliseconds); }
#else
bool virtualLineOpen(Session& session, uint32_t) {
    setPanelLine(session.panel, 5, "Virtuelles TAVO-System nicht verfügbar (COM=0)"_cp);
    session.serial.aborted = true;
    session.serial.failureReported = true;
    return false;
}
void virtualLineReset(SerialPort&) {}
void virtualLineClose(SerialPort&) {}
void virtualLineSend(SerialPort&, uint8_t) {}
bool virtualLineTake(SerialPort&, uint8_t&) { return false; }
bool virtualLineReady(SerialPort&) { return false; }
bool virtualLineRun(SerialPort&, uint32_t) { return false; }
void virtualLineWaitMs(SerialPort&, unsigned) {}
#endif
