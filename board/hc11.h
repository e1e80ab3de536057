// The MC68HC11F1 of the virtual TAVO board: CPU registers, the chip's memory
// map (RAM, register block, EEPROM placed by CONFIG, boot ROM, external RAM),
// SCI with a bit-level serial line, timer with output compares (OC5's pin wired
// to XIRQ), COP, EEPROM and CONFIG programming, reset modes.
//
// The CPU core owns no memory: every access goes through the board record,
// which keeps a page map for plain memory and decodes the rest. Peripherals are
// advanced lazily, to the exact E cycle, when the CPU touches a register or a
// scheduled event (compare match, character end, COP time-out) is due.
//
// Time is counted in E cycles from power-up (E = crystal / 4, 2 MHz on the
// board's standard 8 MHz crystal; the crystal is a setting of the board). The
// serial line uses sub-cycles (1/256 E cycle) so that a sender's bit time at
// any baud rate is kept to a fraction of a cycle.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace hc11 {

// Condition code bits.
constexpr uint8_t ccrS = 0x80, ccrX = 0x40, ccrH = 0x20, ccrI = 0x10, ccrN = 0x08, ccrZ = 0x04, ccrV = 0x02,
                  ccrC = 0x01;

// The board's standard crystal; Board::crystalHz holds the one in use.
constexpr uint32_t crystalHz = 8000000;
constexpr uint32_t eClockHz = crystalHz / 4;
// The crystals the virtual board accepts: the F1 runs its E clock up to 5 MHz.
constexpr uint32_t minimumCrystalHz = 1000000, maximumCrystalHz = 20000000;
// The pattern external RAM holds at power-up: $41 is an undefined opcode, so a
// program that runs into memory it never wrote traps at once (and reads a
// value that is plainly not a cleared cell).
constexpr uint8_t externalFillByte = 0x41;
constexpr int64_t subCycles = 256;  // serial line time resolution per E cycle

// Register block offsets (F1).
enum Register : uint8_t {
    regPorta = 0x00, regDdra = 0x01, regPortg = 0x02, regDdrg = 0x03, regPortb = 0x04, regPortf = 0x05,
    regPortc = 0x06, regDdrc = 0x07, regPortd = 0x08, regDdrd = 0x09, regPorte = 0x0A, regCforc = 0x0B,
    regOc1m = 0x0C, regOc1d = 0x0D, regTcnt = 0x0E, regTic1 = 0x10, regToc1 = 0x16, regToc5 = 0x1E,
    regTctl1 = 0x20, regTctl2 = 0x21, regTmsk1 = 0x22, regTflg1 = 0x23, regTmsk2 = 0x24, regTflg2 = 0x25,
    regPactl = 0x26, regPacnt = 0x27, regSpcr = 0x28, regSpsr = 0x29, regSpdr = 0x2A, regBaud = 0x2B,
    regSccr1 = 0x2C, regSccr2 = 0x2D, regScsr = 0x2E, regScdr = 0x2F, regAdctl = 0x30, regBprot = 0x35,
    regOpt2 = 0x38, regOption = 0x39, regCoprst = 0x3A, regPprog = 0x3B, regHprio = 0x3C, regInit = 0x3D,
    regTest1 = 0x3E, regConfig = 0x3F, regCsstrh = 0x5C, regCsctl = 0x5D, regCsgadr = 0x5E, regCsgsiz = 0x5F,
};
constexpr int registerBlockSize = 0x60;

// SCSR bits.
constexpr uint8_t scsrTdre = 0x80, scsrTc = 0x40, scsrRdrf = 0x20, scsrIdle = 0x10, scsrOr = 0x08, scsrNf = 0x04,
                  scsrFe = 0x02;
// PPROG bits.
constexpr uint8_t pprogByte = 0x10, pprogRow = 0x08, pprogErase = 0x04, pprogEelat = 0x02, pprogEpgm = 0x01;

enum class ResetMode : uint8_t { Bootstrap, SingleChip, Expanded, SpecialTest };

struct Cpu {
    uint8_t a = 0, b = 0, ccr = ccrS | ccrX | ccrI;
    uint16_t x = 0, y = 0, sp = 0, pc = 0;
    uint64_t cycles = 0;        // E cycles since power-up; start of the next instruction
    bool waiting = false;       // WAI: registers stacked, waiting for an interrupt
    bool stopped = false;       // STOP: clocks halted
    bool testing = false;       // TEST in a special mode: counting on the address bus until reset
    bool inhibitOnce = false;   // CLI/TAP cleared I: one more instruction before an I-interrupt
    bool inhibitXirqOnce = false;  // TAP cleared X: one more instruction before XIRQ
};

// One character on a wire: start bit, data bits (LSB first), stop bit, each
// bitTime long (in sub-cycles), starting at start.
struct LineFrame {
    int64_t start = 0;
    int64_t bitTime = 0;
    uint16_t data = 0;
    uint8_t dataBits = 8;
    bool isBreak = false;  // a break character: low through the stop bit as well
    int64_t end() const { return start + bitTime * (dataBits + 2); }
};

// A wire idles high; frames never overlap and come in time order.
struct Wire {
    std::deque<LineFrame> frames;
};
int lineLevel(const Wire&, int64_t time);
// The first high-to-low transition at a time > after; -1 if none is on the wire.
int64_t nextFallingEdge(const Wire&, int64_t after);
// Drops frames that ended before time.
void trimWire(Wire&, int64_t time);

// A UART receiver sampling a wire at its own bit time: it waits for a falling
// edge, then samples every bit in its middle (start bit at 0.5, data bits at
// 1.5 .. 8.5, the stop bit at 9.5 bit times).
struct Receiver {
    bool inFrame = false;
    int64_t frameStart = 0;
    int64_t frameBit = 0;
    int64_t searchFrom = 0;  // edges before this have been consumed
};
struct ReceivedCharacter {
    uint16_t data = 0;
    bool framingError = false;
    bool noise = false;
};
ReceivedCharacter sampleFrame(const Wire&, int64_t frameStart, int64_t bitTime, int dataBits);

// The SCI and the serial line at its pins: the board's receiver and
// transmitter, and the PC's UART on the other end.
struct Sci {
    uint8_t baud = 0x04, sccr1 = 0, sccr2 = 0, scsr = scsrTdre | scsrTc, rdr = 0, tdr = 0;
    uint8_t scsrSeen = 0;      // flags read in SCSR since, for the clearing sequences
    bool tdrFull = false;
    bool shifterBusy = false;
    bool shifterBreak = false; // the shifter sends a break character (SCCR2 SBK)
    int64_t shifterEnd = 0;    // sub-cycles
    int64_t idleCheckAt = -1;  // IDLE is set if no start bit arrives before this
    Wire rxWire;               // PC -> board
    Wire txWire;               // board -> PC
    Receiver boardReceiver;
    // The PC's UART on the other end of the line.
    int64_t pcBitTime = 0;     // sub-cycles per bit at the PC's baud
    Receiver pcReceiver;
    std::deque<uint8_t> pcInbox;  // bytes completely received by the PC
    int64_t pcSendFree = 0;       // the PC's transmitter is free from this time on
    // The serial line's own next event (the board's receiver and transmitter,
    // the PC's receiver), kept apart so that a timer register's write
    // recomputes only the timer's; Board::nextEvent is the earlier of the
    // line's and the timer's (a kept cycle of 0 means: look again).
    uint64_t serialEvent = 0;
};

// The timer with its port A pins (the output compares), the real-time
// interrupt and the COP, which count E cycles as well.
struct Timer {
    // The cycle at which TCNT would have counted 0 had it always run at the
    // current prescale. Signed: a rate chosen soon after power-up puts it
    // before cycle 0 (count x rate is more than the cycles gone by).
    int64_t timerBase = 0;
    uint8_t prescaleShift = 0;  // TCNT counts every 1 << prescaleShift E cycles (1, 4, 8, 16)
    uint64_t timerLast = 0;  // timer events processed up to and including this cycle
    std::array<uint16_t, 5> toc{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint8_t tctl1 = 0, tctl2 = 0, tmsk1 = 0, tflg1 = 0, tmsk2 = 0, tflg2 = 0, pactl = 0, oc1m = 0, oc1d = 0;
    uint8_t porta = 0, ddra = 0;
    uint8_t ocLatch = 0xF8;  // output compare pin latches PA7..PA3
    uint8_t tcntLowLatch = 0;
    bool tcntLatched = false;
    uint64_t rtiBase = 0;
    uint64_t copBase = 0;
    uint8_t copArm = 0;  // 1 after $55 was written to COPRST
    // The timer's next event and its sources (bits 0-4 the output compares,
    // 5 the overflow, 6 the real-time interrupt, 7 the COP), kept exact: a
    // compare register's write compares only its own new match.
    uint64_t timerEvent = 0;
    uint8_t timerSources = 0;
};

// The EEPROM array, the CONFIG cell and their programming (PPROG, BPROT).
struct EepromAndConfig {
    std::array<uint8_t, 512> cells{};
    uint8_t configCell = 0xFF;  // the CONFIG EEPROM cell
    uint8_t bprot = 0x1F, pprog = 0;
    bool latchValid = false;
    uint16_t latchAddress = 0;
    uint8_t latchData = 0xFF;
    uint64_t pulseStart = 0;
    uint64_t rcClockSince = 0;  // OPTION's CSEL was set at this cycle (the RC clock's start)
    bool nonVolatileChanged = false;  // EEPROM or CONFIG cell changed since last saved
};

// The F1's chip selects; only CSPROG has something wired (the external RAM).
struct ChipSelects {
    uint8_t csstrh = 0, csctl = 0, csgadr = 0, csgsiz = 0;
    uint16_t csprogBase = 0x0000;  // CSPROG selects csprogBase-$FFFF while Board::externalOn
    uint8_t csprogStretch = 0;
};

struct Board {
    Cpu cpu;
    uint32_t crystalHz = hc11::crystalHz;  // E = crystalHz / 4

    // --- memory -------------------------------------------------------------
    std::array<uint8_t, 1024> ram{};
    // 32 KB of RAM on the program chip select; its address lines are A0-A14,
    // so wherever CSPROG selects it, address & $7FFF is the cell.
    std::array<uint8_t, 32768> external{};
    std::array<uint8_t, 256> bootRom{};     // $BF00-$BFFF
    // The page map, rebuilt whenever INIT, CONFIG, HPRIO, PPROG's EELAT or a
    // chip-select register changes: a page of plain memory that every byte of
    // answers alike without side effects has its backing store here; nullptr
    // means decode byte by byte (registers, pages split between resources,
    // EEPROM while latched, stretched external pages, nothing at all).
    std::array<uint8_t*, 256> readPage{};
    std::array<uint8_t*, 256> writePage{};
    std::array<uint8_t, 256> pageStretch{};  // E cycles CSPROG's stretch adds to each access of the page
    uint16_t ramBase = 0x0000, registerBase = 0x1000, eepromBase = 0xFE00;
    bool eepromOn = true, bootRomOn = true, externalOn = false;
    uint32_t stretchCycles = 0;  // stretch of the accesses made so far in this instruction

    // --- system registers ---------------------------------------------------
    ResetMode pinMode = ResetMode::Bootstrap;  // MODA/MODB at the last reset
    uint8_t hprio = 0xC5, init = 0x01, config = 0xFF, option = 0x00, test1 = 0, opt2 = 0;
    std::array<uint8_t, registerBlockSize> plainRegisters{};  // ports and registers with no behaviour
    uint64_t resetCycle = 0;
    // The time-protected registers written since reset in a normal mode
    // (bit 0 TMSK2, 1 OPTION, 2 BPROT, 3 INIT): only the first write of each
    // in the 64 E cycles after reset changes their protected bits.
    uint8_t timeProtectedWrites = 0;
    bool externalXirqLow = false;  // a test may pull XIRQ low from outside

    // --- peripherals ------------------------------------------------------------
    Sci sci;
    Timer timer;
    EepromAndConfig eeprom;
    ChipSelects chipSelects;

    // The earliest cycle at which a peripheral needs attention. Kept exact:
    // recomputed whenever a register write, an event or the PC's line changes
    // what comes next, so that nothing runs for the cycles in between.
    uint64_t nextEvent = 0;
    bool requestPending = false;  // an I-maskable source requests (cached for the CPU)
    bool xirqPin = false;         // XIRQ is low (cached for the CPU)
    bool copResetPending = false; // the COP timed out; the reset comes at the next boundary

    // --- run bookkeeping ---------------------------------------------------------
    bool trapHit = false;        // an illegal opcode trapped (for --run)
    uint16_t trapAddress = 0;
    bool testHit = false;        // TEST ran in a special mode: the board hangs until reset
    uint16_t testAddress = 0;
    uint8_t lastVectorTaken = 0;  // low byte of the last vector address fetched
    // stopAtUnhandled: the pseudo-vectors $00C4-$00FF as the monitor left
    // them; a slot that still holds its three bytes has no handler of the
    // program's either. Empty: only a slot without a JMP counts as unhandled.
    const uint8_t* monitorSlots = nullptr;

    // --- pins ----------------------------------------------------------------------
    // Called where a pin may change (a register write, an output compare's
    // pin action, a frame put on a wire, a reset), with the cycle it changes
    // in; empty unless a dump of the pins runs (board/vcd.h).
    void (*pinHook)(Board&, uint64_t cycle) = nullptr;
    void* pinHookContext = nullptr;
};

// Powers the board up: RAM cleared, external RAM filled with fill, EEPROM and
// CONFIG cell erased, then reset. The crystal is the one set in the record.
void powerUp(Board&, ResetMode, uint8_t fill = externalFillByte);
inline uint32_t eClock(const Board& board) { return board.crystalHz / 4; }
// A reset with the mode pins set for mode: RAM, EEPROM and external RAM keep their
// contents, CONFIG is copied from its cell, registers take their reset values.
void resetBoard(Board&, ResetMode);
void rebuildMemoryMap(Board&);
// The COP's reset: like a reset pin, but through the COP-failure vector.
void copReset(Board&);
// Recomputes the cached XIRQ and interrupt-request state and the next event.
void updateRequests(Board&);
// The same after a change of timer state alone (a compare, the prescaler,
// the RTI or COP rate): the serial line's next event stays as it was.
void updateTimerEvent(Board&);

// Bus access as the CPU sees it, cycle = the E cycle of the access (for
// registers). A stretched external access adds its cycles to stretchCycles,
// which the CPU adds to the instruction; later accesses of the instruction
// fall that much later.
uint8_t readSlow(Board&, uint16_t address, uint64_t cycle);
void writeSlow(Board&, uint16_t address, uint8_t value, uint64_t cycle);
inline uint8_t readByte(Board& board, uint16_t address, uint64_t cycle) {
    uint8_t* page = board.readPage[address >> 8];
    return page ? page[address & 0xFF] : readSlow(board, address, cycle);
}
inline void writeByte(Board& board, uint16_t address, uint8_t value, uint64_t cycle) {
    uint8_t* page = board.writePage[address >> 8];
    if (page)
        page[address & 0xFF] = value;
    else
        writeSlow(board, address, value, cycle);
}
// A read without side effects (dumps, tests, the tracer).
uint8_t peekByte(const Board&, uint16_t address);
// Puts bytes into memory as a loader would (RAM, external RAM where CSPROG
// selects it; EEPROM cells too).
void pokeByte(Board&, uint16_t address, uint8_t value);

// Brings every peripheral up to cycle (inclusive).
void advancePeripherals(Board&, uint64_t cycle);
// Whether an I-maskable interrupt source is requesting (the timer's flags
// under their masks, the SCI's under SCCR2's enables).
inline bool maskableRequest(const Board& board) {
    if ((board.timer.tflg1 & board.timer.tmsk1) || (board.timer.tflg2 & board.timer.tmsk2 & 0xF0)) return true;
    uint8_t s = board.sci.scsr, c2 = board.sci.sccr2;
    return ((c2 & 0x80) && (s & scsrTdre)) || ((c2 & 0x40) && (s & scsrTc)) ||
           ((c2 & 0x20) && (s & (scsrRdrf | scsrOr))) || ((c2 & 0x10) && (s & scsrIdle));
}
uint16_t timerCount(const Board&, uint64_t cycle);

// Runs one instruction (or one interrupt entry, or one idle slice while waiting
// or stopped); returns the cycles it took.
int step(Board&);

// Why runUntil returned.
enum class RunStop : uint8_t {
    Limit,   // cpu.cycles reached the cycle asked for
    Trap,    // an undefined opcode is next (stopAtTrap); nothing of it has run, pc points at it
    Vector,  // a vector was fetched (stopAtVector): interrupt entry, SWI, trap, reset; see lastVectorTaken
    PcByte,  // the PC has received a byte (stopAtPcByte); it waits in pcInbox
    Test,    // TEST ran in a special mode (stopAtTrap): the chip hangs until reset; see testAddress
    Unhandled,  // a vector led into a pseudo-vector ($00C4-$00FF) that holds no JMP (stopAtUnhandled)
};
// Stops a caller may ask runUntil for, besides the cycle.
// stopAtUnhandled looks at each vector fetched at the boundary after it and
// stops only where nothing handles the interrupt (no JMP in the pseudo-vector,
// or still the monitor's own, see monitorSlots); it clears lastVectorTaken
// once it has looked, so that the run goes on without a return per interrupt.
constexpr unsigned stopAtTrap = 1, stopAtVector = 2, stopAtPcByte = 4, stopAtUnhandled = 8;
// Runs until cpu.cycles >= cycle or one of the stops comes, at an instruction
// boundary. Clears lastVectorTaken first.
RunStop runUntil(Board&, uint64_t cycle, unsigned stops = 0);

// The PC side of the line.
void setPcBaud(Board&, uint32_t baud);
// Puts one character from the PC on the wire at the PC's bit time, as early as
// its transmitter is free but not before time; returns the frame's end.
int64_t pcTransmit(Board&, uint8_t byte, int64_t time);
int64_t boardBitTime(const Board&);

}  // namespace hc11
