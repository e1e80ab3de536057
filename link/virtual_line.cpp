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

VirtualLine& lineOf(void* context) { return *static_cast<VirtualLine*>(context); }
VirtualBoard& boardOf(void* context) { return *lineOf(context).board; }

LinePeer virtualBoardPeer(VirtualLine& line) {
    LinePeer peer;
    peer.context = &line;
    peer.setBaud = [](void* context, uint32_t baud) { setPcLineBaud(boardOf(context), baud); };
    peer.send = [](void* context, uint8_t byte, uint32_t) { sendPcByte(boardOf(context), byte); };
    peer.ready = [](void* context) { return !lineOf(context).heldWhileIdle.empty() || pcByteReady(boardOf(context)); };
    peer.take = [](void* context, uint8_t& byte) {
        std::deque<uint8_t>& held = lineOf(context).heldWhileIdle;
        if (held.empty()) return takePcByte(boardOf(context), byte);
        byte = held.front();
        held.pop_front();
        return true;
    };
    peer.await = [](void* context, uint32_t microseconds) {
        if (!lineOf(context).heldWhileIdle.empty()) return PeerWait::Arrived;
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

// The board runs on while tavo waits for a key: a program started stand-alone
// keeps working in the menu as it would on a real board.
int runBoardWhileIdle(void* context, uint64_t elapsedMs) {
    VirtualLine& line = lineOf(context);
    if (!line.board) return -1;
    uint32_t slice = line.paced ? static_cast<uint32_t>(std::min(elapsedMs, pacedIdleCatchUpMs)) : unpacedIdleSliceMs;
    if (slice > 0) runVirtualBoardMs(*line.board, slice);
    uint8_t byte = 0;
    while (takePcByte(*line.board, byte)) {
        if (line.heldWhileIdle.size() >= idleBufferBytes) line.heldWhileIdle.pop_front();
        line.heldWhileIdle.push_back(byte);
    }
    return line.paced ? idleLookMs : 0;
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
    VirtualLine& line = session.virtualLine;
    if (!line.board) {
        VirtualBoardOptions options;
        options.paced = session.settings.boardPaced;
        options.stateFile = session.settings.boardFile;
        if (options.stateFile.empty()) options.stateFile = defaultStateFile(session);
        options.failStateWritesAfterBytes = session.files.failWritesAfterBytes;
        line.board = createVirtualBoard(options);
        if (!line.board) {
            lineFail(port, LineFailure::Unavailable);
            return false;
        }
        line.paced = options.paced;
        line.heldWhileIdle.clear();
        session.console.idle = ConsoleIdle{&line, runBoardWhileIdle};
    }
    port.deviceName = "virtuelles TAVO-System";
    lineUsePeer(port, virtualBoardPeer(line), baud);
    return true;
}

void keepVirtualBoardState(Session& session) {
    int error = 0;
    VirtualBoard* board = session.virtualLine.board;
    if (!board || keepBoardState(*board, error)) return;
    // The last line: the command's own report (line 5 for failures) stays.
    setPanelLine(session.panel, 6, "EEPROM des virtuellen Boards nicht gespeichert: " + fileErrorText(error));
}

void virtualLineClose(Session& session) {
    VirtualLine& line = session.virtualLine;
    if (session.serial.backend == LineBackend::Peer && session.serial.peer.context == &line)
        lineClose(session.serial);
    if (session.console.idle.context == &line) session.console.idle = ConsoleIdle{};
    if (line.board) destroyVirtualBoard(line.board);
    line.board = nullptr;
    line.heldWhileIdle.clear();
}
