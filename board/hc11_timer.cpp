// The timer: TCNT with its prescaler, five output compares with their pin
// actions on port A (OC5's pin is wired to XIRQ on this board), the overflow,
// the real-time interrupt, and the COP, which counts E cycles as well. Every
// match time is computed, not counted: nothing runs between events.
#include <bit>

#include "board/hc11_peripherals.h"

namespace hc11 {

namespace {

// Periods in E cycles are powers of two: the COP's E/2^15 x 1, 4, 16, 64, the
// RTI's E/2^13 x 1, 2, 4, 8, the timer's prescaler 1, 4, 8, 16.
uint64_t copPeriod(const Board& board) { return uint64_t{1} << (15 + 2 * (board.option & 3)); }
bool copEnabled(const Board& board) {
    if (board.config & 0x04) return false;              // NOCOP
    return !(specialMode(board) && (board.test1 & 0x08));  // DISR in the special modes
}
int rtiShift(const Board& board) { return 13 + (board.timer.pactl & 3); }
uint64_t nextPeriodic(uint64_t base, int shift, uint64_t after) {
    if (after < base) return base + (uint64_t{1} << shift);
    return base + ((((after - base) >> shift) + 1) << shift);
}
uint64_t nextCopTimeout(const Board& board) { return board.timer.copBase + copPeriod(board); }

// The timer's next count after 'after': the first count k (counted from
// timerBase) that TCNT takes at a cycle later than after.
int64_t nextCount(const Board& board, uint64_t after) {
    int64_t since = static_cast<int64_t>(after) - board.timer.timerBase;
    return (since >= 0 ? since >> board.timer.prescaleShift : 0) + 1;
}
// The first cycle after the one of nextCount at which TCNT turns to value.
uint64_t matchAt(const Board& board, int64_t next, uint16_t value) {
    int64_t k = next + static_cast<uint16_t>(value - static_cast<uint16_t>(next));
    return static_cast<uint64_t>(board.timer.timerBase + (k << board.timer.prescaleShift));
}

// Output compare pin action for OC2..OC5 (index 1..4).
void compareAction(Board& board, int index) {
    int shift = 2 * (4 - index);
    int action = (board.timer.tctl1 >> shift) & 3;
    uint8_t bit = static_cast<uint8_t>(0x80 >> index);
    if (action == 1) board.timer.ocLatch ^= bit;
    if (action == 2) board.timer.ocLatch &= static_cast<uint8_t>(~bit);
    if (action == 3) board.timer.ocLatch |= bit;
}
void compare1Action(Board& board) {
    uint8_t mask = board.timer.oc1m & 0xF8;
    board.timer.ocLatch = static_cast<uint8_t>((board.timer.ocLatch & ~mask) | (board.timer.oc1d & mask));
}

HC11_BOARD_INLINE void take(TimerEvent& event, uint64_t cycle, unsigned source) {
    if (cycle < event.cycle) {
        event.cycle = cycle;
        event.sources = source;
    } else if (cycle == event.cycle) {
        event.sources |= source;
    }
}

TimerEvent findTimerEvent(const Board& board) {
    uint64_t after = board.timer.timerLast;
    int64_t next = nextCount(board, after);
    TimerEvent event;
    take(event, matchAt(board, next, board.timer.toc[0]), 0x01);
    take(event, matchAt(board, next, board.timer.toc[1]), 0x02);
    take(event, matchAt(board, next, board.timer.toc[2]), 0x04);
    take(event, matchAt(board, next, board.timer.toc[3]), 0x08);
    take(event, matchAt(board, next, board.timer.toc[4]), 0x10);
    take(event, matchAt(board, next, 0), 0x20);
    take(event, nextPeriodic(board.timer.rtiBase, rtiShift(board), after), 0x40);
    if (copEnabled(board)) take(event, nextCopTimeout(board), 0x80);
    return event;
}

// Every timer source of sources, due at cycle, together.
void processTimerAt(Board& board, uint64_t cycle, unsigned sources) {
    for (unsigned compares = sources & 0x1F; compares; compares &= compares - 1) {
        int i = std::countr_zero(compares);
        board.timer.tflg1 |= static_cast<uint8_t>(0x80 >> i);
        if (i == 0)
            compare1Action(board);
        else
            compareAction(board, i);
    }
    if ((sources & 0x1F) && board.pinHook) board.pinHook(board, cycle);
    if (sources & 0x20) board.timer.tflg2 |= 0x80;
    if (sources & 0x40) board.timer.tflg2 |= 0x40;
    if (sources & 0x80) {
        board.copResetPending = true;
        board.timer.copBase = cycle;  // one reset per time-out
    }
}

}  // namespace

// --- the board's events: the timer's and the line's, in their order -----------------------

void processEventsUntil(Board& board, uint64_t cycle) {
    {
        // The timer's events and the line's touch nothing of each other: after
        // one of them only its own side's next event is sought again. On the
        // same cycle the timer's come first. Both start from the kept cycles;
        // the line's event is looked up again for its kind once it is due.
        TimerEvent timer{board.timer.timerEvent, board.timer.timerSources};
        SerialEvent serial{board.sci.serialEvent, SerialEventKind::None};
        bool serialFound = false;
        for (;;) {
            if (timer.cycle <= serial.cycle) {
                if (timer.cycle > cycle) break;
                // Timer events lie strictly after the last one handled; one that
                // did not would be handled again and again, and the caller's
                // cycle limit would never be reached.
                if (timer.cycle <= board.timer.timerLast) {
                    TimerEvent found = findTimerEvent(board);
                    if (found.cycle != timer.cycle || found.sources != timer.sources) {
                        timer = found;
                        continue;
                    }
                    board.timer.timerEvent = timer.cycle;
                    board.timer.timerSources = static_cast<uint8_t>(timer.sources);
                    board.sci.serialEvent = serial.cycle;
                    board.nextEvent = cycle + 1;
                    refreshInterruptLines(board);
                    board.timer.timerLast = cycle;
                    return;
                }
                processTimerAt(board, timer.cycle, timer.sources);
                board.timer.timerLast = timer.cycle;
                timer = findTimerEvent(board);
            } else {
                if (serial.cycle > cycle) break;
                if (!serialFound) {
                    serial = findSerialEvent(board);
                    serialFound = true;
                    continue;
                }
                processSerialEvent(board, serial);
                serial = findSerialEvent(board);
            }
        }
        board.sci.serialEvent = serial.cycle;
        keepTimerEvent(board, timer);
        refreshInterruptLines(board);
    }
    board.timer.timerLast = cycle;
}

void updateRequests(Board& board) {
    refreshInterruptLines(board);
    board.sci.serialEvent = findSerialEvent(board).cycle;
    keepTimerEvent(board, findTimerEvent(board));
}

void advancePeripherals(Board& board, uint64_t cycle) { advanceTo(board, cycle); }

void updateTimerEvent(Board& board) {
    refreshInterruptLines(board);
    keepTimerEvent(board, findTimerEvent(board));
}

uint16_t timerCount(const Board& board, uint64_t cycle) {
    int64_t since = static_cast<int64_t>(cycle) - board.timer.timerBase;
    if (since < 0) return 0;
    return static_cast<uint16_t>(since >> board.timer.prescaleShift);
}

uint8_t readTimerRegister(Board& board, uint8_t offset, uint64_t cycle) {
    Timer& timer = board.timer;
    switch (offset) {
    case regPorta: {
        uint8_t value = static_cast<uint8_t>((timer.porta & timer.ddra & 0x07) | (timer.ocLatch & 0xF0));
        if (pa3High(board)) value |= 0x08;
        return value;
    }
    case regDdra: return timer.ddra;
    case regOc1m: return timer.oc1m;
    case regOc1d: return timer.oc1d;
    case regTcnt: {
        uint16_t count = timerCount(board, cycle);
        timer.tcntLowLatch = static_cast<uint8_t>(count);
        timer.tcntLatched = true;
        return static_cast<uint8_t>(count >> 8);
    }
    case regTcnt + 1: {
        // After a high-byte read the low byte comes from the latch.
        uint8_t value = timer.tcntLatched ? timer.tcntLowLatch : static_cast<uint8_t>(timerCount(board, cycle));
        timer.tcntLatched = false;
        return value;
    }
    case regToc1: case regToc1 + 2: case regToc1 + 4: case regToc1 + 6: case regToc1 + 8:
        return static_cast<uint8_t>(timer.toc[(offset - regToc1) / 2] >> 8);
    case regToc1 + 1: case regToc1 + 3: case regToc1 + 5: case regToc1 + 7: case regToc1 + 9:
        return static_cast<uint8_t>(timer.toc[(offset - regToc1) / 2]);
    case regTctl1: return timer.tctl1;
    case regTctl2: return timer.tctl2;
    case regTmsk1: return timer.tmsk1;
    case regTflg1: return timer.tflg1;
    case regTmsk2: return timer.tmsk2;
    case regTflg2: return timer.tflg2;
    case regPactl: return timer.pactl;
    default: return 0;  // CFORC and COPRST read 0
    }
}

namespace {

// After a write of output compare index's register: its match alone moved.
// Unless it was among the earliest, the others' stand, and the new match
// only competes with them. The interrupt lines stay as they are: a compare
// register is neither a flag, a mask nor a pin (the events up to the write
// have refreshed them already where they set a flag).
void updateCompareEvent(Board& board, int index) {
    unsigned source = 1u << index;
    if (board.timer.timerSources & source) {
        keepTimerEvent(board, findTimerEvent(board));
        return;
    }
    TimerEvent timer{board.timer.timerEvent, board.timer.timerSources};
    take(timer, matchAt(board, nextCount(board, board.timer.timerLast), board.timer.toc[index]), source);
    keepTimerEvent(board, timer);
}

Moved writeTimerBits(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    Timer& timer = board.timer;
    Moved moved;
    switch (offset) {
    case regPorta: timer.porta = value; return onlyLines();
    case regDdra: timer.ddra = value; return onlyLines();
    case regCforc:
        if (value & 0x80) compare1Action(board);
        for (int index = 1; index < 5; ++index)
            if (value & (0x80 >> index)) compareAction(board, index);
        break;
    case regOc1m: timer.oc1m = value & 0xF8; return onlyLines();
    case regOc1d: timer.oc1d = value & 0xF8; return onlyLines();
    case regTcnt: case regTcnt + 1: break;  // counts freely; not writable here
    case regToc1: case regToc1 + 2: case regToc1 + 4: case regToc1 + 6: case regToc1 + 8: {
        moved.compare = (offset - regToc1) / 2;
        uint16_t& toc = timer.toc[static_cast<std::size_t>(moved.compare)];
        toc = static_cast<uint16_t>((toc & 0x00FF) | (value << 8));
        break;
    }
    case regToc1 + 1: case regToc1 + 3: case regToc1 + 5: case regToc1 + 7: case regToc1 + 9: {
        moved.compare = (offset - regToc1) / 2;
        uint16_t& toc = timer.toc[static_cast<std::size_t>(moved.compare)];
        toc = static_cast<uint16_t>((toc & 0xFF00) | value);
        break;
    }
    case regTctl1: timer.tctl1 = value; return onlyLines();
    case regTctl2: timer.tctl2 = value; break;
    case regTmsk1: timer.tmsk1 = value; return onlyLines();
    case regTflg1: timer.tflg1 &= static_cast<uint8_t>(~value); return onlyLines();
    case regTmsk2: {
        bool protectedOpen = protectionOpen(board, protectedTmsk2, cycle);
        uint8_t keep = protectedOpen ? 0 : (timer.tmsk2 & 0x03);
        uint8_t next = static_cast<uint8_t>((value & (protectedOpen ? 0xF3 : 0xF0)) | keep);
        if ((next & 3) != (timer.tmsk2 & 3)) {
            // The count goes on from its present value at the new rate.
            uint16_t count = timerCount(board, cycle);
            static constexpr uint8_t shifts[] = {0, 2, 3, 4};  // E/1, E/4, E/8, E/16
            timer.prescaleShift = shifts[next & 3];
            timer.timerBase = static_cast<int64_t>(cycle) - (int64_t{count} << timer.prescaleShift);
        } else {
            moved.events = false;
        }
        timer.tmsk2 = next;
        break;
    }
    case regTflg2: timer.tflg2 &= static_cast<uint8_t>(~value); return onlyLines();
    case regPactl: timer.pactl = value; break;
    case regCoprst:
        if (value == 0x55) {
            timer.copArm = 1;
        } else if (value == 0xAA && timer.copArm) {
            timer.copArm = 0;
            timer.copBase = cycle;
        }
        break;
    default: break;
    }
    return moved;
}

}  // namespace

void writeTimerRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    Moved moved = writeTimerBits(board, offset, value, cycle);
    if (moved.compare >= 0)
        updateCompareEvent(board, moved.compare);
    else
        afterWrite(board, moved);
    if (board.pinHook) board.pinHook(board, cycle);
}

void resetTimer(Board& board, uint64_t now) {
    Timer& timer = board.timer;
    timer.toc.fill(0xFFFF);
    timer.tctl1 = timer.tctl2 = timer.tmsk1 = timer.tflg1 = timer.tmsk2 = timer.tflg2 = 0;
    timer.pactl = timer.oc1m = timer.oc1d = 0;
    timer.porta = timer.ddra = 0;
    timer.ocLatch = 0xF8;
    timer.prescaleShift = 0;
    timer.timerBase = static_cast<int64_t>(now);
    timer.timerLast = now ? now - 1 : 0;
    timer.rtiBase = now;
    timer.copBase = now;
    timer.copArm = 0;
}

}  // namespace hc11
