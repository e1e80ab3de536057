// The SCI and the serial line at its pins, modelled bit by bit: each frame
// carries its sender's bit time, and each receiver (the board's and the PC's)
// samples the waveform at its own rate.
#include <algorithm>

#include "board/hc11_peripherals.h"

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
    int64_t cycles = 16 * prescales[(board.sci.baud >> 4) & 3] * (int64_t{1} << (board.sci.baud & 7));
    return cycles * subCycles;
}

void setPcBaud(Board& board, uint32_t baud) {
    if (baud == 0) baud = 1;
    board.sci.pcBitTime = (int64_t{eClock(board)} * subCycles + baud / 2) / baud;
}

int64_t pcTransmit(Board& board, uint8_t byte, int64_t time) {
    LineFrame frame;
    frame.start = std::max(time, board.sci.pcSendFree);
    frame.bitTime = board.sci.pcBitTime;
    frame.data = byte;
    board.sci.rxWire.frames.push_back(frame);
    board.sci.pcSendFree = frame.end();
    updateRequests(board);
    if (board.pinHook) board.pinHook(board, board.cpu.cycles);
    return frame.end();
}

namespace {

void consider(SerialEvent& best, uint64_t cycle, SerialEventKind kind) {
    if (cycle < best.cycle) {
        best.cycle = cycle;
        best.kind = kind;
    }
}

// SCCR2's SBK: the transmitter sends break characters (ten low bits) for as
// long as the bit stays set.
void startBreak(Board& board, int64_t time) {
    Sci& sci = board.sci;
    // A long break (the boot ROM's, until the host sends) must not pile up
    // characters on the wire: those the PC's receiver is done with go, all but
    // the last, which tells that the line was low before the next one.
    const Receiver& pc = sci.pcReceiver;
    int64_t done = pc.inFrame ? pc.frameStart : pc.searchFrom;
    while (sci.txWire.frames.size() > 1 && sci.txWire.frames.front().end() < done) sci.txWire.frames.pop_front();
    LineFrame frame;
    // After a reset a character the PC was receiving is still on the wire.
    frame.start = sci.txWire.frames.empty() ? time : std::max(time, sci.txWire.frames.back().end());
    frame.bitTime = boardBitTime(board);
    frame.isBreak = true;
    sci.txWire.frames.push_back(frame);
    sci.shifterBusy = true;
    sci.shifterBreak = true;
    sci.shifterEnd = frame.end();
    sci.scsr &= static_cast<uint8_t>(~scsrTc);
}

void startShifter(Board& board, int64_t time) {
    LineFrame frame;
    frame.start = time;
    frame.bitTime = boardBitTime(board);
    frame.data = board.sci.tdr;
    frame.dataBits = 8;
    board.sci.txWire.frames.push_back(frame);
    board.sci.shifterBusy = true;
    board.sci.shifterEnd = frame.end();
    board.sci.tdrFull = false;
    board.sci.scsr = static_cast<uint8_t>((board.sci.scsr | scsrTdre) & ~scsrTc);
    if (board.pinHook) board.pinHook(board, cycleOf(time));
}

}  // namespace

// The serial line's next event: the board's receiver and transmitter, the
// idle check, the PC's receiver. Nothing of the timer moves it, so a timer
// register's write leaves it where it was (Board::serialEvent).
SerialEvent findSerialEvent(const Board& board) {
    SerialEvent best;
    // The board's receiver.
    if (board.sci.boardReceiver.inFrame) {
        consider(best, cycleOf(board.sci.boardReceiver.frameStart + 19 * board.sci.boardReceiver.frameBit / 2),
                 SerialEventKind::ReceiverSample);
    } else {
        int64_t edge = nextFallingEdge(board.sci.rxWire, board.sci.boardReceiver.searchFrom);
        if (edge >= 0) consider(best, cycleOf(edge), SerialEventKind::ReceiverStart);
    }
    if (board.sci.shifterBusy) consider(best, cycleOf(board.sci.shifterEnd), SerialEventKind::ShifterEnd);
    if (board.sci.idleCheckAt >= 0) consider(best, cycleOf(board.sci.idleCheckAt), SerialEventKind::IdleCheck);
    // The PC's receiver.
    if (board.sci.pcReceiver.inFrame) {
        consider(best, cycleOf(board.sci.pcReceiver.frameStart + 19 * board.sci.pcReceiver.frameBit / 2), SerialEventKind::PcSample);
    } else {
        int64_t edge = nextFallingEdge(board.sci.txWire, board.sci.pcReceiver.searchFrom);
        if (edge >= 0) consider(best, cycleOf(edge), SerialEventKind::PcStart);
    }
    return best;
}

void processSerialEvent(Board& board, const SerialEvent& event) {
    switch (event.kind) {
    case SerialEventKind::None: break;
    case SerialEventKind::ReceiverStart: {
        Receiver& receiver = board.sci.boardReceiver;
        receiver.inFrame = true;
        receiver.frameStart = nextFallingEdge(board.sci.rxWire, receiver.searchFrom);
        receiver.frameBit = boardBitTime(board);
        board.sci.idleCheckAt = -1;
        break;
    }
    case SerialEventKind::ReceiverSample: {
        Receiver& receiver = board.sci.boardReceiver;
        int64_t sampleTime = receiver.frameStart + 19 * receiver.frameBit / 2;
        ReceivedCharacter character = sampleFrame(board.sci.rxWire, receiver.frameStart, receiver.frameBit, 8);
        receiver.inFrame = false;
        receiver.searchFrom = sampleTime;
        trimWire(board.sci.rxWire, receiver.frameStart);
        if (!character.noise && (board.sci.sccr2 & 0x04)) {
            if (board.sci.scsr & scsrRdrf) {
                board.sci.scsr |= scsrOr;
            } else {
                board.sci.rdr = static_cast<uint8_t>(character.data);
                board.sci.scsr = static_cast<uint8_t>((board.sci.scsr & ~scsrFe) | scsrRdrf |
                                                  (character.framingError ? scsrFe : 0));
            }
            board.sci.idleCheckAt = sampleTime + 10 * receiver.frameBit;
        }
        break;
    }
    case SerialEventKind::IdleCheck:
        board.sci.idleCheckAt = -1;
        if (!board.sci.boardReceiver.inFrame) board.sci.scsr |= scsrIdle;
        break;
    case SerialEventKind::ShifterEnd:
        if ((board.sci.sccr2 & 0x09) == 0x09) {
            startBreak(board, board.sci.shifterEnd);
        } else if (board.sci.tdrFull && (board.sci.sccr2 & 0x08)) {
            // After a break the line is high for at least one bit, so that
            // the next start bit can be seen.
            int64_t start = board.sci.shifterEnd + (board.sci.shifterBreak ? boardBitTime(board) : 0);
            board.sci.shifterBreak = false;
            startShifter(board, start);
        } else {
            board.sci.shifterBusy = false;
            board.sci.shifterBreak = false;
            board.sci.scsr |= scsrTc;
        }
        break;
    case SerialEventKind::PcStart: {
        Receiver& receiver = board.sci.pcReceiver;
        receiver.inFrame = true;
        receiver.frameStart = nextFallingEdge(board.sci.txWire, receiver.searchFrom);
        receiver.frameBit = board.sci.pcBitTime > 0 ? board.sci.pcBitTime : boardBitTime(board);
        break;
    }
    case SerialEventKind::PcSample: {
        Receiver& receiver = board.sci.pcReceiver;
        int64_t sampleTime = receiver.frameStart + 19 * receiver.frameBit / 2;
        ReceivedCharacter character = sampleFrame(board.sci.txWire, receiver.frameStart, receiver.frameBit, 8);
        receiver.inFrame = false;
        receiver.searchFrom = sampleTime;
        trimWire(board.sci.txWire, receiver.frameStart);
        if (!character.noise) board.sci.pcInbox.push_back(static_cast<uint8_t>(character.data));
        break;
    }
    }
}

namespace {

Moved writeSciBits(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    Sci& sci = board.sci;
    switch (offset) {
    case regBaud: sci.baud = value; return lineToo();
    case regSccr1: sci.sccr1 = value; return lineToo();
    case regSccr2:
        sci.sccr2 = value;
        if ((value & 0x09) == 0x09 && !sci.shifterBusy) {
            startBreak(board, static_cast<int64_t>(cycle) * subCycles);
            return lineToo();
        }
        return onlyLines();
    case regScdr:
        if (sci.scsrSeen & scsrTc) sci.scsr &= static_cast<uint8_t>(~scsrTc);
        sci.scsrSeen &= static_cast<uint8_t>(~(scsrTdre | scsrTc));
        sci.tdr = value;
        sci.tdrFull = true;
        sci.scsr &= static_cast<uint8_t>(~scsrTdre);
        if (!sci.shifterBusy && (sci.sccr2 & 0x08)) startShifter(board, static_cast<int64_t>(cycle) * subCycles);
        return lineToo();
    default: return {};  // SCSR: read only
    }
}

}  // namespace

void writeSciRegister(Board& board, uint8_t offset, uint8_t value, uint64_t cycle) {
    afterWrite(board, writeSciBits(board, offset, value, cycle));
    if (board.pinHook) board.pinHook(board, cycle);
}

void resetSci(Board& board, uint64_t now) {
    Sci& sci = board.sci;
    sci.baud = 0x04;
    sci.sccr1 = sci.sccr2 = 0;
    sci.scsr = scsrTdre | scsrTc;
    sci.scsrSeen = 0;
    sci.rdr = sci.tdr = 0;
    sci.tdrFull = false;
    sci.shifterBusy = false;
    sci.shifterBreak = false;
    sci.idleCheckAt = -1;
    sci.boardReceiver = Receiver{};
    sci.boardReceiver.searchFrom = static_cast<int64_t>(now) * subCycles - 1;
    // A frame the board was sending breaks off: nothing of it is left on the wire.
    while (!sci.txWire.frames.empty() && sci.txWire.frames.back().end() > static_cast<int64_t>(now) * subCycles &&
           !(sci.pcReceiver.inFrame && sci.txWire.frames.back().start <= sci.pcReceiver.frameStart))
        sci.txWire.frames.pop_back();
}

}  // namespace hc11
