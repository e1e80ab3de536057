// What the board's units share: the SCI with its line (hc11_sci.cpp), the
// timer with the COP (hc11_timer.cpp), EEPROM and CONFIG (hc11_eeprom.cpp),
// the chip selects (hc11_chip_selects.cpp), and the board that is their sum
// (hc11_board.cpp: memory map, register block, events, reset). Internal to
// the board library.
#pragma once
#include <cstdint>
#include <limits>

#include "board/hc11.h"

#define HC11_BOARD_INLINE inline __attribute__((always_inline))

namespace hc11 {

constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

inline bool specialMode(const Board& board) { return board.hprio & 0x40; }

inline uint64_t cycleOf(int64_t subTime) { return subTime < 0 ? 0 : static_cast<uint64_t>(subTime) >> 8; }
static_assert(subCycles == 256);

// What a register write moved, so that only that is looked at again: by
// default the timer's next event; nothing but the interrupt lines (flags,
// masks, pins); the match of one output compare (the timer's own writes);
// or the serial line's next event as well.
struct Moved {
    bool events = true;
    bool line = false;
    int compare = -1;
};
inline Moved onlyLines() { return {false, false, -1}; }
inline Moved lineToo() { return {true, true, -1}; }

// --- the timer, its pins on port A, the RTI and the COP (hc11_timer.cpp) ----------

// PA3 is bidirectional on the F1 and its direction is DDRA bit 3 alone: as
// an input (DDRA3 = 0, as out of reset) the pin floats and XIRQ's pull-up
// holds it high, whatever OC5 does. As an output it is OC5's (or OC1's, by
// OC1M bit 3) while PACTL's I4/O5 selects OC5 and a compare acts on it, else
// PORTA bit 3's.
HC11_BOARD_INLINE bool pa3High(const Board& board) {
    const Timer& timer = board.timer;
    if (!(timer.ddra & 0x08)) return true;
    bool connected = !(timer.pactl & 0x04) && ((timer.tctl1 & 0x03) || (timer.oc1m & 0x08));
    if (connected) return timer.ocLatch & 0x08;
    return timer.porta & 0x08;
}

// The timer's next event: the compares, the overflow, the real-time interrupt
// and the COP, with every source due at that cycle (several may match at
// once; bits as Timer::timerSources).
struct TimerEvent {
    uint64_t cycle = never;
    unsigned sources = 0;
};
HC11_BOARD_INLINE void keepTimerEvent(Board& board, const TimerEvent& timer) {
    board.timer.timerEvent = timer.cycle;
    board.timer.timerSources = static_cast<uint8_t>(timer.sources);
    board.nextEvent = timer.cycle < board.sci.serialEvent ? timer.cycle : board.sci.serialEvent;
}
// PORTA, DDRA, CFORC, OC1M/OC1D, TCNT, TOC1-5, TCTL1/2, TMSK1/2, TFLG1/2,
// PACTL and COPRST.
uint8_t readTimerRegister(Board&, uint8_t offset, uint64_t cycle);
void writeTimerRegister(Board&, uint8_t offset, uint8_t value, uint64_t cycle);
void resetTimer(Board&, uint64_t now);

// --- the SCI and the serial line (hc11_sci.cpp) --------------------------------------

enum class SerialEventKind { None, ReceiverStart, ReceiverSample, ShifterEnd, IdleCheck, PcStart, PcSample };
struct SerialEvent {
    uint64_t cycle = never;
    SerialEventKind kind = SerialEventKind::None;
};
// The serial line's next event: the board's receiver and transmitter, the
// idle check, the PC's receiver. Nothing of the timer moves it.
SerialEvent findSerialEvent(const Board&);
void processSerialEvent(Board&, const SerialEvent&);
// BAUD, SCCR1, SCCR2, SCSR and SCDR. The read is inline on the register
// path: a program that polls SCSR reads nothing more often.
HC11_BOARD_INLINE uint8_t readSciRegister(Board& board, uint8_t offset) {
    Sci& sci = board.sci;
    switch (offset) {
    case regBaud: return sci.baud;
    case regSccr1: return sci.sccr1;
    case regSccr2: return sci.sccr2;
    case regScsr:
        sci.scsrSeen |= sci.scsr;
        return sci.scsr;
    case regScdr: {
        constexpr uint8_t receiveFlags = scsrRdrf | scsrIdle | scsrOr | scsrNf | scsrFe;
        uint8_t clear = sci.scsrSeen & receiveFlags;
        sci.scsr &= static_cast<uint8_t>(~clear);
        sci.scsrSeen &= static_cast<uint8_t>(~clear);
        return sci.rdr;
    }
    default: return 0;
    }
}
void writeSciRegister(Board&, uint8_t offset, uint8_t value, uint64_t cycle);
void resetSci(Board&, uint64_t now);

// --- EEPROM and CONFIG (hc11_eeprom.cpp) ----------------------------------------------

// A CPU write to the EEPROM array or to CONFIG: latched while EELAT is set.
void latchEepromWrite(Board&, uint16_t address, uint8_t value);
// BPROT, PPROG and CONFIG.
uint8_t readEepromRegister(const Board&, uint8_t offset);
void writeEepromRegister(Board&, uint8_t offset, uint8_t value, uint64_t cycle);
void resetEeprom(Board&);

// --- the chip selects (hc11_chip_selects.cpp) ------------------------------------------

// Where CSPROG puts the external RAM, for the memory map.
void mapChipSelects(Board&);
// CSSTRH, CSCTL, CSGADR and CSGSIZ.
uint8_t readChipSelectRegister(const Board&, uint8_t offset);
void writeChipSelectRegister(Board&, uint8_t offset, uint8_t value);
void resetChipSelects(Board&);

// --- the board (hc11_board.cpp) ---------------------------------------------------------

// The time-protected bits (TMSK2's PR1:0, OPTION's IRQE, DLY and CR1:0,
// clearing a BPROT bit, INIT): in the special modes writable at any time; in
// the normal modes only the first write of the register within 64 E cycles of
// reset counts, every later one leaves them as they are.
constexpr uint8_t protectedTmsk2 = 0x01, protectedOption = 0x02, protectedBprot = 0x04, protectedInit = 0x08;
bool protectionOpen(Board&, uint8_t which, uint64_t cycle);

// The cached lines, inline on the register paths that call it after every write.
HC11_BOARD_INLINE void refreshInterruptLines(Board& board) {
    board.xirqPin = board.externalXirqLow || !pa3High(board);
    board.requestPending = maskableRequest(board);
}

// After a register write, in the unit that took it: what the write moved is
// looked at again, and nothing else.
HC11_BOARD_INLINE void afterWrite(Board& board, const Moved& moved) {
    if (moved.line)
        updateRequests(board);
    else if (moved.events)
        updateTimerEvent(board);
    else
        refreshInterruptLines(board);
}

// Due events up to cycle, of which there is at least one; kept out of line so
// that the register accesses between events do not pay for its frame. With
// the timer's code (hc11_timer.cpp), whose events come most often.
void processEventsUntil(Board&, uint64_t cycle);

HC11_BOARD_INLINE void advanceTo(Board& board, uint64_t cycle) {
    if (cycle <= board.timer.timerLast) return;
    if (cycle >= board.nextEvent) [[unlikely]] {
        processEventsUntil(board, cycle);
        return;
    }
    // Nothing falls between: the next event stays where it was.
    board.timer.timerLast = cycle;
}

}  // namespace hc11
