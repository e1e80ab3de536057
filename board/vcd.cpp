#include "board/vcd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hc11 {

namespace {

// The signals in the file's order; their identifier codes are '!' + index.
constexpr const char* signalNames[pinDumpSignals] = {
    "PA0", "PA1", "PA2", "PA3", "PA4", "PA5", "PA6", "PA7",
    "PD0_RXD", "PD1_TXD", "PD2_MISO", "PD3_MOSI", "PD4_SCK", "PD5_SS",
    "PE0", "PE1", "PE2", "PE3", "PE4", "PE5", "PE6", "PE7",
    "PG0", "PG1", "PG2", "PG3", "PG4", "PG5", "PG6", "PG7",
    "XIRQ", "IRQ"};
constexpr int firstA = 0, rxd = 8, txd = 9, firstD = 8, firstE = 14, firstG = 22, xirq = 30, irq = 31;

// 10 ns units from sub-cycles: a sub-cycle is 4 / (256 * crystal) seconds,
// which is 1562500 / crystal units.
int64_t unitsOf(const PinDump& dump, int64_t subTime) {
    if (subTime <= 0) return 0;
    return static_cast<int64_t>(static_cast<unsigned __int128>(subTime) * 1562500u / dump.crystalHz);
}

char levelOf(bool driven, bool high) { return driven ? (high ? '1' : '0') : 'z'; }

void put(PinDump& dump, const char* text) {
    if (!dump.failed && std::fputs(text, dump.file) < 0) {
        dump.failed = true;
        dump.error = errno ? errno : EIO;
    }
}

// The levels that differ from those last written, at the pending time.
void writeChanges(PinDump& dump) {
    if (dump.level == dump.shown) return;
    int64_t units = unitsOf(dump, dump.now - dump.origin);
    char line[32];
    if (units > dump.written) {
        std::snprintf(line, sizeof line, "#%lld\n", static_cast<long long>(units));
        put(dump, line);
        dump.written = units;
    }
    for (int i = 0; i < pinDumpSignals; ++i) {
        if (dump.level[i] == dump.shown[i]) continue;
        line[0] = dump.level[i];
        line[1] = static_cast<char>('!' + i);
        line[2] = '\n';
        line[3] = 0;
        put(dump, line);
    }
    dump.shown = dump.level;
}

// Moves the pending time on to subTime (never back); the levels set so far
// belong to the time before.
void moveTo(PinDump& dump, int64_t subTime) {
    if (subTime <= dump.now) return;
    writeChanges(dump);
    dump.now = subTime;
}

// The levels of the port pins now, as the registers and the output compares
// drive them; the wires' levels (PD0, PD1 within a frame) come from their frames.
void takePortLevels(PinDump& dump, const Board& board) {
    // Port A: PA0-PA2 follow PORTA where DDRA makes them outputs; PA4-PA7
    // show the output compare latches wherever a compare acts on them or DDRA
    // drives them; PA3 as the board's XIRQ wiring gives it (an input is held
    // high by XIRQ's pull-up).
    uint8_t ddra = board.timer.ddra;
    uint8_t connected = board.timer.oc1m & 0xF0;
    if (board.timer.tctl1 & 0xC0) connected |= 0x40;  // OC2 on PA6
    if (board.timer.tctl1 & 0x30) connected |= 0x20;  // OC3 on PA5
    if (board.timer.tctl1 & 0x0C) connected |= 0x10;  // OC4 on PA4
    for (int bit = 0; bit < 3; ++bit)
        dump.level[firstA + bit] = levelOf(ddra & (1 << bit), board.timer.porta & (1 << bit));
    bool oc5Connected = !(board.timer.pactl & 0x04) && ((board.timer.tctl1 & 0x03) || (board.timer.oc1m & 0x08));
    bool pa3 = !(ddra & 0x08) || (oc5Connected ? (board.timer.ocLatch & 0x08) : (board.timer.porta & 0x08));
    dump.level[firstA + 3] = pa3 ? '1' : '0';
    for (int bit = 4; bit < 8; ++bit)
        dump.level[firstA + bit] = levelOf((ddra | connected) & (1 << bit), board.timer.ocLatch & (1 << bit));
    // Port D: PD0 is the PC's line into RxD, PD1 the SCI's TxD while the
    // transmitter is enabled (TE); else PORTD where DDRD makes it an output.
    uint8_t portd = board.plainRegisters[regPortd], ddrd = board.plainRegisters[regDdrd];
    for (int bit = 2; bit < 6; ++bit) dump.level[firstD + bit] = levelOf(ddrd & (1 << bit), portd & (1 << bit));
    dump.rx.idle = '1';
    dump.tx.idle = (board.sci.sccr2 & 0x08) ? '1' : levelOf(ddrd & 0x02, portd & 0x02);
    if (dump.rx.slot == 0) dump.level[rxd] = dump.rx.idle;
    if (dump.tx.slot == 0) dump.level[txd] = dump.tx.idle;
    // Port E is the A/D converter's inputs: nothing drives them on this board.
    for (int bit = 0; bit < 8; ++bit) dump.level[firstE + bit] = 'z';
    uint8_t portg = board.plainRegisters[regPortg], ddrg = board.plainRegisters[regDdrg];
    for (int bit = 0; bit < 8; ++bit) dump.level[firstG + bit] = levelOf(ddrg & (1 << bit), portg & (1 << bit));
    dump.level[xirq] = board.xirqPin ? '0' : '1';  // the line as the CPU sees it
    dump.level[irq] = '1';  // pulled up; nothing on this board pulls it low
}

// New frames from the board's wire; a frame under way or still to come that
// the wire no longer holds was broken off by a reset, now.
void takeFrames(DumpedWire& dumped, const Wire& wire, int64_t now) {
    for (DumpedFrame& copy : dumped.frames) {
        if (copy.cutAt != INT64_MAX || copy.frame.end() <= now) continue;
        bool held = false;
        for (const LineFrame& frame : wire.frames) held = held || frame.start == copy.frame.start;
        if (!held) copy.cutAt = std::max(now, copy.frame.start);
    }
    for (const LineFrame& frame : wire.frames) {
        if (frame.start <= dumped.lastCopied || frame.end() <= now) continue;  // over before the dump began
        dumped.frames.push_back(DumpedFrame{frame});
        dumped.lastCopied = frame.start;
    }
}

// The time of the first frame's next bit boundary; INT64_MAX without one.
int64_t nextBoundary(const DumpedWire& wire) {
    if (wire.frames.empty()) return INT64_MAX;
    const DumpedFrame& first = wire.frames.front();
    int64_t time = first.frame.start + wire.slot * first.frame.bitTime;
    return std::min(time, first.cutAt);
}

// Crosses that boundary: the start bit, a data bit, the stop bit, the end.
void crossBoundary(DumpedWire& wire, char& level) {
    const DumpedFrame& first = wire.frames.front();
    int last = first.frame.dataBits + 2;
    int64_t time = first.frame.start + wire.slot * first.frame.bitTime;
    if (wire.slot >= last || time >= first.cutAt) {
        level = wire.idle;
        wire.frames.pop_front();
        wire.slot = 0;
        return;
    }
    if (wire.slot == 0)
        level = '0';
    else if (wire.slot <= first.frame.dataBits)
        level = (first.frame.data >> (wire.slot - 1)) & 1 ? '1' : '0';
    else
        level = '1';
    ++wire.slot;
}

// Writes both wires' bit boundaries up to until, in time order.
void writeWires(PinDump& dump, int64_t until) {
    for (;;) {
        int64_t tx = nextBoundary(dump.tx), rx = nextBoundary(dump.rx);
        int64_t next = std::min(tx, rx);
        if (next > until || next == INT64_MAX) return;
        moveTo(dump, next);
        if (tx == next) crossBoundary(dump.tx, dump.level[txd]);
        if (rx == next) crossBoundary(dump.rx, dump.level[rxd]);
    }
}

void observe(PinDump& dump, const Board& board, uint64_t cycle) {
    int64_t now = static_cast<int64_t>(cycle) * subCycles;
    takeFrames(dump.tx, board.sci.txWire, now);
    takeFrames(dump.rx, board.sci.rxWire, now);
    writeWires(dump, now);
    moveTo(dump, now);
    takePortLevels(dump, board);
}

void pinHook(Board& board, uint64_t cycle) { observe(*static_cast<PinDump*>(board.pinHookContext), board, cycle); }

}  // namespace

bool startPinDump(PinDump& dump, Board& board, const std::string& path, int& error) {
    // Not blocking on a FIFO that nobody reads (ENXIO then); blocking again
    // once open, for the writes.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        error = errno;
        if (fd >= 0) ::close(fd);
        return false;
    }
    dump = PinDump{};
    dump.file = file;
    dump.crystalHz = board.crystalHz;
    dump.now = static_cast<int64_t>(board.cpu.cycles) * subCycles;
    char line[160];
    std::snprintf(line, sizeof line,
                  "$comment MC68HC11F1, virtual TAVO board: crystal %u Hz, E clock %u Hz $end\n"
                  "$timescale 10 ns $end\n$scope module tavo $end\n",
                  board.crystalHz, eClock(board));
    put(dump, line);
    for (int i = 0; i < pinDumpSignals; ++i) {
        std::snprintf(line, sizeof line, "$var wire 1 %c %s $end\n", '!' + i, signalNames[i]);
        put(dump, line);
    }
    put(dump, "$upscope $end\n$enddefinitions $end\n");
    // Times count from the start of the dump.
    dump.origin = dump.now;
    dump.tx.lastCopied = dump.rx.lastCopied = INT64_MIN;
    takeFrames(dump.tx, board.sci.txWire, dump.now);
    takeFrames(dump.rx, board.sci.rxWire, dump.now);
    dump.shown.fill(' ');
    takePortLevels(dump, board);
    put(dump, "#0\n$dumpvars\n");
    for (int i = 0; i < pinDumpSignals; ++i) {
        std::snprintf(line, sizeof line, "%c%c\n", dump.level[i], '!' + i);
        put(dump, line);
    }
    put(dump, "$end\n");
    dump.shown = dump.level;
    dump.written = 0;
    board.pinHook = pinHook;
    board.pinHookContext = &dump;
    return true;
}

bool finishPinDump(PinDump& dump, Board& board, int& error) {
    if (!dump.file) return true;
    observe(dump, board, board.cpu.cycles);
    writeWires(dump, INT64_MAX - 1);
    writeChanges(dump);
    // A last time stamp, so that a viewer shows the last level for as long
    // as the run went on.
    int64_t units = unitsOf(dump, dump.now - dump.origin);
    if (units > dump.written) {
        char line[32];
        std::snprintf(line, sizeof line, "#%lld\n", static_cast<long long>(units));
        put(dump, line);
    }
    if (board.pinHookContext == &dump) {
        board.pinHook = nullptr;
        board.pinHookContext = nullptr;
    }
    if (std::fclose(dump.file) != 0 && !dump.failed) {
        dump.failed = true;
        dump.error = errno;
    }
    dump.file = nullptr;
    error = dump.error;
    return !dump.failed;
}

}  // namespace hc11
