// A user program on the virtual board without the PC program, for the
// command-line tools (tavo-board --run, tavo-check). The chip is set up by
// the board-side programs themselves: the boot ROM loads the monitor block,
// which sets the chip up, reports Ready and starts the program through its
// register exchange and Go, as eXec does. The program's line is then served
// on the spot, either as the PC serves a program in host mode (characters
// echoed, key requests answered, cursor positions passed over) or as a plain
// wire: what the program sends is output, the input arrives as a serial line
// carries it, at the program's own speed.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "board/hc11.h"

// The far end's input: the bytes that have arrived, and whether more can come.
struct BoardRunInput {
    std::string bytes;
    std::size_t next = 0;  // bytes before next are used up
    bool ended = false;    // nothing more will arrive
    // Takes in what has arrived, waiting at most waitMs milliseconds for the
    // first of it (0: not at all); sets ended at the end of the input. Without
    // it the bytes are the whole input.
    std::function<void(BoardRunInput&, int waitMs)> fetch;
};

// One instruction that ran, for a trace: the registers and the code bytes
// before it, its first cycle counted from the program's start.
struct BoardRunStep {
    hc11::Cpu before;
    std::array<uint8_t, 5> code{};
    uint64_t cycle = 0;
};

struct BoardRunLine {
    BoardRunInput input;
    std::function<void(uint8_t)> output;  // one byte the far end received
    std::function<void()> flush;          // before the run waits for input or ends
    std::function<void(const BoardRunStep&)> traced;  // set: one instruction at a time
};

struct BoardRunOptions {
    bool raw = false;             // the line as a plain wire instead of host mode
    uint64_t maxCycles = 0;       // E cycles from the program's start; 0: no limit
    double timeoutSeconds = 0;    // wall clock; 0: no limit
    const std::atomic<bool>* cancel = nullptr;  // set from outside: the run ends
};

enum class BoardRunEnd : uint8_t {
    EndOfProgram,        // EOP
    Breakpoint,          // BKPT
    IllegalOpcode,
    UnhandledInterrupt,  // an interrupt whose pseudo-vector nobody set
    CycleLimit,
    Test,                // TEST in the special test mode: the chip hangs until reset
    InputEnded,          // host mode: the program asks for a key after the end of the input
    TimeLimit,
    Cancelled,
};

struct BoardRunResult {
    BoardRunEnd end = BoardRunEnd::EndOfProgram;
    std::string message;   // CP437; empty at EOP
    uint64_t cycles = 0;   // E cycles from the program's start to its end
};

// The tools' exit status for each end (the table in docs/tools.md).
int boardRunExitCode(BoardRunEnd);

// What the monitor left for the program: its pseudo-vectors (the program's
// own handlers are told from them) and the program's first cycle.
struct MonitorStart {
    std::array<uint8_t, 0x100 - 0xC4> slots{};  // $00C4-$00FF
    uint64_t cycle = 0;
};

// Powers the board up in bootstrap mode (at the crystal set in the record,
// external RAM holding fill), sends the monitor block to the boot ROM as the
// PC does, waits for its Ready and starts the program at entry with the
// monitor's register exchange and Go: the chip, the registers and the stack
// exactly as the monitor leaves them. The caller then puts the program's
// bytes in place. False, with the reason (CP437), when the monitor does not
// answer as it should.
bool startLikeTheMonitor(hc11::Board&, std::span<const uint8_t> monitorBlock, uint16_t entry, uint8_t fill,
                         MonitorStart&, std::string& failure);

// Runs the started program until it ends. Whatever the end, the characters
// still in the transmitter and its shift register go out first.
BoardRunResult runBoardProgram(hc11::Board&, const MonitorStart&, const BoardRunOptions&, BoardRunLine&);
