#include "board/virtual_board.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

namespace {

// The state file's bytes; false if it is missing or not a state file.
bool readStateFile(const std::string& path, std::array<uint8_t, boardStateBytes>& out) {
    // Not blocking in open(): a FIFO of that name would hang the board's start.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(bytes[i]);
    return true;
}

std::array<uint8_t, boardStateBytes> chipState(const VirtualBoard& board) {
    std::array<uint8_t, boardStateBytes> state{};
    std::copy(board.chip.eeprom.cells.begin(), board.chip.eeprom.cells.end(), state.begin());
    state[512] = board.chip.eeprom.configCell;
    return state;
}

// Two saves of the same file (two tavo in one folder) read, merge and replace
// one after the other: the lock is taken on the file's directory, which stays
// while the file itself is replaced.
struct StateLock {
    int fd = -1;
    explicit StateLock(const std::string& stateFile) {
        std::size_t slash = stateFile.rfind('/');
        std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : stateFile.substr(0, slash);
        fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~StateLock() {
        if (fd >= 0) close(fd);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

}  // namespace

bool loadBoardState(VirtualBoard& board) {
    if (board.options.stateFile.empty()) return false;
    std::array<uint8_t, boardStateBytes> state{};
    if (!readStateFile(board.options.stateFile, state)) return false;
    std::copy(state.begin(), state.begin() + 512, board.chip.eeprom.cells.begin());
    board.chip.eeprom.configCell = state[512];
    board.stateKnown = state;
    return true;
}

bool saveBoardState(VirtualBoard& board) {
    board.lastStateSaveCycle = board.chip.cpu.cycles;
    if (!board.chip.eeprom.nonVolatileChanged) return true;
    if (board.options.stateFile.empty()) {
        board.chip.eeprom.nonVolatileChanged = false;
        return true;
    }
    std::array<uint8_t, boardStateBytes> ours = chipState(board);
    StateLock lock(board.options.stateFile);
    // What another board wrote meanwhile stays; this board's own changes go over it.
    std::array<uint8_t, boardStateBytes> merged = ours;
    std::array<uint8_t, boardStateBytes> current{};
    if (readStateFile(board.options.stateFile, current))
        for (std::size_t i = 0; i < merged.size(); ++i)
            if (ours[i] == board.stateKnown[i]) merged[i] = current[i];
    std::string bytes(reinterpret_cast<const char*>(merged.data()), merged.size());
    int error = 0;
    // The change counts as kept only once the file is safely replaced; until
    // then it stays pending and the next save tries again.
    if (!replaceFileWith(board.options.stateFile, bytes, error, board.options.failStateWritesAfterBytes)) {
        board.stateError = error;
        return false;
    }
    // Compared with the chip from now on: what the other board changed is not
    // this board's to write back (it comes in at the next reset).
    board.stateKnown = ours;
    board.chip.eeprom.nonVolatileChanged = false;
    board.stateError = 0;
    return true;
}

// While EEPROM bytes are burnt one by one, not every byte replaces the file
// (each replacement waits for the disk); the command's end, a reset and the end
// of the run save what is left.
static void saveBoardStateNowAndThen(VirtualBoard& board) {
    if (board.chip.eeprom.nonVolatileChanged && board.chip.cpu.cycles - board.lastStateSaveCycle >= stateSaveIntervalCycles(board))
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
    // Without a file yet the chip is erased, and so is what this board knows.
    board->stateKnown = chipState(*board);
    if (loadBoardState(*board)) hc11::resetBoard(board->chip, hc11::ResetMode::Bootstrap);
    board->chip.eeprom.nonVolatileChanged = false;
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
    // The chip's EEPROM and CONFIG as the file holds them, with what another
    // tavo on the same file has written; a change that could not be kept stays.
    if (saveBoardState(board)) loadBoardState(board);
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

bool pcByteReady(const VirtualBoard& board) { return !board.chip.sci.pcInbox.empty(); }

bool takePcByte(VirtualBoard& board, uint8_t& byte) {
    if (board.chip.sci.pcInbox.empty()) return false;
    byte = board.chip.sci.pcInbox.front();
    board.chip.sci.pcInbox.pop_front();
    return true;
}

bool runUntilPcByte(VirtualBoard& board, uint32_t maxMicroseconds) {
    hc11::Board& chip = board.chip;
    uint64_t limit = chip.cpu.cycles + uint64_t{maxMicroseconds} * cyclesPerMs(board) / 1000;
    while (chip.sci.pcInbox.empty() && chip.cpu.cycles < limit) {
        uint64_t sliceEnd = std::min(limit, chip.cpu.cycles + 2 * cyclesPerMs(board));
        hc11::runUntil(chip, sliceEnd, hc11::stopAtPcByte);
        paceBoard(board);
    }
    saveBoardStateNowAndThen(board);
    return !chip.sci.pcInbox.empty();
}

void runVirtualBoardMs(VirtualBoard& board, uint32_t milliseconds) {
    runBoardTo(board, board.chip.cpu.cycles + uint64_t{milliseconds} * cyclesPerMs(board));
}

hc11::Board& virtualBoardChip(VirtualBoard& board) { return board.chip; }
