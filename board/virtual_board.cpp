#include "board/virtual_board.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "board/hc11.h"
#include "board/virtual_board_internal.h"
#include "platform/safe_replace.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t cyclesPerMs(const VirtualBoard& board) { return hc11::eClock(board.chip) / 1000; }
// Behind the wall clock by more than this (the PC side was busy, or a user
// thought about a key): the board does not race to catch up, it starts anew.
uint64_t slackCycles(const VirtualBoard& board) { return 50 * cyclesPerMs(board); }
// Changed EEPROM or CONFIG goes to the state file at most this often while the
// board runs.
uint64_t stateSaveIntervalCycles(const VirtualBoard& board) { return 100 * cyclesPerMs(board); }

}  // namespace

bool virtualBoardCrystalValid(int64_t crystalHz) {
    return crystalHz >= hc11::minimumCrystalHz && crystalHz <= hc11::maximumCrystalHz;
}

bool loadBoardState(VirtualBoard& board) {
    if (board.options.stateFile.empty()) return false;
    // Not blocking in open(): a FIFO of that name would hang the board's start.
    int fd = open(board.options.stateFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    char bytes[boardStateBytes];
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == boardStateBytes;
    std::size_t done = 0;
    while (ok && done < sizeof bytes) {
        ssize_t n = read(fd, bytes + done, sizeof bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!ok) return false;
    for (int i = 0; i < 512; ++i) board.chip.eeprom[static_cast<std::size_t>(i)] = static_cast<uint8_t>(bytes[i]);
    board.chip.configCell = static_cast<uint8_t>(bytes[512]);
    return true;
}

bool saveBoardState(VirtualBoard& board) {
    board.lastStateSaveCycle = board.chip.cpu.cycles;
    if (!board.chip.nonVolatileChanged) return true;
    if (board.options.stateFile.empty()) {
        board.chip.nonVolatileChanged = false;
        return true;
    }
    std::string bytes(reinterpret_cast<const char*>(board.chip.eeprom.data()), 512);
    bytes += static_cast<char>(board.chip.configCell);
    int error = 0;
    // The change counts as kept only once the file is safely replaced; until
    // then it stays pending and the next save tries again.
    if (!replaceFileWith(board.options.stateFile, bytes, error, board.options.failStateWritesAfterBytes)) {
        board.stateError = error;
        return false;
    }
    board.chip.nonVolatileChanged = false;
    board.stateError = 0;
    return true;
}

// While EEPROM bytes are burnt one by one, not every byte replaces the file
// (each replacement waits for the disk); the command's end, a reset and the end
// of the run save what is left.
static void saveBoardStateNowAndThen(VirtualBoard& board) {
    if (board.chip.nonVolatileChanged && board.chip.cpu.cycles - board.lastStateSaveCycle >= stateSaveIntervalCycles(board))
        saveBoardState(board);
}

bool keepBoardState(VirtualBoard& board, int& error) {
    bool ok = saveBoardState(board);
    error = board.stateError;
    return ok;
}

void paceBoard(VirtualBoard& board) {
    if (!board.options.paced) return;
    Clock::time_point now = Clock::now();
    uint64_t boardCycles = board.chip.cpu.cycles - board.anchorCycle;
    uint64_t wallCycles = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - board.anchorWall).count()) * cyclesPerMs(board) / 1000;
    if (wallCycles > boardCycles + slackCycles(board)) {
        board.anchorWall = now;
        board.anchorCycle = board.chip.cpu.cycles;
        return;
    }
    if (boardCycles > wallCycles) {
        std::this_thread::sleep_for(std::chrono::microseconds((boardCycles - wallCycles) * 1000 / cyclesPerMs(board)));
    }
}

void runBoardTo(VirtualBoard& board, uint64_t cycle) {
    hc11::Board& chip = board.chip;
    // In slices, so that a paced board sleeps in small steps.
    while (chip.cpu.cycles < cycle) {
        uint64_t sliceEnd = std::min(cycle, chip.cpu.cycles + 2 * cyclesPerMs(board));
        hc11::runUntil(chip, sliceEnd);
        paceBoard(board);
    }
    saveBoardStateNowAndThen(board);
}

VirtualBoard* createVirtualBoard(const VirtualBoardOptions& options) {
    auto* board = new VirtualBoard;
    board->options = options;
    board->chip.crystalHz = virtualBoardCrystalValid(options.crystalHz) ? options.crystalHz : hc11::crystalHz;
    hc11::powerUp(board->chip, hc11::ResetMode::Bootstrap);
    if (loadBoardState(*board)) hc11::resetBoard(board->chip, hc11::ResetMode::Bootstrap);
    board->chip.nonVolatileChanged = false;
    board->anchorWall = Clock::now();
    board->anchorCycle = board->chip.cpu.cycles;
    return board;
}

void destroyVirtualBoard(VirtualBoard* board) {
    if (!board) return;
    saveBoardState(*board);
    int error = 0;
    (void)hc11::finishPinDump(board->pins, board->chip, error);
    delete board;
}

bool startVirtualBoardPinDump(VirtualBoard& board, const std::string& path, int& error) {
    int earlier = 0;
    (void)hc11::finishPinDump(board.pins, board.chip, earlier);
    return hc11::startPinDump(board.pins, board.chip, path, error);
}

void flushVirtualBoardPinDump(VirtualBoard& board) {
    if (board.pins.file) std::fflush(board.pins.file);
}

void resetVirtualBoard(VirtualBoard& board, BoardResetMode mode) {
    saveBoardState(board);
    hc11::ResetMode chipMode = mode == BoardResetMode::Bootstrap    ? hc11::ResetMode::Bootstrap
                               : mode == BoardResetMode::SingleChip ? hc11::ResetMode::SingleChip
                                                                    : hc11::ResetMode::Expanded;
    hc11::resetBoard(board.chip, chipMode);
}

void setPcLineBaud(VirtualBoard& board, uint32_t baud) { hc11::setPcBaud(board.chip, baud); }

void sendPcByte(VirtualBoard& board, uint8_t byte) {
    hc11::Board& chip = board.chip;
    int64_t now = static_cast<int64_t>(chip.cpu.cycles) * hc11::subCycles;
    int64_t end = hc11::pcTransmit(chip, byte, now);
    runBoardTo(board, static_cast<uint64_t>((end + hc11::subCycles - 1) / hc11::subCycles));
}

bool pcByteReady(const VirtualBoard& board) { return !board.chip.pcInbox.empty(); }

bool takePcByte(VirtualBoard& board, uint8_t& byte) {
    if (board.chip.pcInbox.empty()) return false;
    byte = board.chip.pcInbox.front();
    board.chip.pcInbox.pop_front();
    return true;
}

bool runUntilPcByte(VirtualBoard& board, uint32_t maxMicroseconds) {
    hc11::Board& chip = board.chip;
    uint64_t limit = chip.cpu.cycles + uint64_t{maxMicroseconds} * cyclesPerMs(board) / 1000;
    while (chip.pcInbox.empty() && chip.cpu.cycles < limit) {
        uint64_t sliceEnd = std::min(limit, chip.cpu.cycles + 2 * cyclesPerMs(board));
        hc11::runUntil(chip, sliceEnd, hc11::stopAtPcByte);
        paceBoard(board);
    }
    saveBoardStateNowAndThen(board);
    return !chip.pcInbox.empty();
}

void runVirtualBoardMs(VirtualBoard& board, uint32_t milliseconds) {
    runBoardTo(board, board.chip.cpu.cycles + uint64_t{milliseconds} * cyclesPerMs(board));
}

hc11::Board& virtualBoardChip(VirtualBoard& board) { return board.chip; }
