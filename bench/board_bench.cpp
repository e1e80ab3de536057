// The virtual board's speed, unpaced: a CPU-bound 68HC11 program (CRC-16 over
// the 32 KB of external RAM, bit by bit) and the monitor's idle loop, which
// polls the SCI through the register block. Reported as emulated E-clock MHz
// and host nanoseconds per emulated instruction (the real chip runs at 2 MHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "board/hc11.h"
#include "board/virtual_board.h"
#include "board/virtual_board_internal.h"

namespace {

// CRC-16 (polynomial $1021) of $8000-$FFFF, forever; code at $0100.
const uint8_t crcProgram[] = {
    0xCC, 0xFF, 0xFF,        // START LDD #$FFFF
    0xCE, 0x80, 0x00,        //       LDX #$8000
    0xA8, 0x00,              // NEXTB EORA 0,X
    0x18, 0xCE, 0x00, 0x08,  //       LDY #8
    0x05,                    // BIT   ASLD
    0x24, 0x04,              //       BCC NOX
    0x88, 0x10,              //       EORA #$10
    0xC8, 0x21,              //       EORB #$21
    0x18, 0x09,              // NOX   DEY
    0x26, 0xF5,              //       BNE BIT
    0x08,                    //       INX
    0x26, 0xEC,              //       BNE NEXTB
    0x20, 0xE4,              //       BRA START
};

void reportSpeed(benchmark::State& state, uint64_t cycles) {
    state.counters["emulated_MHz"] = benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}

void BM_CpuBoundCrc(benchmark::State& state) {
    hc11::Board board;
    hc11::powerUp(board, hc11::ResetMode::SpecialTest);
    // The chip selects as the monitor sets them: CSPROG 32 KB at $8000, no stretch.
    hc11::writeSlow(board, 0x105C, 0x00, board.cpu.cycles);
    hc11::writeSlow(board, 0x105D, 0x05, board.cpu.cycles);
    // The chip selects as the monitor sets them: CSPROG 32 KB at $8000, no stretch.
    hc11::writeSlow(board, 0x105C, 0x00, board.cpu.cycles);
    hc11::writeSlow(board, 0x105D, 0x05, board.cpu.cycles);
    for (std::size_t i = 0; i < board.external.size(); ++i) board.external[i] = static_cast<uint8_t>(i * 31 + 7);
    for (std::size_t i = 0; i < sizeof crcProgram; ++i) hc11::pokeByte(board, static_cast<uint16_t>(0x0100 + i), crcProgram[i]);
    board.cpu.pc = 0x0100;
    const uint64_t slice = 20'000'000;  // 10 s of the real chip
    uint64_t cycles = 0;
    for (auto _ : state) {
        uint64_t startCycles = board.cpu.cycles;
        hc11::runUntil(board, board.cpu.cycles + slice);
        cycles += board.cpu.cycles - startCycles;
    }
    benchmark::DoNotOptimize(board.cpu.a);
    reportSpeed(state, cycles);
}
BENCHMARK(BM_CpuBoundCrc)->Unit(benchmark::kMillisecond);

// The resident monitor waiting for a command: a loop on SCSR, so every pass
// goes through the register block and the lazy peripherals.
void BM_MonitorIdleLoop(benchmark::State& state) {
    std::ifstream file(TAVO_BUILD_DIR "/URLADER.TCD", std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (all.size() < 128 + 256) {
        state.SkipWithError("URLADER.TCD missing");
        return;
    }
    VirtualBoardOptions options;
    options.paced = false;
    VirtualBoard* board = createVirtualBoard(options);
    hc11::Board& chip = virtualBoardChip(*board);
    for (int i = 0; i < 256; ++i) hc11::pokeByte(chip, static_cast<uint16_t>(i), all[static_cast<std::size_t>(128 + i)]);
    chip.cpu.pc = 0x0000;
    runVirtualBoardMs(*board, 500);  // past the start delay, into the command loop
    uint64_t cycles = 0;
    for (auto _ : state) {
        uint64_t startCycles = chip.cpu.cycles;
        runVirtualBoardMs(*board, 1000);
        cycles += chip.cpu.cycles - startCycles;
    }
    reportSpeed(state, cycles);
    destroyVirtualBoard(board);
}
BENCHMARK(BM_MonitorIdleLoop)->Unit(benchmark::kMillisecond);

}  // namespace
