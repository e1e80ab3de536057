#include "link/virtual_line.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "board/virtual_board.h"
#include "platform/dos_files.h"
#include "platform/safe_replace.h"
#include "platform/serial.h"
#include "platform/user_dirs.h"
#include "shell/session.h"

namespace {

// A real board is reset before the user confirms; its boot ROM then waits for
// the first character already.
constexpr uint32_t bootRomStartMs = 20;
// While tavo waits for a key: the keyboard is looked at every 10 ms, and an
// unpaced board runs 10 ms of its time between the looks.
constexpr int idleLookMs = 10;
constexpr uint32_t unpacedIdleSliceMs = 10;
// A paced board that fell behind (the PC was busy between two waits) does not
// race to catch up more than this.
constexpr uint64_t pacedIdleCatchUpMs = 50;
// The input buffer of a Linux serial driver.
constexpr std::size_t idleBufferBytes = 4096;

Session& sessionOf(void* context) { return *static_cast<Session*>(context); }
VirtualBoard& boardOf(void* context) { return *sessionOf(context).board; }

LinePeer virtualBoardPeer(Session& session) {
    LinePeer peer;
    peer.context = &session;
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
        // The boot ROM's break reaches the PC as a character at the PC's
        // speed: by the time the dialogue begins it has come, as it has from
        // a real board reset by hand.
        uint32_t baud = sessionOf(context).serial.baud;
        uint32_t breakMs = baud ? 12000 / baud + 1 : 0;
        runVirtualBoardMs(boardOf(context), std::max(bootRomStartMs, breakMs));
    };
    return peer;
}

// The board runs on while tavo waits for a key: a program started stand-alone
// keeps working in the menu as it would on a real board.
int runBoardWhileIdle(void* context, uint64_t elapsedMs) {
    Session& session = sessionOf(context);
    if (!session.board) return -1;
    bool paced = session.settings.boardPaced;
    uint32_t slice = paced ? static_cast<uint32_t>(std::min(elapsedMs, pacedIdleCatchUpMs)) : unpacedIdleSliceMs;
    if (slice > 0) runVirtualBoardMs(*session.board, slice);
    // What the board sends meanwhile waits in the line's input as a driver
    // would keep it, so that the board's own output queue stays short.
    std::deque<uint8_t>& received = session.serial.received;
    uint8_t byte = 0;
    while (takePcByte(*session.board, byte)) {
        if (received.size() >= idleBufferBytes) received.pop_front();
        received.push_back(byte);
    }
    return paced ? idleLookMs : 0;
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
        if (!virtualBoardCrystalValid(session.settings.crystalHz)) {
            setPanelLine(session.panel, 5,
                         utf8ToCp437("Quarzfrequenz SPEED=" + std::to_string(session.settings.crystalHz) +
                                     " für das virtuelle TAVO-System nicht möglich (1000000 bis 20000000)"));
            lineFail(port, LineFailure::Unavailable);
            port.failureReported = true;
            return false;
        }
        VirtualBoardOptions options;
        options.paced = session.settings.boardPaced;
        options.crystalHz = static_cast<uint32_t>(session.settings.crystalHz);
        options.stateFile = session.settings.boardFile;
        if (options.stateFile.empty()) options.stateFile = defaultStateFile(session);
        options.failStateWritesAfterBytes = session.files.failWritesAfterBytes;
        session.board = createVirtualBoard(options);
        if (!session.board) {
            lineFail(port, LineFailure::Unavailable);
            return false;
        }
        session.console.idle = ConsoleIdle{&session, runBoardWhileIdle};
    }
    port.deviceName = "virtuelles TAVO-System";
    lineUsePeer(port, virtualBoardPeer(session), baud);
    return true;
}

bool startPinDumpOfCommand(Session& session) {
    const std::string& path = session.settings.vcdFile;
    if (path.empty() || !session.board || session.serial.backend != LineBackend::Peer ||
        session.serial.peer.context != &session)
        return true;
    int error = 0;
    if (startVirtualBoardPinDump(*session.board, path, error)) return true;
    setPanelLine(session.panel, 5, utf8ToCp437("VCD-Datei " + path + " nicht beschreibbar: ") + fileErrorText(error));
    lineFail(session.serial, LineFailure::Unavailable);
    session.serial.failureReported = true;
    return false;
}

void keepVirtualBoardState(Session& session) {
    int error = 0;
    if (session.board) flushVirtualBoardPinDump(*session.board);
    if (!session.board || keepBoardState(*session.board, error)) return;
    // The last line: the command's own report (line 5 for failures) stays.
    setPanelLine(session.panel, 6, "EEPROM des virtuellen Boards nicht gespeichert: " + fileErrorText(error));
}

void virtualLineClose(Session& session) {
    if (session.serial.backend == LineBackend::Peer && session.serial.peer.context == &session)
        lineClose(session.serial);
    if (session.console.idle.context == &session) session.console.idle = ConsoleIdle{};
    if (session.board) destroyVirtualBoard(session.board);
    session.board = nullptr;
}
