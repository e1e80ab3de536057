// The MC68HC11F1's memory map, register block and peripherals on the virtual
// board: SCI with its bit-level line, timer, COP, EEPROM/CONFIG programming.
#include <algorithm>
#include <bit>
#include <limits>

#include "board/boot_rom.h"
#include "board/hc11.h"

namespace hc11 {

// --- the serial line -----------------------------------------------------------

namespace {

// Level of bit slot k of a frame: 0 = start bit, 1..dataBits = data, then stop.
inline int frameBitLevel(const LineFrame& frame, int64_t slot) {
    if (slot == 0) return 0;
    if (slot <= frame.dataBits) return (frame.data >> (slot - 1)) & 1;
    return frame.isBreak ? 0 : 1;
}

}  // namespace

int lineLevel(const Wire& wire, int64_t time) {
    for (const LineFrame& frame : wire.frames) {
        if (time < frame.start) return 1;
        if (time < frame.end()) return frameBitLevel(frame, (time - frame.start) / frame.bitTime);
    }
    return 1;
}

int64_t nextFallingEdge(const Wire& wire, int64_t after) {
    const LineFrame* before = nullptr;
    for (const LineFrame& frame : wire.frames) {
        const LineFrame* previous = before;
        before = &frame;
        if (frame.end() <= after) continue;
        // Idle or a stop bit before a start bit; a break that runs on into the
        // next character keeps the line low, which is no edge.
        bool lowBefore = previous && previous->isBreak && previous->end() == frame.start;
        if (frame.start > after && !lowBefore) return frame.start;
        for (int slot = 1; slot <= frame.dataBits; ++slot) {
            int64_t time = frame.start + slot * frame.bitTime;
            if (time > after && frameBitLevel(frame, slot - 1) == 1 && frameBitLevel(frame, slot) == 0) return time;
        }
    }
    return -1;
}

void trimWire(Wire& wire, int64_t time) {
    while (!wire.frames.empty() && wire.frames.front().end() < time) wire.frames.pop_front();
}

ReceivedCharacter sampleFrame(const Wire& wire, int64_t frameStart, int64_t bitTime, int dataBits) {
    ReceivedCharacter character;
    for (int i = 0; i < dataBits; ++i)
        if (lineLevel(wire, frameStart + (2 * i + 3) * bitTime / 2)) character.data |= static_cast<uint16_t>(1u << i);
    character.framingError = lineLevel(wire, frameStart + (2 * dataBits + 3) * bitTime / 2) == 0;
    character.noise = lineLevel(wire, frameStart + bitTime / 2) != 0;  // no start bit after all
    return character;
}

int64_t boardBitTime(const Board& board) {
    static constexpr int prescales[] = {1, 3, 4, 13};
    int64_t cycles = 16 * prescales[(board.baud >> 4) & 3] * (int64_t{1} << (board.baud & 7));
    return cycles * subCycles;
}

void setPcBaud(Board& board, uint32_t baud) {
    if (baud == 0) baud = 1;
    board.pcBitTime = (int64_t{eClock(board)} * subCycles + baud / 2) / baud;
}

int64_t pcTransmit(Board& board, uint8_t byte, int64_t time) {
    LineFrame frame;
    frame.start = std::max(time, board.pcSendFree);
    frame.bitTime = board.pcBitTime;
    frame.data = byte;
    board.rxWire.frames.push_back(frame);
    board.pcSendFree = frame.end();
    updateRequests(board);
    if (board.pinHook) board.pinHook(board, board.cpu.cycles);
    return frame.end();
}

// --- memory map --------------------------------------------------------------------

namespace {

bool specialMode(const Board& board) { return board.hprio & 0x40; }

bool inRegisters(const Board& board, uint16_t address) {
    return address >= board.registerBase && address < board.registerBase + registerBlockSize;
}
bool inRam(const Board& board, uint16_t address) {
    return address >= board.ramBase && address < board.ramBase + 1024;
}
bool inEeprom(const Board& board, uint16_t address) {
    return board.eepromOn && address >= board.eepromBase && address < board.eepromBase + 512;
}
bool inBootRom(const Board& board, uint16_t address) {
    return board.bootRomOn && address >= 0xBF00 && address <= 0xBFFF;  // 256 bytes; above it the external bus
}
// The program chip select: only on the expanded bus (MDA), only where no
// internal resource answers (the callers ask those first).
bool inExternal(const Board& board, uint16_t address) {
    return board.externalOn && address >= board.csprogBase;
}
inline uint8_t& externalCell(Board& board, uint16_t address) { return board.external[address & 0x7FFF]; }
inline uint8_t externalCell(const Board& board, uint16_t address) { return board.external[address & 0x7FFF]; }

}  // namespace

void rebuildMemoryMap(Board& board) {
    board.ramBase = static_cast<uint16_t>((board.init >> 4) << 12);
    board.registerBase = static_cast<uint16_t>((board.init & 0x0F) << 12);
    board.eepromOn = board.config & 0x01;
    board.eepromBase = static_cast<uint16_t>(((board.config >> 4) << 12) | 0x0E00);
    board.bootRomOn = (board.hprio & 0xC0) == 0xC0;  // RBOOT, only in a special mode
    // CSCTL: PCSEN (bit 2) enables CSPROG; PCSZA:PCSZB (bits 1-0) give its
    // size, 64, 32, 16 or 8 KB ending at $FFFF. CSSTRH's PSTHA:PSTHB (bits
    // 1-0) stretch each of its accesses by 0-3 E cycles. The general-purpose
    // and I/O chip selects have nothing wired on this board.
    board.externalOn = (board.hprio & 0x20) && (board.csctl & 0x04);
    static constexpr uint16_t csprogBases[] = {0x0000, 0x8000, 0xC000, 0xE000};
    board.csprogBase = csprogBases[board.csctl & 0x03];
    board.csprogStretch = board.csstrh & 0x03;
    bool eepromReadable = !(board.pprog & pprogEelat);
    for (int page = 0; page < 256; ++page) {
        uint16_t first = static_cast<uint16_t>(page << 8);
        uint16_t lastAddress = static_cast<uint16_t>(first + 0xFF);
        board.readPage[page] = nullptr;
        board.writePage[page] = nullptr;
        board.pageStretch[page] = 0;
        // A page that the register block touches is decoded byte by byte.
        if (board.registerBase <= lastAddress && board.registerBase + registerBlockSize > first) continue;
        if (inRam(board, first) && inRam(board, lastAddress)) {
            board.readPage[page] = board.writePage[page] = &board.ram[first - board.ramBase];
        } else if (inRam(board, first) || inRam(board, lastAddress)) {
            continue;
        } else if (inEeprom(board, first)) {
            if (eepromReadable) board.readPage[page] = &board.eeprom[first - board.eepromBase];
        } else if (board.bootRomOn && first >= 0xBF00 && lastAddress <= 0xBFFF) {
            board.readPage[page] = &board.bootRom[0];
        } else if (inExternal(board, first)) {
            board.pageStretch[page] = board.csprogStretch;
            // A stretched page goes the decoded way, which counts the stretch.
            if (board.csprogStretch == 0)
                board.readPage[page] = board.writePage[page] = &externalCell(board, first);
        }
    }
}

// --- peripherals: timer, COP, SCI ----------------------------------------------------------

namespace {

constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

// Periods in E cycles are powers of two: the COP's E/2^15 x 1, 4, 16, 64, the
// RTI's E/2^13 x 1, 2, 4, 8, the timer's prescaler 1, 4, 8, 16.
uint64_t copPeriod(const Board& board) { return uint64_t{1} << (15 + 2 * (board.option & 3)); }
bool copEnabled(const Board& board) {
    if (board.config & 0x04) return false;              // NOCOP
    return !(specialMode(board) && (board.test1 & 0x08));  // DISR in the special modes
}
int rtiShift(const Board& board) { return 13 + (board.pactl & 3); }
uint64_t nextPeriodic(uint64_t base, int shift, uint64_t after) {
    if (after < base) return base + (uint64_t{1} << shift);
    return base + ((((after - base) >> shift) + 1) << shift);
}
uint64_t nextCopTimeout(const Board& board) { return board.copBase + copPeriod(board); }

// The timer's next count after 'after': the first count k (counted from
// timerBase) that TCNT takes at a cycle later than after.
int64_t nextCount(const Board& board, uint64_t after) {
    int64_t since = static_cast<int64_t>(after) - board.timerBase;
    return (since >= 0 ? since >> board.prescaleShift : 0) + 1;
}
// The first cycle after the one of nextCount at which TCNT turns to value.
uint64_t matchAt(const Board& board, int64_t next, uint16_t value) {
    int64_t k = next + static_cast<uint16_t>(value - static_cast<uint16_t>(next));
    return static_cast<uint64_t>(board.timerBase + (k << board.prescaleShift));
}

inline uint64_t cycleOf(int64_t subTime) { return subTime < 0 ? 0 : static_cast<uint64_t>(subTime) >> 8; }
static_assert(subCycles == 256);

// PA3 is bidirectional on the F1 and its direction is DDRA bit 3 alone: as
// an input (DDRA3 = 0, as out of reset) the pin floats and XIRQ's pull-up
// holds it high, whatever OC5 does. As an output it is OC5's (or OC1's, by
// OC1M bit 3) while PACTL's I4/O5 selects OC5 and a compare acts on it, else
// PORTA bit 3's.
bool pa3High(const Board& board) {
    if (!(board.ddra & 0x08)) return true;
    bool connected = !(board.pactl & 0x04) && ((board.tctl1 & 0x03) || (board.oc1m & 0x08));
    if (connected) return board.ocLatch & 0x08;
    return board.porta & 0x08;
}

// Output compare pin action for OC2..OC5 (index 1..4).
void compareAction(Board& board, int index) {
    int shift = 2 * (4 - index);
    int action = (board.tctl1 >> shift) & 3;
    uint8_t bit = static_cast<uint8_t>(0x80 >> index);
    if (action == 1) board.ocLatch ^= bit;
    if (action == 2) board.ocLatch &= static_cast<uint8_t>(~bit);
    if (action == 3) board.ocLatch |= bit;
}
void compare1Action(Board& board) {
    uint8_t mask = board.oc1m & 0xF8;
    board.ocLatch = static_cast<uint8_t>((board.ocLatch & ~mask) | (board.oc1d & mask));
}

enum class EventKind { None, Compare1, Compare2, Compare3, Compare4, Compare5, Overflow, RealTime, Cop,
                       ReceiverStart, ReceiverSample, ShifterEnd, IdleCheck, PcStart, PcSample };

struct NextEvent {
    uint64_t cycle = never;
    EventKind kind = EventKind::None;
};

void consider(NextEvent& best, uint64_t cycle, EventKind kind) {
    if (cycle < best.cycle) {
        best.cycle = cycle;
        best.kind = kind;
    }
}

// The timer's next event: the compares, the overflow, the real-time interrupt
// and the COP, with every source due at that cycle (several may match at
// once; bit i for Compare1 + i, in EventKind's order).
#define HC11_BOARD_INLINE inline __attribute__((always_inline))
struct TimerEvent {
    uint64_t cycle = never;
    unsigned sources = 0;
};

HC11_BOARD_INLINE void take(TimerEvent& event, uint64_t cycle, unsigned source) {
    if (cycle < event.cycle) {
        event.cycle = cycle;
        event.sources = source;
    } else if (cycle == event.cycle) {
        event.sources |= source;
    }
}

TimerEvent findTimerEvent(const Board& board) {
    uint64_t after = board.timerLast;
    int64_t next = nextCount(board, after);
    TimerEvent event;
    take(event, matchAt(board, next, board.toc[0]), 0x01);
    take(event, matchAt(board, next, board.toc[1]), 0x02);
    take(event, matchAt(board, next, board.toc[2]), 0x04);
    take(event, matchAt(board, next, board.toc[3]), 0x08);
    take(event, matchAt(board, next, board.toc[4]), 0x10);
    take(event, matchAt(board, next, 0), 0x20);
    take(event, nextPeriodic(board.rtiBase, rtiShift(board), after), 0x40);
    if (copEnabled(board)) take(event, nextCopTimeout(board), 0x80);
    return event;
}

// The serial line's next event: the board's receiver and transmitter, the
// idle check, the PC's receiver. Nothing of the timer moves it, so a timer
// register's write leaves it where it was (Board::serialEvent).
NextEvent findSerialEvent(const Board& board) {
    NextEvent best;
    // The board's receiver.
    if (board.boardReceiver.inFrame) {
        consider(best, cycleOf(board.boardReceiver.frameStart + 19 * board.boardReceiver.frameBit / 2),
                 EventKind::ReceiverSample);
    } else {
        int64_t edge = nextFallingEdge(board.rxWire, board.boardReceiver.searchFrom);
        if (edge >= 0) consider(best, cycleOf(edge), EventKind::ReceiverStart);
    }
    if (board.shifterBusy) consider(best, cycleOf(board.shifterEnd), EventKind::ShifterEnd);
    if (board.idleCheckAt >= 0) consider(best, cycleOf(board.idleCheckAt), EventKind::IdleCheck);
    // The PC's receiver.
    if (board.pcReceiver.inFrame) {
        consider(best, cycleOf(board.pcReceiver.frameStart + 19 * board.pcReceiver.frameBit / 2), EventKind::PcSample);
    } else {
        int64_t edge = nextFallingEdge(board.txWire, board.pcReceiver.searchFrom);
        if (edge >= 0) consider(best, cycleOf(edge), EventKind::PcStart);
    }
    return best;
}

// SCCR2's SBK: the transmitter sends break characters (ten low bits) for as
// long as the bit stays set.
void startBreak(Board& board, int64_t time) {
    // A long break (the boot ROM's, until the host sends) must not pile up
    // characters on the wire: those the PC's receiver is done with go, all but
    // the last, which tells that the line was low before the next one.
    const Receiver& pc = board.pcReceiver;
    int64_t done = pc.inFrame ? pc.frameStart : pc.searchFrom;
    while (board.txWire.frames.size() > 1 && board.txWire.frames.front().end() < done) board.txWire.frames.pop_front();
    LineFrame frame;
    // After a reset a character the PC was receiving is still on the wire.
    frame.start = board.txWire.frames.empty() ? time : std::max(time, board.txWire.frames.back().end());
    frame.bitTime = boardBitTime(board);
    frame.isBreak = true;
    board.txWire.frames.push_back(frame);
    board.shifterBusy = true;
    board.shifterBreak = true;
    board.shifterEnd = frame.end();
    board.scsr &= static_cast<uint8_t>(~scsrTc);
}

void startShifter(Board& board, int64_t time) {
    LineFrame frame;
    frame.start = time;
    frame.bitTime = boardBitTime(board);
    frame.data = board.tdr;
    frame.dataBits = 8;
    board.txWire.frames.push_back(frame);
    board.shifterBusy = true;
    board.shifterEnd = frame.end();
    board.tdrFull = false;
    board.scsr = static_cast<uint8_t>((board.scsr | scsrTdre) & ~scsrTc);
    if (board.pinHook) board.pinHook(board, cycleOf(time));
}

// Every timer source of sources (a TimerEvent's), due at cycle, together.
void processTimerAt(Board& board, uint64_t cycle, unsigned sources) {
    for (unsigned compares = sources & 0x1F; compares; compares &= compares - 1) {
        int i = std::countr_zero(compares);
        board.tflg1 |= static_cast<uint8_t>(0x80 >> i);
        if (i == 0)
            compare1Action(board);
        else
            compareAction(board, i);
    }
    if ((sources & 0x1F) && board.pinHook) board.pinHook(board, cycle);
    if (sources & 0x20) board.tflg2 |= 0x80;
    if (sources & 0x40) board.tflg2 |= 0x40;
    if (sources & 0x80) {
        board.copResetPending = true;
        board.copBase = cycle;  // one reset per time-out
    }
}

void processEvent(Board& board, const NextEvent& event) {
    switch (event.kind) {
    case EventKind::None: break;
    case EventKind::Compare1:
        board.tflg1 |= 0x80;
        compare1Action(board);
        break;
    case EventKind::Compare2: case EventKind::Compare3: case EventKind::Compare4: case EventKind::Compare5: {
        int index = int(event.kind) - int(EventKind::Compare1);
        board.tflg1 |= static_cast<uint8_t>(0x80 >> index);
        compareAction(board, index);
        break;
    }
    case EventKind::Overflow: board.tflg2 |= 0x80; break;
    case EventKind::RealTime: board.tflg2 |= 0x40; break;
    case EventKind::Cop:
        board.copResetPending = true;
        board.copBase = event.cycle;  // one reset per time-out
        break;
    case EventKind::ReceiverStart: {
        Receiver& receiver = board.boardReceiver;
        receiver.inFrame = true;
        receiver.frameStart = nextFallingEdge(board.rxWire, receiver.searchFrom);
        receiver.frameBit = boardBitTime(board);
        board.idleCheckAt = -1;
        break;
    }
    case EventKind::ReceiverSample: {
        Receiver& receiver = board.boardReceiver;
        int64_t sampleTime = receiver.frameStart + 19 * receiver.frameBit / 2;
        ReceivedCharacter character = sampleFrame(board.rxWire, receiver.frameStart, receiver.frameBit, 8);
        receiver.inFrame = false;
        receiver.searchFrom = sampleTime;
        trimWire(board.rxWire, receiver.frameStart);
        if (!character.noise && (board.sccr2 & 0x04)) {
            if (board.scsr & scsrRdrf) {
                board.scsr |= scsrOr;
            } else {
                board.rdr = static_cast<uint8_t>(character.data);
                board.scsr = static_cast<uint8_t>((board.scsr & ~scsrFe) | scsrRdrf |
                                                  (character.framingError ? scsrFe : 0));
            }
            board.idleCheckAt = sampleTime + 10 * receiver.frameBit;
        }
        break;
    }
    case EventKind::IdleCheck:
        board.idleCheckAt = -1;
        if (!board.boardReceiver.inFrame) board.scsr |= scsrIdle;
        break;
    case EventKind::ShifterEnd:
        if ((board.sccr2 & 0x09) == 0x09) {
            startBreak(board, board.shifterEnd);
        } else if (board.tdrFull && (board.sccr2 & 0x08)) {
            // After a break the line is high for at least one bit, so that
            // the next start bit can be seen.
            int64_t start = board.shifterEnd + (board.shifterBreak ? boardBitTime(board) : 0);
            board.shifterBreak = false;
            startShifter(board, start);
        } else {
            board.shifterBusy = false;
            board.shifterBreak = false;
            board.scsr |= scsrTc;
        }
        break;
    case EventKind::PcStart: {
        Receiver& receiver = board.pcReceiver;
        receiver.inFrame = true;
        receiver.frameStart = nextFallingEdge(board.txWire, receiver.searchFrom);
        receiver.frameBit = board.pcBitTime > 0 ? board.pcBitTime : boardBitTime(board);
        break;
    }
    case EventKind::PcSample: {
        Receiver& receiver = board.pcReceiver;
        int64_t sampleTime = receiver.frameStart + 19 * receiver.frameBit / 2;
        ReceivedCharacter character = sampleFrame(board.txWire, receiver.frameStart, receiver.frameBit, 8);
        receiver.inFrame = false;
        receiver.searchFrom = sampleTime;
        trimWire(board.txWire, receiver.frameStart);
        if (!character.noise) board.pcInbox.push_back(static_cast<uint8_t>(character.data));
        break;
    }
    }
}

// The cached lines, inline on the register paths that call it after every write.
HC11_BOARD_INLINE void refreshInterruptLines(Board& board) {
    board.xirqPin = board.externalXirqLow || !pa3High(board);
    board.requestPending = maskableRequest(board);
}


void keepTimerEvent(Board& board, const TimerEvent& timer) {
    board.timerEvent = timer.cycle;
    board.timerSources = static_cast<uint8_t>(timer.sources);
    board.nextEvent = timer.cycle < board.serialEvent ? timer.cycle : board.serialEvent;
}

// After a write of output compare index's register: its match alone moved.
// Unless it was among the earliest, the others' stand, and the new match
// only competes with them. The interrupt lines stay as they are: a compare
// register is neither a flag, a mask nor a pin (the events up to the write
// have refreshed them already where they set a flag).
void updateCompareEvent(Board& board, int index) {
    unsigned source = 1u << index;
    if (board.timerSources & source) {
        keepTimerEvent(board, findTimerEvent(board));
        return;
    }
    TimerEvent timer{board.timerEvent, board.timerSources};
    take(timer, matchAt(board, nextCount(board, board.timerLast), board.toc[index]), source);
    keepTimerEvent(board, timer);
}

}  // namespace

void updateRequests(Board& board) {
    refreshInterruptLines(board);
    board.serialEvent = findSerialEvent(board).cycle;
    keepTimerEvent(board, findTimerEvent(board));
}

void updateTimerEvent(Board& board) {
    refreshInterruptLines(board);
    keepTimerEvent(board, findTimerEvent(board));
}

namespace {

// Due events up to cycle, of which there is at least one; kept out of line so
// that the register accesses between events do not pay for its frame.
[[gnu::noinline]] void processEventsUntil(Board& board, uint64_t cycle) {
    {
        // The timer's events and the line's touch nothing of each other: after
        // one of them only its own side's next event is sought again. On the
        // same cycle the timer's come first. Both start from the kept cycles;
        // the line's event is looked up again for its kind once it is due.
        TimerEvent timer{board.timerEvent, board.timerSources};
        NextEvent serial{board.serialEvent, EventKind::None};
        bool serialFound = false;
        for (;;) {
            if (timer.cycle <= serial.cycle) {
                if (timer.cycle > cycle) break;
                // Timer events lie strictly after the last one handled; one that
                // did not would be handled again and again, and the caller's
                // cycle limit would never be reached.
                if (timer.cycle <= board.timerLast) {
                    TimerEvent found = findTimerEvent(board);
                    if (found.cycle != timer.cycle || found.sources != timer.sources) {
                        timer = found;
                        continue;
                    }
                    board.timerEvent = timer.cycle;
                    board.timerSources = static_cast<uint8_t>(timer.sources);
                    board.serialEvent = serial.cycle;
                    board.nextEvent = cycle + 1;
                    refreshInterruptLines(board);
                    board.timerLast = cycle;
                    return;
                }
                processTimerAt(board, timer.cycle, timer.sources);
                board.timerLast = timer.cycle;
                timer = findTimerEvent(board);
            } else {
                if (serial.cycle > cycle) break;
                if (!serialFound) {
                    serial = findSerialEvent(board);
                    serialFound = true;
                    continue;
                }
                processEvent(board, serial);
                serial = findSerialEvent(board);
            }
        }
        board.serialEvent = serial.cycle;
        keepTimerEvent(board, timer);
        refreshInterruptLines(board);
    }
    board.timerLast = cycle;
}

HC11_BOARD_INLINE void advanceTo(Board& board, uint64_t cycle) {
    if (cycle <= board.timerLast) return;
    if (cycle >= board.nextEvent) [[unlikely]] {
        processEventsUntil(board, cycle);
        return;
    }
    // Nothing falls between: the next event stays where it was.
    board.timerLast = cycle;
}

}  // namespace

void advancePeripherals(Board& board, uint64_t cycle) { advanceTo(board, cycle); }

uint16_t timerCount(const Board& board, uint64_t cycle) {
    int64_t since = static_cast<int64_t>(cycle) - board.timerBase;
    if (since < 0) return 0;
    return static_cast<uint16_t>(since >> board.prescaleShift);
}

// --- EEPROM programming ---------------------------------------------------------------------------

namespace {

bool eepromProtected(const Board& board, uint16_t offset) {
    int block = offset < 0x20 ? 0 : offset < 0x60 ? 1 : offset < 0xE0 ? 2 : 3;
    return board.bprot & (1 << block);
}

// The pulse has ended after enough time: the latched operation takes place.
void applyEepromOperation(Board& board, uint8_t pprog) {
    bool isConfig = board.latchAddress == board.registerBase + regConfig;
    bool configFree = !(board.bprot & 0x10);
    if (pprog & pprogErase) {
        if (isConfig) {
            if (configFree) board.configCell = 0xFF;
            if (!(pprog & (pprogByte | pprogRow)))
                for (uint16_t i = 0; i < 512; ++i)
                    if (!eepromProtected(board, i)) board.eeprom[i] = 0xFF;
        } else {
            uint16_t offset = static_cast<uint16_t>(board.latchAddress - board.eepromBase);
            if (pprog & pprogByte) {
                if (!eepromProtected(board, offset)) board.eeprom[offset] = 0xFF;
            } else if (pprog & pprogRow) {
                uint16_t row = offset & 0x1F0;
                for (uint16_t i = row; i < row + 16; ++i)
                    if (!eepromProtected(board, i)) board.eeprom[i] = 0xFF;
            } else {
                for (uint16_t i = 0; i < 512; ++i)
                    if (!eepromProtected(board, i)) board.eeprom[i] = 0xFF;
            }
        }
    } else if (isConfig) {
        if (configFree) board.configCell &= board.latchData;
    } else {
        uint16_t offset = static_cast<uint16_t>(board.latchAddress - board.eepromBase);
        if (!eepromProtected(board, offset)) board.eeprom[offset] &= board.latchData;
    }
    board.nonVolatileChanged = true;
}

// How long a pulse must last for the charge pump to program or erase: 10 ms
// at E = 2 MHz and above; from 1 to 2 MHz the data ask for up to 20 ms, so
// 20 ms there. Below 1 MHz the pump has no clock but the internal RC clock
// (OPTION CSEL), which needs 10 ms to start and then takes 10 ms at any E;
// a pulse with no clock for the pump programs nothing.
uint64_t pulseCycles(const Board& board, uint32_t milliseconds) { return uint64_t{eClock(board)} * milliseconds / 1000; }

bool pulseLongEnough(const Board& board, uint64_t end) {
    uint64_t start = board.pulseStart;
    uint64_t needed = pulseCycles(board, 10);
    if (board.option & 0x40) {
        start = std::max(start, board.rcClockSince + pulseCycles(board, 10));
    } else if (eClock(board) < 1000000) {
        return false;
    } else if (eClock(board) < 2000000) {
        needed = pulseCycles(board, 20);
    }
    return end > start && end - start >= needed;
}

void writePprog(Board& board, uint8_t value, uint64_t cycle) {
    uint8_t old = board.pprog;
    // EELAT and EPGM in one write is refused: the pump is not switched on.
    if ((value & pprogEpgm) && !(old & pprogEelat)) value &= static_cast<uint8_t>(~pprogEpgm);
    if ((value & pprogEpgm) && !(old & pprogEpgm)) board.pulseStart = cycle;
    if ((old & pprogEpgm) && !(value & pprogEpgm)) {
        if (board.latchValid && pulseLongEnough(board, cycle)) applyEepromOperation(board, old);
    }
    if (!(value & pprogEelat)) board.latchValid = false;
    board.pprog = value;
    if ((old ^ value) & pprogEelat) rebuildMemoryMap(board);
}

void latchEepromWrite(Board& board, uint16_t address, uint8_t value) {
    // While the pump runs the latch is fixed.
    if (!(board.pprog & pprogEelat) || (board.pprog & pprogEpgm)) return;
    board.latchValid = true;
    board.latchAddress = address;
    board.latchData = value;
}

// --- registers ---------------------------------------------------------------------------------------

// The time-protected bits (TMSK2's PR1:0, OPTION's IRQE, DLY and CR1:0,
// clearing a BPROT bit, INIT): in the special modes writable at any time; in
// the normal modes only the first write of the register within 64 E cycles of
// reset counts, every later one leaves them as they are.
constexpr uint8_t protectedTmsk2 = 0x01, protectedOption = 0x02, protectedBprot = 0x04, protectedInit = 0x08;
bool protectionOpen(Board& board, uint8_t which, uint64_t cycle) {
    if (specialMode(board)) return true;
    bool first = !(board.timeProtectedWrites & which);
    board.timeProtectedWrites |= which;
    return first && cycle < board.resetCycle + 64;
}

uint8_t readRegister(Board& board, uint8_t offset, uint64_t cycle) {
    advanceTo(board, cycle);
    uint8_t value = 0;
    switch (offset) {
    case regPorta: {
        value = static_cast<uint8_t>((board.porta & board.ddra & 0x07) | (board.ocLatch & 0xF0));
        if (pa3High(board)) value |= 0x08;
        break;
    }
    case regDdra: value = board.ddra; break;
    case regPortd:
        // PD0 is the SCI's RxD: the pin reads the line's level.
        value = static_cast<uint8_t>((board.plainRegisters[regPortd] & 0xFE) |
                                     lineLevel(board.rxWire, static_cast<int64_t>(cycle) * subCycles));
        break;
    case regCforc: value = 0; break;
    case regOc1m: value = board.oc1m; break;
    case regOc1d: value = board.oc1d; break;
    case regTcnt: {
        uint16_t count = timerCount(board, cycle);
        board.tcntLowLatch = static_cast<uint8_t>(count);
        board.tcntLatched = true;
        value = static_cast<uint8_t>(count >> 8);
        break;
    }
    case regTcnt + 1:
        // After a high-byte read the low byte comes from the latch.
        value = board.tcntLatched ? board.tcntLowLatch : static_cast<uint8_t>(timerCount(board, cycle));
        board.tcntLatched = false;
        break;
    case regToc1: case regToc1 + 2: case regToc1 + 4: case regToc1 + 6: case regToc1 + 8:
        value = static_cast<uint8_t>(board.toc[(offset - regToc1) / 2] >> 8);
        break;
    case regToc1 + 1: case regToc1 + 3: case regToc1 + 5: case regToc1 + 7: case regToc1 + 9:
        value = static_cast<uint8_t>(board.toc[(offset - regToc1) / 2]);
        break;
    case regTctl1: value = board.tctl1; break;
    case regTctl2: value = board.tctl2; break;
    case regTmsk1: value = board.tmsk1; break;
    case regTflg1: value = board.tflg1; break;
    case regTmsk2: value = board.tmsk2; break;
    case regTflg2: value = board.tflg2; break;
    case regPactl: value = board.pactl; break;
    case regBaud: value = board.baud; break;
    case regSccr1: value = board.sccr1; break;
    case regSccr2: value = board.sccr2; break;
    case regScsr:
        board.scsrSeen |= board.scsr;
        value = board.scsr;
        break;
    case regScdr: {
        constexpr uint8_t receiveFlags = scsrRdrf | scsrIdle | scsrOr | scsrNf | scsrFe;
        uint8_t clear = board.scsrSeen & receiveFlags;
        board.scsr &= static_cast<uint8_t>(~clear);
        board.scsrSeen &= static_cast<uint8_t>(~clear);
        value = board.rdr;
        break;
    }
    case regBprot: value = board.bprot; break;
    case regOpt2: value = board.opt2; break;
    case regOption: value = board.option; break;
    case regCoprst: value = 0; break;
    case regPprog: value = board.pprog; break;
    case regHprio: value = board.hprio; break;
    case regInit: value = board.init; break;
    case regTest1: value = board.test1; break;
    case regConfig: value = static_cast<uint8_t>(board.config | 0x0A); break;  // bits 3 and 1 read 1
    case regCsstrh: value = board.csstrh; break;
    case regCsctl: value = board.csctl; break;
    case regCsgadr: value = board.csgadr; break;
    case regCsgsiz: value = board.csgsiz; break;
    default: value = board.plainRegisters[offset]; break;
    }
    // Reading SCDR ends the receive flags' clearing sequence; no other read
    // changes a request, and no read moves an event.
    if (offset == regScdr) refreshInterruptLines(board);
    return value;
}

void writeRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    advanceTo(board, cycle);
    bool eventsMove = true;  // false for flags, masks and pins, which move no event
    bool lineMoves = false;  // the serial line's next event may move too (else only the timer's)
    int compare = -1;        // an output compare's register was written: only its match moved
    bool special = specialMode(board);
    switch (offset) {
    case regPorta: board.porta = value; eventsMove = false; break;
    case regDdra: board.ddra = value; eventsMove = false; break;
    case regCforc:
        if (value & 0x80) compare1Action(board);
        for (int index = 1; index < 5; ++index)
            if (value & (0x80 >> index)) compareAction(board, index);
        break;
    case regOc1m: board.oc1m = value & 0xF8; eventsMove = false; break;
    case regOc1d: board.oc1d = value & 0xF8; eventsMove = false; break;
    case regTcnt: case regTcnt + 1: break;  // counts freely; not writable here
    case regToc1: case regToc1 + 2: case regToc1 + 4: case regToc1 + 6: case regToc1 + 8: {
        compare = (offset - regToc1) / 2;
        uint16_t& toc = board.toc[compare];
        toc = static_cast<uint16_t>((toc & 0x00FF) | (value << 8));
        break;
    }
    case regToc1 + 1: case regToc1 + 3: case regToc1 + 5: case regToc1 + 7: case regToc1 + 9: {
        compare = (offset - regToc1) / 2;
        uint16_t& toc = board.toc[compare];
        toc = static_cast<uint16_t>((toc & 0xFF00) | value);
        break;
    }
    case regTctl1: board.tctl1 = value; eventsMove = false; break;
    case regTctl2: board.tctl2 = value; break;
    case regTmsk1: board.tmsk1 = value; eventsMove = false; break;
    case regTflg1: board.tflg1 &= static_cast<uint8_t>(~value); eventsMove = false; break;
    case regTmsk2: {
        bool protectedOpen = protectionOpen(board, protectedTmsk2, cycle);
        uint8_t keep = protectedOpen ? 0 : (board.tmsk2 & 0x03);
        uint8_t next = static_cast<uint8_t>((value & (protectedOpen ? 0xF3 : 0xF0)) | keep);
        if ((next & 3) != (board.tmsk2 & 3)) {
            // The count goes on from its present value at the new rate.
            uint16_t count = timerCount(board, cycle);
            static constexpr uint8_t shifts[] = {0, 2, 3, 4};  // E/1, E/4, E/8, E/16
            board.prescaleShift = shifts[next & 3];
            board.timerBase = static_cast<int64_t>(cycle) - (int64_t{count} << board.prescaleShift);
        } else {
            eventsMove = false;
        }
        board.tmsk2 = next;
        break;
    }
    case regTflg2: board.tflg2 &= static_cast<uint8_t>(~value); eventsMove = false; break;
    case regPactl: board.pactl = value; break;
    case regBaud: board.baud = value; lineMoves = true; break;
    case regSccr1: board.sccr1 = value; lineMoves = true; break;
    case regSccr2:
        board.sccr2 = value;
        if ((value & 0x09) == 0x09 && !board.shifterBusy) {
            startBreak(board, static_cast<int64_t>(cycle) * subCycles);
            lineMoves = true;
        } else {
            eventsMove = false;
        }
        break;
    case regScsr: break;
    case regScdr:
        lineMoves = true;
        if (board.scsrSeen & scsrTc) board.scsr &= static_cast<uint8_t>(~scsrTc);
        board.scsrSeen &= static_cast<uint8_t>(~(scsrTdre | scsrTc));
        board.tdr = value;
        board.tdrFull = true;
        board.scsr &= static_cast<uint8_t>(~scsrTdre);
        if (!board.shifterBusy && (board.sccr2 & 0x08)) startShifter(board, static_cast<int64_t>(cycle) * subCycles);
        break;
    case regBprot:
        // Bits may always be set; cleared only while the protection is open.
        board.bprot = protectionOpen(board, protectedBprot, cycle) ? (value & 0x1F) : static_cast<uint8_t>(board.bprot | (value & 0x1F));
        break;
    case regOpt2: board.opt2 = value; break;
    case regOption: {
        uint8_t old = board.option;
        board.option = protectionOpen(board, protectedOption, cycle) ? value : static_cast<uint8_t>((value & 0xC8) | (board.option & 0x37));
        if ((board.option & 0x40) && !(old & 0x40)) board.rcClockSince = cycle;  // CSEL: the RC clock starts
        break;
    }
    case regCoprst:
        if (value == 0x55) {
            board.copArm = 1;
        } else if (value == 0xAA && board.copArm) {
            board.copArm = 0;
            board.copBase = cycle;
        }
        break;
    case regPprog: writePprog(board, value, cycle); break;
    case regHprio: {
        if (!(board.cpu.ccr & ccrI)) break;  // HPRIO is written only with I-interrupts masked
        uint8_t old = board.hprio;
        uint8_t next = static_cast<uint8_t>((old & 0xF0) | (value & 0x0F));
        if (old & 0x40) {
            next = static_cast<uint8_t>((next & ~0x30) | (value & 0x30));  // MDA, IRV while SMOD = 1
            next = static_cast<uint8_t>((next & ~0x80) | (value & 0x80));  // RBOOT in special modes
            if (!(value & 0x40)) next &= static_cast<uint8_t>(~0xC0);       // SMOD 1 -> 0, never back
        }
        board.hprio = next;
        rebuildMemoryMap(board);
        break;
    }
    case regInit:
        if (protectionOpen(board, protectedInit, cycle)) {
            board.init = value;
            rebuildMemoryMap(board);
        }
        break;
    case regTest1: if (special) board.test1 = value; break;
    case regConfig: latchEepromWrite(board, static_cast<uint16_t>(board.registerBase + regConfig), value); break;
    case regCsstrh: board.csstrh = value; rebuildMemoryMap(board); break;
    case regCsctl: board.csctl = value; rebuildMemoryMap(board); break;
    case regCsgadr: board.csgadr = value; break;
    case regCsgsiz: board.csgsiz = value; break;
    default: board.plainRegisters[offset] = value; lineMoves = true; break;
    }
    if (lineMoves)
        updateRequests(board);
    else if (compare >= 0)
        updateCompareEvent(board, compare);
    else if (eventsMove)
        updateTimerEvent(board);
    else
        refreshInterruptLines(board);
    if (board.pinHook) board.pinHook(board, cycle);
}

}  // namespace

uint8_t readSlow(Board& board, uint16_t address, uint64_t cycle) {
    if (inRegisters(board, address))
        return readRegister(board, static_cast<uint8_t>(address - board.registerBase), cycle + board.stretchCycles);
    if (inRam(board, address)) return board.ram[address - board.ramBase];
    if (inEeprom(board, address)) return (board.pprog & pprogEelat) ? 0xFF : board.eeprom[address - board.eepromBase];
    if (inBootRom(board, address)) return board.bootRom[address - 0xBF00];
    if (inExternal(board, address)) {
        board.stretchCycles += board.csprogStretch;
        return externalCell(board, address);
    }
    return 0xFF;  // nothing answers: the bus floats high
}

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
        latchEepromWrite(board, address, value);
        return;
    }
    if (inBootRom(board, address)) return;
    if (inExternal(board, address)) {
        board.stretchCycles += board.csprogStretch;
        externalCell(board, address) = value;
    }
}

uint8_t peekByte(const Board& board, uint16_t address) {
    if (inRegisters(board, address)) {
        uint8_t offset = static_cast<uint8_t>(address - board.registerBase);
        switch (offset) {
        case regScsr: return board.scsr;
        case regScdr: return board.rdr;
        case regConfig: return static_cast<uint8_t>(board.config | 0x0A);
        case regHprio: return board.hprio;
        case regInit: return board.init;
        case regPprog: return board.pprog;
        case regBprot: return board.bprot;
        case regBaud: return board.baud;
        case regTctl1: return board.tctl1;
        case regTflg1: return board.tflg1;
        case regTmsk1: return board.tmsk1;
        case regTflg2: return board.tflg2;
        case regTmsk2: return board.tmsk2;
        case regOption: return board.option;
        case regSccr2: return board.sccr2;
        case regDdra: return board.ddra;
        case regCsstrh: return board.csstrh;
        case regCsctl: return board.csctl;
        case regCsgadr: return board.csgadr;
        case regCsgsiz: return board.csgsiz;
        default: return board.plainRegisters[offset];
        }
    }
    if (inRam(board, address)) return board.ram[address - board.ramBase];
    if (inEeprom(board, address)) return board.eeprom[address - board.eepromBase];
    if (inBootRom(board, address)) return board.bootRom[address - 0xBF00];
    if (inExternal(board, address)) return externalCell(board, address);
    return 0xFF;
}

void pokeByte(Board& board, uint16_t address, uint8_t value) {
    if (inRegisters(board, address)) return;
    if (inRam(board, address)) {
        board.ram[address - board.ramBase] = value;
    } else if (inEeprom(board, address)) {
        board.eeprom[address - board.eepromBase] = value;
        board.nonVolatileChanged = true;
    } else if (!inBootRom(board, address) && inExternal(board, address)) {
        externalCell(board, address) = value;
    }
}

// --- reset -------------------------------------------------------------------------------------------------

namespace {

void resetThrough(Board& board, ResetMode mode, uint8_t vector) {
    Cpu& cpu = board.cpu;
    uint64_t now = cpu.cycles;
    cpu.a = cpu.b = 0;
    cpu.x = cpu.y = cpu.sp = 0;
    cpu.ccr = ccrS | ccrX | ccrI;
    cpu.waiting = cpu.stopped = cpu.testing = cpu.inhibitOnce = cpu.inhibitXirqOnce = false;
    board.pinMode = mode;
    switch (mode) {
    case ResetMode::Bootstrap: board.hprio = 0xC5; break;
    case ResetMode::SpecialTest: board.hprio = 0x65; break;
    case ResetMode::SingleChip: board.hprio = 0x05; break;
    case ResetMode::Expanded: board.hprio = 0x25; break;
    }
    board.init = 0x01;
    board.config = board.configCell;
    board.option = 0x00;
    board.bprot = 0x1F;
    board.pprog = 0;
    board.latchValid = false;
    board.test1 = (board.hprio & 0x40) ? 0x08 : 0x00;  // DISR: no COP resets in the special modes
    board.opt2 = 0;
    // The chip selects out of reset (MC68HC11F1 Technical Data, chip-select
    // registers): CSPROG enabled for 64 KB where the mode has the expanded bus
    // (MDA), off otherwise; its accesses stretched by three E cycles, so that
    // a slow EPROM holding the reset vector is read correctly; the general-
    // purpose chip select off (size code 7), the I/O chip selects off.
    board.csctl = (board.hprio & 0x20) ? 0x04 : 0x00;
    board.csstrh = 0x03;
    board.csgadr = 0x00;
    board.csgsiz = 0x07;
    board.stretchCycles = 0;
    board.plainRegisters.fill(0);
    board.toc.fill(0xFFFF);
    board.tctl1 = board.tctl2 = board.tmsk1 = board.tflg1 = board.tmsk2 = board.tflg2 = 0;
    board.pactl = board.oc1m = board.oc1d = 0;
    board.porta = board.ddra = 0;
    board.ocLatch = 0xF8;
    board.prescaleShift = 0;
    board.timerBase = static_cast<int64_t>(now);
    board.timerLast = now ? now - 1 : 0;
    board.rtiBase = now;
    board.copBase = now;
    board.copArm = 0;
    board.resetCycle = now;
    board.timeProtectedWrites = 0;
    board.baud = 0x04;
    board.sccr1 = board.sccr2 = 0;
    board.scsr = scsrTdre | scsrTc;
    board.scsrSeen = 0;
    board.rdr = board.tdr = 0;
    board.tdrFull = false;
    board.shifterBusy = false;
    board.shifterBreak = false;
    board.idleCheckAt = -1;
    board.boardReceiver = Receiver{};
    board.boardReceiver.searchFrom = static_cast<int64_t>(now) * subCycles - 1;
    // A frame the board was sending breaks off: nothing of it is left on the wire.
    while (!board.txWire.frames.empty() && board.txWire.frames.back().end() > static_cast<int64_t>(now) * subCycles &&
           !(board.pcReceiver.inFrame && board.txWire.frames.back().start <= board.pcReceiver.frameStart))
        board.txWire.frames.pop_back();
    board.trapHit = false;
    board.testHit = false;
    board.copResetPending = false;
    std::copy(bootRomImage.begin(), bootRomImage.end(), board.bootRom.begin());
    rebuildMemoryMap(board);
    uint16_t base = (board.hprio & 0x40) ? 0xBF00 : 0xFF00;
    board.lastVectorTaken = vector;
    cpu.pc = static_cast<uint16_t>(readSlow(board, static_cast<uint16_t>(base | vector), now) << 8 |
                                   readSlow(board, static_cast<uint16_t>(base | (vector + 1)), now));
    board.stretchCycles = 0;  // the vector fetch belongs to the reset sequence, which is not timed here
    updateRequests(board);
    if (board.pinHook) board.pinHook(board, now);
}

}  // namespace

void resetBoard(Board& board, ResetMode mode) { resetThrough(board, mode, 0xFE); }

void copReset(Board& board) { resetThrough(board, board.pinMode, 0xFA); }

void powerUp(Board& board, ResetMode mode, uint8_t fill) {
    board.ram.fill(0);
    board.external.fill(fill);
    board.eeprom.fill(0xFF);
    board.configCell = 0xFF;
    std::copy(bootRomImage.begin(), bootRomImage.end(), board.bootRom.begin());
    board.cpu = Cpu{};
    if (board.pcBitTime == 0) setPcBaud(board, 1200);
    resetBoard(board, mode);
}

}  // namespace hc11
