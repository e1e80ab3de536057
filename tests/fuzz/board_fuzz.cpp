// The emulator on random program bytes: the first byte chooses the reset mode
// and whether the chip is set up as the monitor leaves it for a program; the
// rest goes into the internal RAM at $0000 and the external RAM at $8000, where
// the program starts. Whatever the program does to the registers, a run to a
// cycle limit ends there, within one instruction or interrupt entry.
#include <memory>

#include "board/hc11.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint64_t runCycles = 50000;
// The longest step: an interrupt entry (12 cycles) followed by a division (41),
// or a WAI slice (65).
constexpr uint64_t longestStep = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    ++data;
    --size;
    auto board = std::make_unique<hc11::Board>();
    static constexpr hc11::ResetMode modes[] = {hc11::ResetMode::Bootstrap, hc11::ResetMode::SingleChip,
                                                hc11::ResetMode::Expanded, hc11::ResetMode::SpecialTest};
    hc11::powerUp(*board, modes[setup & 3]);
    if (setup & 4) {
        // As tavo-board --run prepares it: boot ROM vectors, SCI at 9615 baud, timer at E/1.
        hc11::writeSlow(*board, 0x103C, 0xE5, board->cpu.cycles);
        hc11::writeSlow(*board, 0x102B, 0x30, board->cpu.cycles);
        hc11::writeSlow(*board, 0x102D, 0x0C, board->cpu.cycles);
    }
    hc11::setPcBaud(*board, 9600);
    for (std::size_t i = 0; i < size && i < 0x400; ++i) hc11::pokeByte(*board, static_cast<uint16_t>(i), data[i]);
    for (std::size_t i = 0; i < size && i < 0x8000; ++i)
        hc11::pokeByte(*board, static_cast<uint16_t>(0x8000 + i), data[i]);
    if (setup & 8) {
        board->cpu.pc = 0x8000;
        board->cpu.sp = 0x03FF;
        board->cpu.ccr = 0xD0;
    }
    const uint64_t limit = board->cpu.cycles + runCycles;
    hc11::runUntil(*board, limit);
    FUZZ_CHECK(board->cpu.cycles >= limit);
    FUZZ_CHECK(board->cpu.cycles < limit + longestStep);
    return 0;
}
