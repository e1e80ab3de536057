// The 68HC11 CPU core: one dispatch on the opcode (page prefix included) with
// the addressing mode, length and E cycles of every legal opcode of the four
// pages folded in at compile time from the shared opcode table; exact flags,
// the illegal-opcode trap on every page and the interrupt logic.
//
// The run loop keeps the registers in locals and executes instructions on a
// fast path for as long as nothing can happen at an instruction boundary: no
// peripheral event is due before the next one, no interrupt can be taken, no
// register was touched. Everything else (events, interrupt entry, WAI, STOP,
// the COP's reset, the caller's stops) goes through the boundary path, which
// works on the board record. Either way every E cycle falls where the chip has
// it: the fast path only leaves out checks whose answer is known.
#include "board/hc11_execute.h"

namespace hc11 {
namespace {

// The interrupt just entered at pc (a pseudo-vector) finds no handler: no
// JMP there, or still the monitor's own three bytes.
bool unhandledSlot(const Board& board, uint16_t pc) {
    if (peekByte(board, pc) != 0x7E) return true;
    if (!board.monitorSlots) return false;
    for (uint16_t a = pc; a < pc + 3 && a <= 0xFF; ++a)
        if (peekByte(board, a) != board.monitorSlots[a - 0xC4]) return false;
    return true;
}

// The highest-priority I-maskable request; 0 if none. HPRIO's PSEL raises one
// source above the fixed order.
uint8_t highestMaskable(const Board& board) {
    uint8_t pending1 = board.timer.tflg1 & board.timer.tmsk1;
    uint8_t pending2 = board.timer.tflg2 & board.timer.tmsk2 & 0xF0;
    uint8_t s = board.sci.scsr, c2 = board.sci.sccr2;
    bool sci = (c2 & 0xF0) && (((c2 & 0x80) && (s & scsrTdre)) || ((c2 & 0x40) && (s & scsrTc)) ||
               ((c2 & 0x20) && (s & (scsrRdrf | scsrOr))) || ((c2 & 0x10) && (s & scsrIdle)));
    // The sources in the fixed order, one bit each from bit 0 on: IRQ (the
    // pin is not wired on this board), RTI, IC1, IC2, IC3, OC1, OC2, OC3,
    // OC4, OC5, TOF, PAOV, PAI, SPI (not built), SCI.
    static constexpr uint8_t vectors[] = {0xF2, 0xF0, 0xEE, 0xEC, 0xEA, 0xE8, 0xE6, 0xE4,
                                          0xE2, 0xE0, 0xDE, 0xDC, 0xDA, 0xD8, 0xD6};
    // Each PSEL code's place in that order (code 5 names no source).
    static constexpr int8_t placeOfPsel[16] = {10, 11, 12, 13, 14, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // TFLG1's and TFLG2's flags at their places in that order, looked up.
    static constexpr auto places1 = [] {
        std::array<uint16_t, 256> at{};
        for (unsigned flags = 0; flags < 256; ++flags)
            at[flags] = static_cast<uint16_t>((flags & 0x04 ? 1u << 2 : 0u) | (flags & 0x02 ? 1u << 3 : 0u) |
                                              (flags & 0x01 ? 1u << 4 : 0u) |  // IC1-IC3
                                              (flags & 0x80 ? 1u << 5 : 0u) | (flags & 0x40 ? 1u << 6 : 0u) |
                                              (flags & 0x20 ? 1u << 7 : 0u) | (flags & 0x10 ? 1u << 8 : 0u) |
                                              (flags & 0x08 ? 1u << 9 : 0u));  // OC1-OC5
        return at;
    }();
    static constexpr auto places2 = [] {
        std::array<uint16_t, 16> at{};
        for (unsigned high = 0; high < 16; ++high)
            at[high] = static_cast<uint16_t>((high & 0x4 ? 1u << 1 : 0u) |                            // RTI
                                             (high & 0x8 ? 1u << 10 : 0u) | (high & 0x2 ? 1u << 11 : 0u) |
                                             (high & 0x1 ? 1u << 12 : 0u));                          // TOF, PAOV, PAI
        return at;
    }();
    unsigned active = places1[pending1] | places2[pending2 >> 4] | (sci ? 1u << 14 : 0u);
    if (!active) return 0;
    int raised = placeOfPsel[board.hprio & 0x0F];
    if (raised >= 0 && (active & (1u << raised))) return vectors[raised];
    return vectors[std::countr_zero(active)];
}

// Interrupt entry from the instruction boundary: stack, mask, vector.
void enterInterrupt(Board& board, uint8_t vector, bool setX) {
    Cpu& cpu = board.cpu;
    uint64_t start = cpu.cycles;
    if (!cpu.waiting) {
        stackRegisters(board, start + 1);
        cpu.cycles += 10;
    }
    cpu.waiting = false;
    cpu.ccr |= ccrI;
    if (setX) cpu.ccr |= ccrX;
    fetchVector(board, vector, cpu.cycles);
    cpu.cycles += 2;
}

// What happens at an instruction boundary before an instruction may run: the
// COP's reset, a stopped or waiting CPU, XIRQ and the I-maskable interrupts.
// Returns true if the boundary was used up that way (no instruction runs now).
[[gnu::noinline]] bool serviceBoundary(Board& board) {
    Cpu& cpu = board.cpu;
    if (board.copResetPending) {
        board.copResetPending = false;
        copReset(board);
        return true;
    }
    if (cpu.testing) {
        // TEST: the CPU counts on the address bus and takes no interrupt; only
        // a reset (the pin, or the COP if it runs) ends it. The clocks run on.
        cpu.cycles += 64;
        return true;
    }
    const bool xirq = board.xirqPin;

    if (cpu.stopped) {
        // The clocks stand still; XIRQ (or IRQ with I clear) restarts them.
        if (xirq) {
            cpu.stopped = false;
            if (cpu.ccr & ccrX) return true;  // continue after the STOP
            enterInterrupt(board, 0xF4, true);
            return true;
        }
        cpu.cycles += 16;
        board.timer.timerBase += 16;  // TCNT does not count while the clocks stop
        board.timer.rtiBase += 16;
        board.timer.copBase += 16;
        updateRequests(board);  // every timer event moved with them
        return true;
    }

    if (xirq && !(cpu.ccr & ccrX) && !cpu.inhibitXirqOnce) {
        enterInterrupt(board, 0xF4, true);
        cpu.inhibitOnce = false;
        return true;
    }
    cpu.inhibitXirqOnce = false;
    if (!cpu.inhibitOnce) {
        if (!(cpu.ccr & ccrI) && board.requestPending) {
            uint8_t vector = highestMaskable(board);
            if (vector) {
                enterInterrupt(board, vector, false);
                return true;
            }
        }
    }
    cpu.inhibitOnce = false;

    if (cpu.waiting) {
        // WAI: the registers are stacked; time passes until a request comes.
        uint64_t until = board.nextEvent > cpu.cycles ? board.nextEvent : cpu.cycles;
        if (until - cpu.cycles > 64) until = cpu.cycles + 64;
        cpu.cycles = until + 1;
        return true;
    }
    return false;
}

// Whether the next boundaries need no service as long as nothing changes: then
// instructions run back to back on the fast path.
bool calmBoundary(const Board& board) {
    const Cpu& cpu = board.cpu;
    if (board.copResetPending || cpu.stopped || cpu.waiting || cpu.testing || cpu.inhibitOnce || cpu.inhibitXirqOnce)
        return false;
    if (board.xirqPin && !(cpu.ccr & ccrX)) return false;
    return !(board.requestPending && !(cpu.ccr & ccrI));
}

// An undefined opcode traps through the illegal-opcode vector; the stacked
// address is the opcode's first byte (the prefix on pages 2-4).
[[gnu::noinline]] void trapIllegal(Board& board, uint16_t opcodeAddress, bool prefixed, uint64_t begin) {
    Cpu& cpu = board.cpu;
    cpu.pc = opcodeAddress;
    board.trapHit = true;
    board.trapAddress = opcodeAddress;
    uint64_t cycle = begin + (prefixed ? 2 : 1);
    stackRegisters(board, cycle);
    cpu.ccr |= ccrI;
    fetchVector(board, 0xF8, cycle + 10);
    cpu.cycles = begin + (prefixed ? 15 : 14);
}

// Where the dispatch goes for each key (page above opcode): the rows of the
// opcode table in their order, then the labels for the rest.
struct DispatchTable {
    void* at[0x400];
};
// Each prefix and each undefined code of the first page and of the others
// has its own label, so that no label needs the key it came with.
struct SpecialLabels {
    void *undefined, *undefinedPrefixed, *prefix18, *prefix1A, *prefixCD;
};
DispatchTable spreadLabels(void* const* rows, const SpecialLabels& special) {
    DispatchTable table;
    for (unsigned key = 0; key < 0x400; ++key)
        table.at[key] = rowOfKey[key] < opcodeCount ? rows[rowOfKey[key]]
                        : key < 0x100              ? special.undefined
                                                   : special.undefinedPrefixed;
    table.at[0x18] = special.prefix18;
    table.at[0x1A] = special.prefix1A;
    table.at[0xCD] = special.prefixCD;
    return table;
}

// The run loop. With oneStep it returns after one instruction, one interrupt
// entry or one idle slice (step()); otherwise when cpu.cycles reaches limit
// or a stop of stops comes.
//
// Each opcode is a label; every one ends with its own fetch and jump to the
// next (direct threading), so the host predicts each jump on its own.
RunStop run(Board& board, uint64_t limit, unsigned stops, bool oneStep) {
    // A label per opcode for the instruction read from its page; one over
    // the bus (not in plain memory, or running into the next page) runs out
    // of line.
    static void* const pagedLabels[] = {
#define HC11_OPCODE(mnemonic, mode, prefix, opcode, length, cycles) &&paged_##prefix##_##opcode,
#include "isa/opcodes_table.inc"
#undef HC11_OPCODE
    };
    static const DispatchTable pagedTable =
        spreadLabels(pagedLabels, {&&undefined, &&undefinedPrefixed, &&paged18, &&paged1A, &&pagedCD});

    Core core{board, {}};
    core.load();
    Regs& cpu = core.cpu;
    bool unitDone = false;
    const uint8_t* code = nullptr;
    unsigned key = 0;  // dead at every label: none reads the key it came with
    bool prefixed = false;

// Fetches the opcode at cpu.pc and jumps to it. An instruction that lies in
// one plain page is read from there directly; any other goes over the bus.
#define HC11_FETCH()                                                                   \
    do {                                                                               \
        code = board.readPage[cpu.pc >> 8];                                            \
        if (code && (cpu.pc & 0xFF) <= 0xFB) [[likely]] {                              \
            core.limit = reinterpret_cast<uintptr_t>(code) + 0xFC;                     \
            code += cpu.pc & 0xFF;                                                     \
            key = *code++;                                                             \
            goto* pagedTable.at[key];                                                  \
        }                                                                              \
        goto overTheBus;                                                               \
    } while (0)
#define HC11_NEXT()                                                                    \
    do {                                                                               \
        if (core.left <= 0) [[unlikely]]                                               \
            goto boundary;                                                             \
        HC11_FETCH();                                                                  \
    } while (0)
// The next opcode follows the instruction just run, whose page code points
// into: while it lies below the page's limit it is read there at once.
#define HC11_NEXT_SEQUENTIAL()                                                         \
    do {                                                                               \
        if (core.left <= 0) [[unlikely]]                                               \
            goto boundary;                                                             \
        if (reinterpret_cast<uintptr_t>(code) < core.limit) [[likely]] {               \
            key = *code++;                                                             \
            goto* pagedTable.at[key];                                                  \
        }                                                                              \
        HC11_FETCH();                                                                  \
    } while (0)

boundary:
    {
        // The boundary path: on the board record.
        core.writeBack();
        Cpu& state = board.cpu;
        if (board.stretchCycles) {
            // CSPROG's clock stretch: the instruction (or interrupt entry)
            // took that many E cycles longer; the timer and the line ran on.
            state.cycles += board.stretchCycles;
            board.stretchCycles = 0;
        }
        // Events up to the last cycle gone by; none while the clocks stop.
        if (state.cycles > board.nextEvent && !state.stopped) advancePeripherals(board, state.cycles - 1);
        if (board.lastVectorTaken) [[unlikely]] {
            if (stops & stopAtVector) return RunStop::Vector;
            if (stops & stopAtUnhandled) {
                // The boot ROM's vectors point into RAM, where the program
                // puts a JMP to its handler (three bytes per source).
                if (state.pc >= 0x00C4 && state.pc <= 0x00FF && unhandledSlot(board, state.pc))
                    return RunStop::Unhandled;
                board.lastVectorTaken = 0;
            }
        }
        if ((stops & stopAtTrap) && state.testing) return RunStop::Test;
        if ((stops & stopAtPcByte) && !board.sci.pcInbox.empty()) return RunStop::PcByte;
        if (oneStep ? unitDone : state.cycles >= limit) return RunStop::Limit;
        unitDone = true;
        bool used = serviceBoundary(board);
        core.budget = 0;
        core.load();
        if (used) goto boundary;  // the next boundary is serviced too
        if (!oneStep && calmBoundary(board))
            core.setBudget(std::min(limit, board.nextEvent == never ? never : board.nextEvent + 1));
    }
    HC11_FETCH();

#define HC11_PREFIX(prefix) \
    paged##prefix : goto* pagedTable.at[pageKey(0x##prefix) | *code++];
    HC11_PREFIX(18)
    HC11_PREFIX(1A)
    HC11_PREFIX(CD)
#undef HC11_PREFIX

overTheBus:
    core.writeBack();
    {
        BusStep bus = runOverTheBus(board, core.budget);
        core.budget = bus.budget;
        core.load();
        if (bus.kind == BusStep::Test) goto testOpcode;
        if (bus.kind == BusStep::Undefined) goto undefined;
        if (bus.kind == BusStep::UndefinedPrefixed) goto undefinedPrefixed;
    }
    HC11_NEXT();

undefinedPrefixed:
    prefixed = true;
    goto trap;
testOpcode:
    if (board.hprio & 0x40) {
        core.writeBack();
        // TEST is an instruction in the special modes: from here the chip
        // counts on its address bus until reset. In the normal modes it traps
        // like every undefined code.
        Cpu& state = board.cpu;
        state.testing = true;
        board.testHit = true;
        board.testAddress = state.pc;
        state.cycles += 1;
        core.load();
        core.setBudget(0);
        goto boundary;
    }
    goto undefined;
undefined:
    prefixed = false;
trap:
    core.writeBack();
    if (stops & stopAtTrap) {
        board.stretchCycles = 0;  // nothing of it has run
        return RunStop::Trap;
    }
    trapIllegal(board, cpu.pc, prefixed, board.cpu.cycles);
    core.load();
    core.setBudget(0);
    goto boundary;

#define HC11_OPCODE(mnemonic, mode, prefix, opcode, length, cycles)                      \
    paged_##prefix##_##opcode:                                                           \
        if (Op::mnemonic == Op::TEST) goto testOpcode;                                    \
        if (execute<Op::mnemonic, AddressMode::mode, cycles, prefix != 0, true>(core, code)) { \
            code += (length) - 1 - (prefix != 0);                                        \
            HC11_NEXT_SEQUENTIAL();                                                      \
        }                                                                                \
        HC11_NEXT();
#include "isa/opcodes_table.inc"
#undef HC11_OPCODE
#undef HC11_NEXT_SEQUENTIAL
#undef HC11_NEXT
#undef HC11_FETCH
}

}  // namespace

int step(Board& board) {
    uint64_t begin = board.cpu.cycles;
    run(board, never, 0, true);
    return static_cast<int>(board.cpu.cycles - begin);
}

RunStop runUntil(Board& board, uint64_t cycle, unsigned stops) {
    board.lastVectorTaken = 0;
    return run(board, cycle, stops, false);
}

}  // namespace hc11
