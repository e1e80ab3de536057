// The EEPROM array and the CONFIG cell: PPROG's latch-then-pump sequence,
// byte, row and bulk erase, BPROT's block protection and PTCON, and the
// pulse length the charge pump needs at the crystal in use.
#include <algorithm>

#include "board/hc11_peripherals.h"

namespace hc11 {

namespace {

bool eepromProtected(const Board& board, uint16_t offset) {
    int block = offset < 0x20 ? 0 : offset < 0x60 ? 1 : offset < 0xE0 ? 2 : 3;
    return board.eeprom.bprot & (1 << block);
}

// The pulse has ended after enough time: the latched operation takes place.
void applyEepromOperation(Board& board, uint8_t pprog) {
    bool isConfig = board.eeprom.latchAddress == board.registerBase + regConfig;
    bool configFree = !(board.eeprom.bprot & 0x10);
    if (pprog & pprogErase) {
        if (isConfig) {
            if (configFree) board.eeprom.configCell = 0xFF;
            if (!(pprog & (pprogByte | pprogRow)))
                for (uint16_t i = 0; i < 512; ++i)
                    if (!eepromProtected(board, i)) board.eeprom.cells[i] = 0xFF;
        } else {
            uint16_t offset = static_cast<uint16_t>(board.eeprom.latchAddress - board.eepromBase);
            if (pprog & pprogByte) {
                if (!eepromProtected(board, offset)) board.eeprom.cells[offset] = 0xFF;
            } else if (pprog & pprogRow) {
                uint16_t row = offset & 0x1F0;
                for (uint16_t i = row; i < row + 16; ++i)
                    if (!eepromProtected(board, i)) board.eeprom.cells[i] = 0xFF;
            } else {
                for (uint16_t i = 0; i < 512; ++i)
                    if (!eepromProtected(board, i)) board.eeprom.cells[i] = 0xFF;
            }
        }
    } else if (isConfig) {
        if (configFree) board.eeprom.configCell &= board.eeprom.latchData;
    } else {
        uint16_t offset = static_cast<uint16_t>(board.eeprom.latchAddress - board.eepromBase);
        if (!eepromProtected(board, offset)) board.eeprom.cells[offset] &= board.eeprom.latchData;
    }
    board.eeprom.nonVolatileChanged = true;
}

// How long a pulse must last for the charge pump to program or erase: 10 ms
// at E = 2 MHz and above; from 1 to 2 MHz the data ask for up to 20 ms, so
// 20 ms there. Below 1 MHz the pump has no clock but the internal RC clock
// (OPTION CSEL), which needs 10 ms to start and then takes 10 ms at any E;
// a pulse with no clock for the pump programs nothing.
uint64_t pulseCycles(const Board& board, uint32_t milliseconds) { return uint64_t{eClock(board)} * milliseconds / 1000; }

bool pulseLongEnough(const Board& board, uint64_t end) {
    uint64_t start = board.eeprom.pulseStart;
    uint64_t needed = pulseCycles(board, 10);
    if (board.option & 0x40) {
        start = std::max(start, board.eeprom.rcClockSince + pulseCycles(board, 10));
    } else if (eClock(board) < 1000000) {
        return false;
    } else if (eClock(board) < 2000000) {
        needed = pulseCycles(board, 20);
    }
    return end > start && end - start >= needed;
}

void writePprog(Board& board, uint8_t value, uint64_t cycle) {
    uint8_t old = board.eeprom.pprog;
    // EELAT and EPGM in one write is refused: the pump is not switched on.
    if ((value & pprogEpgm) && !(old & pprogEelat)) value &= static_cast<uint8_t>(~pprogEpgm);
    if ((value & pprogEpgm) && !(old & pprogEpgm)) board.eeprom.pulseStart = cycle;
    if ((old & pprogEpgm) && !(value & pprogEpgm)) {
        if (board.eeprom.latchValid && pulseLongEnough(board, cycle)) applyEepromOperation(board, old);
    }
    if (!(value & pprogEelat)) board.eeprom.latchValid = false;
    board.eeprom.pprog = value;
    if ((old ^ value) & pprogEelat) rebuildMemoryMap(board);
}

}  // namespace

void latchEepromWrite(Board& board, uint16_t address, uint8_t value) {
    // While the pump runs the latch is fixed.
    if (!(board.eeprom.pprog & pprogEelat) || (board.eeprom.pprog & pprogEpgm)) return;
    board.eeprom.latchValid = true;
    board.eeprom.latchAddress = address;
    board.eeprom.latchData = value;
}

uint8_t readEepromRegister(const Board& board, uint8_t offset) {
    switch (offset) {
    case regBprot: return board.eeprom.bprot;
    case regPprog: return board.eeprom.pprog;
    case regConfig: return static_cast<uint8_t>(board.config | 0x0A);  // bits 3 and 1 read 1
    default: return 0;
    }
}

namespace {

Moved writeEepromBits(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    EepromAndConfig& eeprom = board.eeprom;
    switch (offset) {
    case regBprot:
        // Bits may always be set; cleared only while the protection is open.
        eeprom.bprot = protectionOpen(board, protectedBprot, cycle) ? (value & 0x1F)
                                                                    : static_cast<uint8_t>(eeprom.bprot | (value & 0x1F));
        break;
    case regPprog: writePprog(board, value, cycle); break;
    case regConfig: latchEepromWrite(board, static_cast<uint16_t>(board.registerBase + regConfig), value); break;
    default: break;
    }
    return {};
}

}  // namespace

void writeEepromRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    afterWrite(board, writeEepromBits(board, offset, value, cycle));
    if (board.pinHook) board.pinHook(board, cycle);
}

void resetEeprom(Board& board) {
    board.eeprom.bprot = 0x1F;
    board.eeprom.pprog = 0;
    board.eeprom.latchValid = false;
}

}  // namespace hc11
