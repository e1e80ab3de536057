// A user program on the virtual board without the PC program: started by the
// monitor itself, its line served as host mode or as a plain wire.
#include "board/board_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/cp437.h"

namespace {

using Clock = std::chrono::steady_clock;
using hc11::Board;

constexpr uint64_t never = UINT64_MAX;
constexpr uint8_t opcodeEop = 0x4E, opcodeBkpt = 0x4B, opcodeTron = 0x87, opcodeTroff = 0xC7, opcodeRti = 0x3B;

inline int64_t lineTime(const Board& board) { return static_cast<int64_t>(board.cpu.cycles) * hc11::subCycles; }
inline uint64_t cycleOf(int64_t time) { return time <= 0 ? 0 : static_cast<uint64_t>(time / hc11::subCycles); }

// A far end that follows the board's speed: it sends at the rate BAUD gives
// now, and its receiver (pcBitTime 0) samples each frame at the rate the
// board sent it with.
void sendAtBoardRate(Board& board, uint8_t byte, int64_t time) {
    board.sci.pcBitTime = hc11::boardBitTime(board);
    hc11::pcTransmit(board, byte, time);
    board.sci.pcBitTime = 0;
}

}  // namespace

int boardRunExitCode(BoardRunEnd end) {
    switch (end) {
    case BoardRunEnd::EndOfProgram: return 0;
    case BoardRunEnd::Breakpoint:
    case BoardRunEnd::IllegalOpcode:
    case BoardRunEnd::UnhandledInterrupt: return 2;
    case BoardRunEnd::CycleLimit: return 3;
    case BoardRunEnd::Test: return 4;
    case BoardRunEnd::InputEnded: return 5;
    case BoardRunEnd::TimeLimit: return 6;
    case BoardRunEnd::Cancelled: return 130;  // as a shell reports a program ended by Ctrl-C
    }
    return 2;
}

bool startLikeTheMonitor(Board& board, std::span<const uint8_t> monitorBlock, uint16_t entry, uint8_t fill,
                         MonitorStart& start, std::string& failure) {
    hc11::powerUp(board, hc11::ResetMode::Bootstrap, fill);
    board.sci.pcBitTime = 0;
    board.sci.pcInbox.clear();
    // The PC waits a while after the reset before its FFh; by then the boot
    // ROM has set its own rate, and an FFh that arrives intact keeps it. The
    // boot ROM's break reaches the PC as one $00 (a character time at its
    // rate of E/256 baud, 2,560 E cycles): the PC throws it away, as M and X do.
    hc11::runUntil(board, board.cpu.cycles + 8000);
    board.sci.pcInbox.clear();
    int64_t time = lineTime(board);
    sendAtBoardRate(board, 0xFF, time);
    // The PC always sends the whole block, the bytes past the file as 00.
    constexpr std::size_t blockBytes = 256;
    for (std::size_t i = 0; i < blockBytes; ++i)
        sendAtBoardRate(board, i < monitorBlock.size() ? monitorBlock[i] : 0x00, time);

    // The monitor waits about half a second before its Ready: a few seconds
    // of board time are plenty at any crystal.
    const uint64_t giveUp = board.cpu.cycles + 8ull * hc11::eClock(board);
    auto receive = [&](uint8_t& byte) {
        while (board.sci.pcInbox.empty()) {
            if (board.cpu.cycles >= giveUp) return false;
            hc11::runUntil(board, giveUp, hc11::stopAtPcByte);
        }
        byte = board.sci.pcInbox.front();
        board.sci.pcInbox.pop_front();
        return true;
    };
    uint8_t byte = 0;
    for (std::size_t i = 0; i < blockBytes; ++i) {
        if (!receive(byte)) {
            failure = "Der Boot-Block kommt nicht als Echo zurück"_cp;
            return false;
        }
    }
    if (!receive(byte) || byte != 0) {
        failure = "Der Monitor meldet sich nicht (Ready fehlt)";
        return false;
    }
    // eXec's start: the register exchange (SP, CCR, B, A, X, Y, PC), every
    // byte answered with itself but the PC's, then Go.
    sendAtBoardRate(board, 0, lineTime(board));
    for (int i = 0; i < 11; ++i) {
        if (!receive(byte)) {
            failure = "Der Monitor bricht den Registertausch ab";
            return false;
        }
        uint8_t answer = i == 9 ? static_cast<uint8_t>(entry >> 8) : i == 10 ? static_cast<uint8_t>(entry) : byte;
        sendAtBoardRate(board, answer, lineTime(board));
    }
    sendAtBoardRate(board, 4, lineTime(board));
    // Go ends in the monitor's RTI into the frame; the program's first
    // instruction comes next.
    for (;;) {
        if (board.cpu.cycles >= giveUp) {
            failure = "Der Monitor startet das Programm nicht";
            return false;
        }
        bool returning = hc11::peekByte(board, board.cpu.pc) == opcodeRti;
        hc11::step(board);
        if (returning) break;
    }
    for (std::size_t i = 0; i < start.slots.size(); ++i)
        start.slots[i] = hc11::peekByte(board, static_cast<uint16_t>(0xC4 + i));
    start.cycle = board.cpu.cycles;
    board.sci.pcInbox.clear();
    return true;
}

namespace {

struct Runner {
    Board& board;
    const MonitorStart& start;
    const BoardRunOptions& options;
    BoardRunLine& line;
    uint64_t limit = never;
    bool timed = false;
    Clock::time_point deadline{};
    int cursorBytes = 0;       // host mode: row and column still to come after 30
    int64_t nextFeed = 0;      // plain wire: the next input byte goes on the line from here
    bool pacing = false;       // plain wire: waiting for live input, board time follows the wall clock
    Clock::time_point anchorWall{};
    uint64_t anchorCycle = 0;

    BoardRunInput& input() { return line.input; }
    bool inputWaiting() const { return line.input.next < line.input.bytes.size(); }
    void fetch(int waitMs) {
        BoardRunInput& in = line.input;
        if (in.ended) return;
        if (!in.fetch) {
            in.ended = true;
            return;
        }
        in.fetch(in, waitMs);
    }
    void flush() {
        if (line.flush) line.flush();
    }
    void output(uint8_t byte) {
        if (line.output) line.output(byte);
    }

    std::optional<BoardRunEnd> outsideEnd() const {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) return BoardRunEnd::Cancelled;
        if (timed && Clock::now() >= deadline) return BoardRunEnd::TimeLimit;
        return std::nullopt;
    }

    // Host mode: one byte the PC received from the program.
    std::optional<BoardRunEnd> serveHostByte(uint8_t byte) {
        auto echo = [&](uint8_t value) { hc11::pcTransmit(board, value, lineTime(board)); };
        if (cursorBytes > 0) {
            --cursorBytes;  // the row or column: echoed, the position itself means nothing here
            echo(byte);
        } else if (byte == 1) {
            flush();
            if (!inputWaiting()) fetch(0);
            echo(inputWaiting() ? 1 : 0);
        } else if (byte == 2) {
            flush();
            while (!inputWaiting()) {
                if (input().ended) return BoardRunEnd::InputEnded;
                if (auto end = outsideEnd()) return end;
                fetch(50);
            }
            echo(static_cast<uint8_t>(input().bytes[input().next++]));
        } else if (byte == 30) {
            cursorBytes = 2;
            echo(30);
        } else {
            echo(byte);
            output(byte);
        }
        return std::nullopt;
    }

    // The plain wire while the input is open but nothing has come: the board
    // keeps to the wall clock, as a board on a terminal line does.
    void keepToWallClock() {
        Clock::time_point wall = Clock::now();
        if (!pacing) {
            pacing = true;
            anchorWall = wall;
            anchorCycle = board.cpu.cycles;
            return;
        }
        double ahead = static_cast<double>(board.cpu.cycles - anchorCycle) / hc11::eClock(board) -
                       std::chrono::duration<double>(wall - anchorWall).count();
        if (ahead > 0.0005) {
            flush();
            fetch(std::clamp(static_cast<int>(ahead * 1000), 1, 20));
        }
    }

    // The transmitter's characters (the data register's and the shift
    // register's) go out and the far end receives them, with the CPU at
    // rest: nothing the program sent is lost at its end.
    void drainTransmitter() {
        uint64_t cycle = board.cpu.cycles;
        for (int round = 0; round < 64; ++round) {
            bool sending = board.sci.shifterBusy || (board.sci.tdrFull && (board.sci.sccr2 & 0x08));
            bool arriving =
                board.sci.pcReceiver.inFrame || hc11::nextFallingEdge(board.sci.txWire, board.sci.pcReceiver.searchFrom) >= 0;
            if (!sending && !arriving) break;
            cycle += static_cast<uint64_t>(std::max<int64_t>(hc11::boardBitTime(board), board.sci.pcBitTime) * 5 /
                                           hc11::subCycles);
            hc11::advancePeripherals(board, cycle);
        }
        while (!board.sci.pcInbox.empty()) {
            uint8_t byte = board.sci.pcInbox.front();
            board.sci.pcInbox.pop_front();
            if (options.raw) {
                output(byte);
            } else if (cursorBytes > 0) {
                --cursorBytes;
            } else if (byte == 30) {
                cursorBytes = 2;
            } else if (byte != 1 && byte != 2) {
                output(byte);  // a request that comes with the end has nobody to answer it
            }
        }
    }

    BoardRunResult finish(BoardRunEnd end) {
        board.monitorSlots = nullptr;  // they belong to this run's start
        BoardRunResult result;
        result.end = end;
        result.cycles = board.cpu.cycles - start.cycle;
        const char* stopped = board.cpu.stopped ? " (STOP: die Takte stehen)" : "";
        char text[96];
        switch (end) {
        case BoardRunEnd::EndOfProgram: break;
        case BoardRunEnd::Breakpoint: result.message = "Haltepunkt"; break;
        case BoardRunEnd::IllegalOpcode: result.message = "Illegaler Opcode"; break;
        case BoardRunEnd::UnhandledInterrupt: result.message = "nicht initialisierter Interrupt"; break;
        case BoardRunEnd::CycleLimit: result.message = std::string("Zyklengrenze erreicht") + stopped; break;
        case BoardRunEnd::Test:
            std::snprintf(text, sizeof text, "TEST-Befehl bei $%04X: ", board.testAddress);
            result.message = text + std::string("das Board hängt bis zum Reset"_cp);
            break;
        case BoardRunEnd::InputEnded: result.message = "Eingabe zu Ende, das Programm wartet auf eine Taste"; break;
        case BoardRunEnd::TimeLimit:
            std::snprintf(text, sizeof text, "Zeitgrenze von %g s erreicht%s", options.timeoutSeconds, stopped);
            result.message = text;
            break;
        case BoardRunEnd::Cancelled: result.message = "abgebrochen"; break;
        }
        drainTransmitter();
        flush();
        return result;
    }

    BoardRunResult run() {
        // The core itself stops at an interrupt no handler of the program's
        // takes (no JMP in its pseudo-vector, or still the monitor's): no
        // return here for every interrupt that is handled.
        const unsigned stops = hc11::stopAtTrap | hc11::stopAtUnhandled | hc11::stopAtPcByte;
        board.monitorSlots = start.slots.data();
        if (options.maxCycles) limit = start.cycle + options.maxCycles;
        if (options.timeoutSeconds > 0) {
            timed = true;
            deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(options.timeoutSeconds));
        }
        if (options.raw) {
            // The first byte comes after one character time of idle line, so
            // that a program may set its speed first.
            board.sci.pcBitTime = 0;
            nextFeed = static_cast<int64_t>(start.cycle) * hc11::subCycles + 10 * hc11::boardBitTime(board);
        } else {
            // Host mode: the PC stays at the monitor's speed.
            board.sci.pcBitTime = hc11::boardBitTime(board);
        }
        // About a millisecond of host time between looks at the clock.
        const uint64_t slice = 1u << 20;
        for (;;) {
            if (auto end = outsideEnd()) return finish(*end);
            if (board.cpu.cycles >= limit) return finish(BoardRunEnd::CycleLimit);
            uint64_t sliceEnd = limit - board.cpu.cycles > slice ? board.cpu.cycles + slice : limit;
            if (options.raw) {
                if (!inputWaiting()) fetch(0);
                if (inputWaiting()) {
                    pacing = false;
                    if (lineTime(board) >= nextFeed && lineTime(board) >= board.sci.pcSendFree) {
                        sendAtBoardRate(board, static_cast<uint8_t>(input().bytes[input().next++]), lineTime(board));
                        nextFeed = board.sci.pcSendFree;
                    }
                    if (inputWaiting()) sliceEnd = std::min(sliceEnd, std::max(cycleOf(nextFeed), board.cpu.cycles + 1));
                } else if (!input().ended) {
                    keepToWallClock();
                    sliceEnd = std::min(sliceEnd, board.cpu.cycles + hc11::eClock(board) / 200);
                }
            }
            hc11::RunStop why;
            if (line.traced) {
                BoardRunStep step;
                step.before = board.cpu;
                for (int i = 0; i < 5; ++i)
                    step.code[i] = hc11::peekByte(board, static_cast<uint16_t>(board.cpu.pc + i));
                step.cycle = board.cpu.cycles - start.cycle;
                why = hc11::runUntil(board, board.cpu.cycles + 1, stops);
                // A chip that waits (WAI) or has stopped its clocks runs no instruction.
                if (why != hc11::RunStop::Trap && !step.before.waiting && !step.before.stopped) line.traced(step);
            } else {
                why = hc11::runUntil(board, sliceEnd, stops);
            }
            switch (why) {
            case hc11::RunStop::Limit: break;
            case hc11::RunStop::Test: return finish(BoardRunEnd::Test);
            case hc11::RunStop::Trap: {
                uint8_t opcode = hc11::peekByte(board, board.cpu.pc);
                if (opcode == opcodeEop) return finish(BoardRunEnd::EndOfProgram);
                if (opcode == opcodeTron || opcode == opcodeTroff) {
                    board.cpu.pc = static_cast<uint16_t>(board.cpu.pc + 1);  // nothing to trace here
                    break;
                }
                return finish(opcode == opcodeBkpt ? BoardRunEnd::Breakpoint : BoardRunEnd::IllegalOpcode);
            }
            case hc11::RunStop::Vector: break;
            case hc11::RunStop::Unhandled: return finish(BoardRunEnd::UnhandledInterrupt);
            case hc11::RunStop::PcByte:
                while (!board.sci.pcInbox.empty()) {
                    uint8_t byte = board.sci.pcInbox.front();
                    board.sci.pcInbox.pop_front();
                    if (options.raw) {
                        output(byte);
                    } else if (auto end = serveHostByte(byte)) {
                        return finish(*end);
                    }
                }
                break;
            }
        }
    }
};

}  // namespace

BoardRunResult runBoardProgram(Board& board, const MonitorStart& start, const BoardRunOptions& options,
                               BoardRunLine& line) {
    Runner runner{board, start, options, line};
    return runner.run();
}
