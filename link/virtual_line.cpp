#include "link/virtual_line.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "board/virtual_board.h"
#include "platform/dos_files.h"
#include "platform/safe_replace.h"
#include "platform/user_dirs.h"
#include "platform/serial.h"
#include "shell/session.h"

namespace {

// A real board is reset before the user confirms; its boot ROM then waits for
// the first character already.
constexpr uint32_t bootRomStartMs = 20;

VirtualBoard& boardOf(void* context) { return *static_cast<VirtualBoard*>(context); }

LinePeer virtualBoardPeer(VirtualBoard& board) {
    LinePeer peer;
    peer.context = &board;
    peer.setBaud = [](void* context, uint32_t baud) { setPcLineBaud(boardOf(context), baud); };
    peer.send = [](void* context, uint8_t byte, uint32_t) { sendPcByte(boardOf(context), byte); };
    peer.ready = [](void* context) { return pcByteReady(boardOf(context)); };
    peer.take = [](void* context, uint8_t& byte) { return takePcByte(boardOf(context), byte); };
    peer.await = [](void* context, uint32_t microseconds) {
        return runUntilPcByte(boardOf(context), microseconds) ? PeerWait::Arrived : PeerWait::NothingYet;
    };
    peer.dialogueWaitMs = [](void* context, unsigned milliseconds) {
        runVirtualBoardMs(boardOf(context), milliseconds);
    };
    peer.runOnMs = peer.dialogueWaitMs;
    peer.resetForBootstrap = [](void* context) {
        resetVirtualBoard(boardOf(context), BoardResetMode::Bootstrap);
        runVirtualBoardMs(boardOf(context), bootRomStartMs);
    };
    return peer;
}

constexpr const char* stateFileName = "VBOARD.EEP";

// VBOARD.EEP in the program directory; where that directory may not be written
// (a system-wide install), in the user's state directory instead.
std::string defaultStateFile(Session& session) {
    std::string directory;
    if (dosToLinuxPath(session.files, session.files.programDirectory, directory) &&
        faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        if (!directory.empty() && directory.back() != '/') directory += '/';
        return directory + stateFileName;
    }
    std::string state = userStateDir();
    return state.empty() ? std::string() : state + "/" + stateFileName;
}

}  // namespace

bool virtualLineOpen(Session& session, uint32_t baud) {
    SerialPort& port = session.serial;
    if (!session.board) {
        VirtualBoardOptions options;
        options.paced = session.settings.boardPaced;
        options.stateFile = session.settings.boardFile;
        if (options.stateFile.empty()) options.stateFile = defaultStateFile(session);
        options.failStateWritesAfterBytes = session.files.failWritesAfterBytes;
        session.board = createVirtualBoard(options);
        if (!session.board) {
            lineFail(port, LineFailure::Unavailable);
            return false;
        }
    }
    port.deviceName = "virtuelles TAVO-System";
    lineUsePeer(port, virtualBoardPeer(*session.board), baud);
    return true;
}

void keepVirtualBoardState(Session& session) {
    int error = 0;
    if (!session.board || keepBoardState(*session.board, error)) return;
    // The last line: the command's own report (line 5 for failures) stays.
    setPanelLine(session.panel, 6, "EEPROM des virtuellen Boards nicht gespeichert: " + fileErrorText(error));
}

void virtualLineClose(Session& session) {
    if (session.serial.backend == LineBackend::Peer && session.serial.peer.context == session.board)
        lineClose(session.serial);
    if (session.board) destroyVirtualBoard(session.board);
    session.board = nullptr;
}
