// The F1's chip selects. Only the program chip select CSPROG has something
// wired on this board, the 32 KB external RAM; the general-purpose and I/O
// chip selects are kept as registers and select nothing.
#include "board/hc11_peripherals.h"

namespace hc11 {

void mapChipSelects(Board& board) {
    ChipSelects& cs = board.chipSelects;
    // CSCTL: PCSEN (bit 2) enables CSPROG; PCSZA:PCSZB (bits 1-0) give its
    // size, 64, 32, 16 or 8 KB ending at $FFFF. CSSTRH's PSTHA:PSTHB (bits
    // 1-0) stretch each of its accesses by 0-3 E cycles. The general-purpose
    // and I/O chip selects have nothing wired on this board.
    board.externalOn = (board.hprio & 0x20) && (cs.csctl & 0x04);
    static constexpr uint16_t csprogBases[] = {0x0000, 0x8000, 0xC000, 0xE000};
    cs.csprogBase = csprogBases[cs.csctl & 0x03];
    cs.csprogStretch = cs.csstrh & 0x03;
}

uint8_t readChipSelectRegister(const Board& board, uint8_t offset) {
    const ChipSelects& cs = board.chipSelects;
    switch (offset) {
    case regCsstrh: return cs.csstrh;
    case regCsctl: return cs.csctl;
    case regCsgadr: return cs.csgadr;
    case regCsgsiz: return cs.csgsiz;
    default: return 0;
    }
}

namespace {

Moved writeChipSelectBits(Board& board, uint8_t offset, uint8_t value) {
    ChipSelects& cs = board.chipSelects;
    switch (offset) {
    case regCsstrh: cs.csstrh = value; rebuildMemoryMap(board); break;
    case regCsctl: cs.csctl = value; rebuildMemoryMap(board); break;
    case regCsgadr: cs.csgadr = value; break;
    case regCsgsiz: cs.csgsiz = value; break;
    default: break;
    }
    return {};
}

}  // namespace

void writeChipSelectRegister(Board& board, uint8_t offset, uint8_t value) { afterWrite(board, writeChipSelectBits(board, offset, value)); }

void resetChipSelects(Board& board) {
    ChipSelects& cs = board.chipSelects;
    // The chip selects out of reset (MC68HC11F1 Technical Data, chip-select
    // registers): CSPROG enabled for 64 KB where the mode has the expanded bus
    // (MDA), off otherwise; its accesses stretched by three E cycles, so that
    // a slow EPROM holding the reset vector is read correctly; the general-
    // purpose chip select off (size code 7), the I/O chip selects off.
    cs.csctl = (board.hprio & 0x20) ? 0x04 : 0x00;
    cs.csstrh = 0x03;
    cs.csgadr = 0x00;
    cs.csgsiz = 0x07;
}

}  // namespace hc11
