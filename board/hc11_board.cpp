// The MC68HC11F1 of the virtual board as the sum of its units: the memory
// map, the register block (the system registers here, the rest handed to the
// SCI, the timer, EEPROM/CONFIG and the chip selects), the peripherals'
// events, and reset.
#include <algorithm>

#include "board/boot_rom.h"
#include "board/hc11_peripherals.h"

namespace hc11 {

// --- memory map --------------------------------------------------------------------

namespace {

// The sum is computed as at least an int, so it can't wrap in 16 bits even when the block sits at
// $F000.
bool inRegisters(const Board& board, uint16_t address) {
    return address >= board.registerBase && address < board.registerBase + registerBlockSize;
}
bool inRam(const Board& board, uint16_t address) {
    return address >= board.ramBase && address < board.ramBase + 1024;
}
// With CONFIG's high nibble at 15 the base is $FE00 and the end is $10000. The int arithmetic
// keeps that end above every address, so $FFFF still counts as EEPROM.
bool inEeprom(const Board& board, uint16_t address) {
    return board.eepromOn && address >= board.eepromBase && address < board.eepromBase + 512;
}
bool inBootRom(const Board& board, uint16_t address) {
    return board.bootRomOn && address >= 0xBF00 && address <= 0xBFFF;  // 256 bytes; above it the external bus
}
// The program chip select: only on the expanded bus (MDA), only where no
// internal resource answers (the callers ask those first).
bool inExternal(const Board& board, uint16_t address) {
    return board.externalOn && address >= board.chipSelects.csprogBase;
}
// The mask folds the 64 KB address space onto 32 KB of cells: $0123 and $8123 are the same byte.
inline uint8_t& externalCell(Board& board, uint16_t address) { return board.external[address & 0x7FFF]; }
inline uint8_t externalCell(const Board& board, uint16_t address) { return board.external[address & 0x7FFF]; }

}  // namespace

// Derives the bases, the enables and the page tables from INIT, CONFIG, HPRIO, PPROG and the
// chip-select registers. The results are cached, so a change to one of those sources takes effect
// only once this has run again. A null page pointer means the access needs the decoding in
// readSlow or writeSlow.
void rebuildMemoryMap(Board& board) {
    // INIT's high nibble places the RAM and its low nibble the registers, in 4 KB steps: the reset
    // value 0x01 gives RAM at $0000 and registers at $1000.
    board.ramBase = static_cast<uint16_t>((board.init >> 4) << 12);
    board.registerBase = static_cast<uint16_t>((board.init & 0x0F) << 12);
    board.eepromOn = board.config & 0x01;
    board.eepromBase = static_cast<uint16_t>(((board.config >> 4) << 12) | 0x0E00);
    board.bootRomOn = (board.hprio & 0xC0) == 0xC0;  // RBOOT, only in a special mode
    // Must come before the loop, because inExternal tests the externalOn and csprogBase that this
    // call sets.
    mapChipSelects(board);
    bool eepromReadable = !(board.eeprom.pprog & pprogEelat);
    for (int page = 0; page < 256; ++page) {
        uint16_t first = static_cast<uint16_t>(page << 8);
        uint16_t lastAddress = static_cast<uint16_t>(first + 0xFF);
        // Both pointers are cleared first, so a page that no branch below fills stays on the
        // decoded path instead of keeping its old mapping.
        board.readPage[page] = nullptr;
        board.writePage[page] = nullptr;
        board.pageStretch[page] = 0;
        // A page that the register block touches is decoded byte by byte.
        if (board.registerBase <= lastAddress && board.registerBase + registerBlockSize > first) continue;
        // The branches follow the same priority as readSlow. If the two orders differed, an
        // overlapped address would give different bytes on the direct and the decoded path.
        if (inRam(board, first) && inRam(board, lastAddress)) {
            board.readPage[page] = board.writePage[page] = &board.ram[first - board.ramBase];
        } else if (inRam(board, first) || inRam(board, lastAddress)) {
            continue;
        } else if (inEeprom(board, first)) {
            // writePage stays null so that stores reach latchEepromWrite. While EELAT is set the
            // read pointer is null too, and readSlow answers 0xFF.
            if (eepromReadable) board.readPage[page] = &board.eeprom.cells[first - board.eepromBase];
        } else if (board.bootRomOn && first >= 0xBF00 && lastAddress <= 0xBFFF) {
            // Only page $BF can get here, hence index 0. Its writePage stays null, and writeSlow
            // drops the store.
            board.readPage[page] = &board.bootRom[0];
        } else if (inExternal(board, first)) {
            board.pageStretch[page] = board.chipSelects.csprogStretch;
            // A stretched page goes the decoded way, which counts the stretch.
            if (board.chipSelects.csprogStretch == 0)
                board.readPage[page] = board.writePage[page] = &externalCell(board, first);
        }
    }
}

// --- registers ---------------------------------------------------------------------------------------

bool protectionOpen(Board& board, uint8_t which, uint64_t cycle) {
    // Special modes return before the write is recorded, so they don't use up the single write a
    // normal mode allows. Otherwise even a late write marks the register as written. With a reset
    // at cycle 1000, a first write at 1063 is accepted and one at 1064 is refused.
    if (specialMode(board)) return true;
    bool first = !(board.timeProtectedWrites & which);
    board.timeProtectedWrites |= which;
    return first && cycle < board.resetCycle + 64;
}

namespace {

uint8_t readRegister(Board& board, uint8_t offset, uint64_t cycle) {
    advanceTo(board, cycle);
    switch (offset) {
    case regPorta: case regDdra: case regCforc: case regOc1m: case regOc1d: case regTcnt: case regTcnt + 1:
    case regToc1: case regToc1 + 1: case regToc1 + 2: case regToc1 + 3: case regToc1 + 4: case regToc1 + 5:
    case regToc1 + 6: case regToc1 + 7: case regToc1 + 8: case regToc1 + 9: case regTctl1: case regTctl2:
    case regTmsk1: case regTflg1: case regTmsk2: case regTflg2: case regPactl: case regCoprst:
        return readTimerRegister(board, offset, cycle);
    case regBaud: case regSccr1: case regSccr2: case regScsr:
        return readSciRegister(board, offset);
    case regScdr: {
        // Reading SCDR ends the receive flags' clearing sequence; no other read
        // changes a request, and no read moves an event.
        uint8_t value = readSciRegister(board, offset);
        refreshInterruptLines(board);
        return value;
    }
    case regBprot: case regPprog: case regConfig: return readEepromRegister(board, offset);
    case regCsstrh: case regCsctl: case regCsgadr: case regCsgsiz: return readChipSelectRegister(board, offset);
    case regOpt2: return board.opt2;
    case regOption: return board.option;
    case regHprio: return board.hprio;
    case regInit: return board.init;
    case regTest1: return board.test1;
    case regPortd:
        // PD0 is the SCI's RxD: the pin reads the line's level.
        return static_cast<uint8_t>((board.plainRegisters[regPortd] & 0xFE) |
                                    lineLevel(board.sci.rxWire, static_cast<int64_t>(cycle) * subCycles));
    default: return board.plainRegisters[offset];
    }
}

// The system registers: OPT2, OPTION, HPRIO, INIT, TEST1, and the ports and
// registers with no behaviour here.
Moved writeSystemRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    // The plain registers return lineToo() from the default case, while the other cases end at the
    // empty Moved. writeRegister hands either result to afterWrite.
    switch (offset) {
    case regOpt2: board.opt2 = value; break;
    // Once protection is closed, bits 7, 6 and 3 still follow the write and the others hold. An
    // old value of 0x10 and a late write of 0xC3 give 0xC0 | 0x10 = 0xD0.
    case regOption: {
        uint8_t old = board.option;
        board.option = protectionOpen(board, protectedOption, cycle)
                           ? value
                           : static_cast<uint8_t>((value & 0xC8) | (board.option & 0x37));
        // Only a 0 to 1 change sets the start time; writing CSEL again while it is set must not
        // restart the clock's age.
        if ((board.option & 0x40) && !(old & 0x40)) board.eeprom.rcClockSince = cycle;  // CSEL: the RC clock starts
        break;
    }
    case regHprio: {
        if (!(board.cpu.ccr & ccrI)) break;  // HPRIO is written only with I-interrupts masked
        uint8_t old = board.hprio;
        // The priority bits always follow the write; the upper four are held unless the old SMOD
        // allows them to change.
        uint8_t next = static_cast<uint8_t>((old & 0xF0) | (value & 0x0F));
        // The test uses the old SMOD, so the write that leaves the special modes can still set
        // MDA. From 0xC5, writing 0x25 passes through 0xE5 and 0x65 and ends at 0x25, the expanded
        // mode. Clearing SMOD clears RBOOT as well, whatever the written bit 7 says.
        if (old & 0x40) {
            next = static_cast<uint8_t>((next & ~0x30) | (value & 0x30));  // MDA, IRV while SMOD = 1
            next = static_cast<uint8_t>((next & ~0x80) | (value & 0x80));  // RBOOT in special modes
            if (!(value & 0x40)) next &= static_cast<uint8_t>(~0xC0);       // SMOD 1 -> 0, never back
        }
        board.hprio = next;
        // MDA gates the external bus and RBOOT the boot ROM, so the page tables have to follow.
        rebuildMemoryMap(board);
        break;
    }
    case regInit:
        // Cells are indexed relative to their base, so moving the RAM carries its contents along
        // to the new address.
        if (protectionOpen(board, protectedInit, cycle)) {
            board.init = value;
            rebuildMemoryMap(board);
        }
        break;
    case regTest1: if (specialMode(board)) board.test1 = value; break;
    default: board.plainRegisters[offset] = value; return lineToo();
    }
    return {};
}

void writeRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    // Comes before the store so that whatever was due up to this cycle is handled with the old
    // register values.
    advanceTo(board, cycle);
    switch (offset) {
    case regPorta: case regDdra: case regCforc: case regOc1m: case regOc1d: case regTcnt: case regTcnt + 1:
    case regToc1: case regToc1 + 1: case regToc1 + 2: case regToc1 + 3: case regToc1 + 4: case regToc1 + 5:
    case regToc1 + 6: case regToc1 + 7: case regToc1 + 8: case regToc1 + 9: case regTctl1: case regTctl2:
    case regTmsk1: case regTflg1: case regTmsk2: case regTflg2: case regPactl: case regCoprst:
        writeTimerRegister(board, offset, value, cycle);
        break;
    case regBaud: case regSccr1: case regSccr2: case regScsr: case regScdr:
        writeSciRegister(board, offset, value, cycle);
        break;
    case regBprot: case regPprog: case regConfig: writeEepromRegister(board, offset, value, cycle); break;
    case regCsstrh: case regCsctl: case regCsgadr: case regCsgsiz:
        writeChipSelectRegister(board, offset, value);
        // Called after the store, so the hook finds the new register value in the board.
        if (board.pinHook) board.pinHook(board, cycle);
        break;
    default:
        afterWrite(board, writeSystemRegister(board, offset, value, cycle));
        if (board.pinHook) board.pinHook(board, cycle);
        break;
    }
    // The timer's, the SCI's and EEPROM's writes tell the pins' hook
    // themselves, so that the dispatch above ends in a jump to them.
}

}  // namespace

// The order of the tests is the priority between overlapping resources: registers, RAM, EEPROM,
// boot ROM, external bus. With INIT at 0x11, for example, the registers hide the start of the RAM
// at $1000. Register accesses add the stretch collected so far, because earlier accesses of the
// same instruction have pushed this one later.
uint8_t readSlow(Board& board, uint16_t address, uint64_t cycle) {
    if (inRegisters(board, address))
        return readRegister(board, static_cast<uint8_t>(address - board.registerBase), cycle + board.stretchCycles);
    if (inRam(board, address)) return board.ram[address - board.ramBase];
    if (inEeprom(board, address)) return (board.eeprom.pprog & pprogEelat) ? 0xFF : board.eeprom.cells[address - board.eepromBase];
    if (inBootRom(board, address)) return board.bootRom[address - 0xBF00];
    if (inExternal(board, address)) {
        // Only collected here; the run loop adds the sum to cpu.cycles at its next boundary and
        // clears it.
        board.stretchCycles += board.chipSelects.csprogStretch;
        return externalCell(board, address);
    }
    return 0xFF;  // nothing answers: the bus floats high
}

// Uses the same priority as readSlow. A store that no resource claims has no effect.
void writeSlow(Board& board, uint16_t address, uint8_t value, uint64_t cycle) {
    if (inRegisters(board, address)) {
        writeRegister(board, static_cast<uint8_t>(address - board.registerBase), value, cycle + board.stretchCycles);
        return;
    }
    if (inRam(board, address)) {
        board.ram[address - board.ramBase] = value;
        return;
    }
    if (inEeprom(board, address)) {
        // The cell itself is not written here; the store is only passed to the EEPROM logic with
        // its address.
        latchEepromWrite(board, address, value);
        return;
    }
    // Returning here keeps a store to the boot ROM from falling through to an external RAM cell
    // mapped at the same address.
    if (inBootRom(board, address)) return;
    if (inExternal(board, address)) {
        board.stretchCycles += board.chipSelects.csprogStretch;
        externalCell(board, address) = value;
    }
}

// Looks at memory without disturbing the machine: it doesn't advance the peripherals, adds no
// stretch, and reading SCDR this way leaves the receive flags alone. EEPROM cells show their
// contents even while EELAT is set, unlike in readSlow.
uint8_t peekByte(const Board& board, uint16_t address) {
    if (inRegisters(board, address)) {
        uint8_t offset = static_cast<uint8_t>(address - board.registerBase);
        switch (offset) {
        case regScsr: return board.sci.scsr;
        case regScdr: return board.sci.rdr;
        case regConfig: return static_cast<uint8_t>(board.config | 0x0A);
        case regHprio: return board.hprio;
        case regInit: return board.init;
        case regPprog: return board.eeprom.pprog;
        case regBprot: return board.eeprom.bprot;
        case regBaud: return board.sci.baud;
        case regTctl1: return board.timer.tctl1;
        case regTflg1: return board.timer.tflg1;
        case regTmsk1: return board.timer.tmsk1;
        case regTflg2: return board.timer.tflg2;
        case regTmsk2: return board.timer.tmsk2;
        case regOption: return board.option;
        case regSccr2: return board.sci.sccr2;
        case regDdra: return board.timer.ddra;
        case regCsstrh: return board.chipSelects.csstrh;
        case regCsctl: return board.chipSelects.csctl;
        case regCsgadr: return board.chipSelects.csgadr;
        case regCsgsiz: return board.chipSelects.csgsiz;
        default: return board.plainRegisters[offset];
        }
    }
    if (inRam(board, address)) return board.ram[address - board.ramBase];
    if (inEeprom(board, address)) return board.eeprom.cells[address - board.eepromBase];
    if (inBootRom(board, address)) return board.bootRom[address - 0xBF00];
    if (inExternal(board, address)) return externalCell(board, address);
    return 0xFF;
}

// Writes memory from outside the running program. EEPROM cells change at once, with no latch or
// programming sequence, and are flagged as changed; registers and boot ROM are left as they are.
void pokeByte(Board& board, uint16_t address, uint8_t value) {
    if (inRegisters(board, address)) return;
    if (inRam(board, address)) {
        board.ram[address - board.ramBase] = value;
    } else if (inEeprom(board, address)) {
        board.eeprom.cells[address - board.eepromBase] = value;
        board.eeprom.nonVolatileChanged = true;
    } else if (!inBootRom(board, address) && inExternal(board, address)) {
        externalCell(board, address) = value;
    }
}

// --- reset -------------------------------------------------------------------------------------------------

namespace {

// Shared by the pin reset and the COP reset, which differ in the vector's low byte. RAM, external
// memory and EEPROM cells keep their contents. Later steps read what earlier ones set, so the
// order matters.
void resetThrough(Board& board, ResetMode mode, uint8_t vector) {
    Cpu& cpu = board.cpu;
    // The cycle counter runs on through a reset; the timer, the SCI and the protection window are
    // restarted relative to this moment.
    uint64_t now = cpu.cycles;
    cpu.a = cpu.b = 0;
    cpu.x = cpu.y = cpu.sp = 0;
    cpu.ccr = ccrS | ccrX | ccrI;
    cpu.waiting = cpu.stopped = cpu.testing = cpu.inhibitOnce = cpu.inhibitXirqOnce = false;
    board.pinMode = mode;
    // HPRIO has to be set first: TEST1, the chip selects, the memory map and the vector base below
    // all depend on its mode bits.
    switch (mode) {
    case ResetMode::Bootstrap: board.hprio = 0xC5; break;
    case ResetMode::SpecialTest: board.hprio = 0x65; break;
    case ResetMode::SingleChip: board.hprio = 0x05; break;
    case ResetMode::Expanded: board.hprio = 0x25; break;
    }
    board.init = 0x01;
    // The working CONFIG is reloaded from the non-volatile cell, and the memory map built below
    // uses it.
    board.config = board.eeprom.configCell;
    board.option = 0x00;
    resetEeprom(board);
    board.test1 = (board.hprio & 0x40) ? 0x08 : 0x00;  // DISR: no COP resets in the special modes
    board.opt2 = 0;
    resetChipSelects(board);
    board.stretchCycles = 0;
    board.plainRegisters.fill(0);
    resetTimer(board, now);
    // Together with the cleared write marks, this opens a new 64-cycle window for the protected
    // registers.
    board.resetCycle = now;
    board.timeProtectedWrites = 0;
    resetSci(board, now);
    board.trapHit = false;
    board.testHit = false;
    board.copResetPending = false;
    std::copy(bootRomImage.begin(), bootRomImage.end(), board.bootRom.begin());
    // Needs all the registers above in their reset state, and must precede the vector fetch, which
    // decodes through the new map.
    rebuildMemoryMap(board);
    // In the special modes the vectors are at $BFxx: bootstrap fetches $BFFE from the boot ROM,
    // while special test has RBOOT off and doesn't. The normal modes use $FFxx, so a COP reset
    // there reads $FFFA and $FFFB.
    uint16_t base = (board.hprio & 0x40) ? 0xBF00 : 0xFF00;
    // A nonzero value tells the run loop that a vector was just taken, which is what stopAtVector
    // checks.
    board.lastVectorTaken = vector;
    cpu.pc = static_cast<uint16_t>(readSlow(board, static_cast<uint16_t>(base | vector), now) << 8 |
                                   readSlow(board, static_cast<uint16_t>(base | (vector + 1)), now));
    board.stretchCycles = 0;  // the vector fetch belongs to the reset sequence, which is not timed here
    updateRequests(board);
    // Last, so that the hook sees the board completely reset.
    if (board.pinHook) board.pinHook(board, now);
}

}  // namespace

void resetBoard(Board& board, ResetMode mode) { resetThrough(board, mode, 0xFE); }

// Uses the mode of the last reset, not the current HPRIO, so a mode change made by software is
// undone.
void copReset(Board& board) { resetThrough(board, board.pinMode, 0xFA); }

// Unlike a reset, this also initialises the memories and replaces the whole CPU record, including
// its cycle count. It must finish with the reset, which loads CONFIG and fetches the vector from
// the memories just filled.
void powerUp(Board& board, ResetMode mode, uint8_t fill) {
    board.ram.fill(0);
    board.external.fill(fill);
    board.eeprom.cells.fill(0xFF);
    // An erased CONFIG of 0xFF enables the EEPROM with its base at $FE00.
    board.eeprom.configCell = 0xFF;
    std::copy(bootRomImage.begin(), bootRomImage.end(), board.bootRom.begin());
    board.cpu = Cpu{};
    // Zero means no rate has been chosen yet; one set earlier survives the power-up.
    if (board.sci.pcBitTime == 0) setPcBaud(board, 1200);
    resetBoard(board, mode);
}

}  // namespace hc11
