// The 68HC11 instruction set as the CPU core executes it: the flag rules, the
// registers the fast path keeps in host registers, memory access through the
// page map, and execute<>, which compiles each opcode (operation, addressing
// mode, cycles) to straight code. Shared by the run loop (hc11_cpu.cpp), which
// threads the instructions read from plain memory, and by the instructions
// fetched over the bus (hc11_cpu_bus.cpp), which run one by one out of line.
// Internal to the board library.
#pragma once
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "isa/opcodes.h"
#include "board/hc11.h"

#define HC11_INLINE [[gnu::always_inline]] inline

namespace hc11 {
namespace {

#define HC11_OPERATIONS(X)                                                                                         \
    X(ABA) X(ABX) X(ABY) X(ADCA) X(ADCB) X(ADDA) X(ADDB) X(ADDD) X(ANDA) X(ANDB) X(ASL) X(ASLA) X(ASLB) X(ASLD)     \
    X(ASR) X(ASRA) X(ASRB) X(BCC) X(BCLR) X(BCS) X(BEQ) X(BGE) X(BGT) X(BHI) X(BITA) X(BITB) X(BLE) X(BLS) X(BLT)   \
    X(BMI) X(BNE) X(BPL) X(BRA) X(BRCLR) X(BRN) X(BRSET) X(BSET) X(BSR) X(BVC) X(BVS) X(CBA) X(CLC) X(CLI) X(CLR)   \
    X(CLRA) X(CLRB) X(CLV) X(CMPA) X(CMPB) X(COM) X(COMA) X(COMB) X(CPD) X(CPX) X(CPY) X(DAA) X(DEC) X(DECA)       \
    X(DECB) X(DES) X(DEX) X(DEY) X(EORA) X(EORB) X(FDIV) X(IDIV) X(INC) X(INCA) X(INCB) X(INS) X(INX) X(INY)       \
    X(JMP) X(JSR) X(LDAA) X(LDAB) X(LDD) X(LDS) X(LDX) X(LDY) X(LSR) X(LSRA) X(LSRB) X(LSRD) X(MUL) X(NEG)        \
    X(NEGA) X(NEGB) X(NOP) X(ORAA) X(ORAB) X(PSHA) X(PSHB) X(PSHX) X(PSHY) X(PULA) X(PULB) X(PULX) X(PULY) X(ROL) \
    X(ROLA) X(ROLB) X(ROR) X(RORA) X(RORB) X(RTI) X(RTS) X(SBA) X(SBCA) X(SBCB) X(SEC) X(SEI) X(SEV) X(STAA)      \
    X(STAB) X(STD) X(STOP) X(STS) X(STX) X(STY) X(SUBA) X(SUBB) X(SUBD) X(SWI) X(TAB) X(TAP) X(TBA) X(TEST) X(TPA) \
    X(TST) X(TSTA) X(TSTB) X(TSX) X(TSY) X(TXS) X(TYS) X(WAI) X(XGDX) X(XGDY)

enum class Op : uint8_t {
#define HC11_ENUM(name) name,
    HC11_OPERATIONS(HC11_ENUM)
#undef HC11_ENUM
};

// The dispatch key: the page (0 for no prefix, 1-3 for $18, $1A, $CD) above
// the opcode byte, so that the four pages are one dense range.
constexpr unsigned pageKey(uint8_t prefix) {
    return prefix == 0x00 ? 0x000 : prefix == 0x18 ? 0x100 : prefix == 0x1A ? 0x200 : 0x300;
}

inline uint16_t vectorBase(const Board& board) { return (board.hprio & 0x40) ? 0xBF00 : 0xFF00; }

// Flag tables, so that the common flags cost a load instead of a test and a
// shift each. nzc9: N and Z of the low byte of a 9-bit ALU result, C its bit
// 8 (the carry out of an addition, the borrow of a subtraction, the bit
// shifted out of a left shift). shiftFlags9: the same with V = N xor C, as
// shifts and rotates set it. halfOverflow: indexed by bits 4-8 of
// a ^ b ^ result, i.e. the carries (borrows) into bits 4 to 8: H is the
// carry into bit 4, V the carry into bit 7 differing from the one out of it.
constexpr auto nzc9 = [] {
    std::array<uint8_t, 512> t{};
    for (unsigned i = 0; i < 512; ++i)
        t[i] = static_cast<uint8_t>((i & 0x80 ? ccrN : 0) | ((i & 0xFF) == 0 ? ccrZ : 0) | (i & 0x100 ? ccrC : 0));
    return t;
}();
constexpr auto shiftFlags9 = [] {
    std::array<uint8_t, 512> t{};
    for (unsigned i = 0; i < 512; ++i)
        t[i] = static_cast<uint8_t>(nzc9[i] | (((i >> 7) ^ (i >> 8)) & 1 ? ccrV : 0));
    return t;
}();
constexpr auto halfOverflow = [] {
    std::array<uint8_t, 32> t{};
    for (unsigned i = 0; i < 32; ++i)
        t[i] = static_cast<uint8_t>((i & 1 ? ccrH : 0) | (((i >> 3) ^ (i >> 4)) & 1 ? ccrV : 0));
    return t;
}();

template <class R>
HC11_INLINE void setNZ8(R& cpu, uint8_t value) {
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ)) | nzc9[value]);
}
template <class R>
HC11_INLINE void setNZ16(R& cpu, uint16_t value) {
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ)) | ((value >> 12) & ccrN) | (value == 0 ? ccrZ : 0));
}
template <class R>
HC11_INLINE void loadFlags8(R& cpu, uint8_t value) {
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV)) | nzc9[value]);
}
template <class R>
HC11_INLINE void loadFlags16(R& cpu, uint16_t value) {
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV)) | ((value >> 12) & ccrN) | (value == 0 ? ccrZ : 0));
}

// The flags come from the operands and the result as the ALU forms them:
// the carry (borrow) into bit n is bit n of a ^ b ^ result, the overflow is
// the carry into the sign bit differing from the carry out of it.
template <class R>
HC11_INLINE uint8_t add8(R& cpu, uint8_t a, uint8_t b, int carry) {
    unsigned sum = unsigned{a} + b + static_cast<unsigned>(carry);  // 9 bits
    unsigned carries = a ^ b ^ sum;
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & (ccrS | ccrX | ccrI)) | nzc9[sum] | halfOverflow[carries >> 4]);
    return static_cast<uint8_t>(sum);
}
template <class R>
HC11_INLINE uint8_t sub8(R& cpu, uint8_t a, uint8_t b, int borrow) {
    unsigned diff = (unsigned{a} - b - static_cast<unsigned>(borrow)) & 0x1FF;  // bit 8: the borrow
    unsigned borrows = a ^ b ^ diff;
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & (ccrS | ccrX | ccrH | ccrI)) | nzc9[diff] |
                                   (halfOverflow[borrows >> 4] & ccrV));
    return static_cast<uint8_t>(diff);
}
template <class R>
HC11_INLINE uint16_t add16(R& cpu, uint16_t a, uint16_t b) {
    uint32_t sum = uint32_t{a} + b;
    uint32_t r = sum & 0xFFFF;
    unsigned flags = cpu.ccr & ~unsigned{ccrN | ccrZ | ccrV | ccrC};
    flags |= (r >> 12) & ccrN;
    flags |= r == 0 ? ccrZ : 0;
    flags |= (((a ^ r) & (b ^ r)) >> 14) & ccrV;
    flags |= (sum >> 16) & ccrC;
    cpu.ccr = static_cast<uint8_t>(flags);
    return static_cast<uint16_t>(r);
}
template <class R>
HC11_INLINE uint16_t sub16(R& cpu, uint16_t a, uint16_t b) {
    uint32_t diff = uint32_t{a} - b;
    uint32_t r = diff & 0xFFFF;
    unsigned flags = cpu.ccr & ~unsigned{ccrN | ccrZ | ccrV | ccrC};
    flags |= (r >> 12) & ccrN;
    flags |= r == 0 ? ccrZ : 0;
    flags |= (((a ^ b) & (a ^ r)) >> 14) & ccrV;
    flags |= (diff >> 16) & ccrC;
    cpu.ccr = static_cast<uint8_t>(flags);
    return static_cast<uint16_t>(r);
}
// Shift and rotate flags: N and Z of the result, C as given, V = N xor C.
template <class R>
HC11_INLINE void shiftFlags16(R& cpu, uint16_t r, bool carry) {
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    bool n = r & 0x8000;
    if (n) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if (carry) flags |= ccrC;
    if (n != carry) flags |= ccrV;
    cpu.ccr = flags;
}

// Read-modify-write operations shared by memory and accumulator forms.
template <Op op, class R>
HC11_INLINE uint8_t modify(R& cpu, uint8_t v) {
    // The shifts form the 9-bit index of shiftFlags9: the result, the carry above it.
    if constexpr (op == Op::ASL || op == Op::ASLA || op == Op::ASLB) {
        unsigned wide = unsigned{v} << 1;
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV | ccrC)) | shiftFlags9[wide]);
        return static_cast<uint8_t>(wide);
    } else if constexpr (op == Op::ASR || op == Op::ASRA || op == Op::ASRB) {
        unsigned r = (v >> 1) | (v & 0x80);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV | ccrC)) | shiftFlags9[r | (v & 1) << 8]);
        return static_cast<uint8_t>(r);
    } else if constexpr (op == Op::LSR || op == Op::LSRA || op == Op::LSRB) {
        unsigned r = v >> 1;
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV | ccrC)) | shiftFlags9[r | (v & 1) << 8]);
        return static_cast<uint8_t>(r);
    } else if constexpr (op == Op::ROL || op == Op::ROLA || op == Op::ROLB) {
        unsigned wide = unsigned{v} << 1 | (cpu.ccr & ccrC);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV | ccrC)) | shiftFlags9[wide]);
        return static_cast<uint8_t>(wide);
    } else if constexpr (op == Op::ROR || op == Op::RORA || op == Op::RORB) {
        unsigned r = (v >> 1) | ((cpu.ccr & ccrC) << 7);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ | ccrV | ccrC)) | shiftFlags9[r | (v & 1) << 8]);
        return static_cast<uint8_t>(r);
    } else if constexpr (op == Op::NEG || op == Op::NEGA || op == Op::NEGB) {
        uint8_t r = static_cast<uint8_t>(0 - v);
        uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
        if (r & 0x80) flags |= ccrN;
        if (r == 0) flags |= ccrZ;
        if (r == 0x80) flags |= ccrV;
        if (r != 0) flags |= ccrC;
        cpu.ccr = flags;
        return r;
    } else if constexpr (op == Op::COM || op == Op::COMA || op == Op::COMB) {
        uint8_t r = static_cast<uint8_t>(~v);
        loadFlags8(cpu, r);
        cpu.ccr |= ccrC;
        return r;
    } else if constexpr (op == Op::INC || op == Op::INCA || op == Op::INCB) {
        uint8_t r = static_cast<uint8_t>(v + 1);
        setNZ8(cpu, r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrV) | (v == 0x7F ? ccrV : 0));
        return r;
    } else if constexpr (op == Op::DEC || op == Op::DECA || op == Op::DECB) {
        uint8_t r = static_cast<uint8_t>(v - 1);
        setNZ8(cpu, r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrV) | (v == 0x80 ? ccrV : 0));
        return r;
    } else if constexpr (op == Op::CLR || op == Op::CLRA || op == Op::CLRB) {
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrV | ccrC)) | ccrZ);
        return 0;
    } else {
        static_assert(op == Op::TST || op == Op::TSTA || op == Op::TSTB);
        loadFlags8(cpu, v);
        cpu.ccr &= static_cast<uint8_t>(~ccrC);
        return v;
    }
}

template <Op op>
HC11_INLINE bool branchTaken(uint8_t ccr) {
    bool n = ccr & ccrN, z = ccr & ccrZ, v = ccr & ccrV, c = ccr & ccrC;
    if constexpr (op == Op::BRA) return true;
    if constexpr (op == Op::BRN) return false;
    if constexpr (op == Op::BHI) return !c && !z;
    if constexpr (op == Op::BLS) return c || z;
    if constexpr (op == Op::BCC) return !c;
    if constexpr (op == Op::BCS) return c;
    if constexpr (op == Op::BNE) return !z;
    if constexpr (op == Op::BEQ) return z;
    if constexpr (op == Op::BVC) return !v;
    if constexpr (op == Op::BVS) return v;
    if constexpr (op == Op::BPL) return !n;
    if constexpr (op == Op::BMI) return n;
    if constexpr (op == Op::BGE) return n == v;
    if constexpr (op == Op::BLT) return n != v;
    if constexpr (op == Op::BGT) return !z && n == v;
    if constexpr (op == Op::BLE) return z || n != v;
}

// DAA correction from (C, high digit, H, low digit).
template <class R>
HC11_INLINE void decimalAdjust(R& cpu) {
    uint8_t a = cpu.a;
    unsigned high = a >> 4, low = a & 0x0F;
    bool c = cpu.ccr & ccrC, h = cpu.ccr & ccrH;
    unsigned correction = 0;
    bool carryOut = c;
    if (low > 9 || h) correction |= 0x06;
    if (c || high > 9 || (high >= 9 && low > 9)) {
        correction |= 0x60;
        carryOut = true;
    }
    unsigned sum = a + correction;
    cpu.a = static_cast<uint8_t>(sum);
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    if (cpu.a & 0x80) flags |= ccrN;
    if (cpu.a == 0) flags |= ccrZ;
    if ((~(a ^ correction) & (a ^ cpu.a)) & 0x80) flags |= ccrV;
    if (carryOut || (sum & 0x100)) flags |= ccrC;
    cpu.ccr = flags;
}

// --- the boundary path: on the board record --------------------------------------------

void push8(Board& board, uint8_t value, uint64_t cycle) {
    writeByte(board, board.cpu.sp, value, cycle);
    --board.cpu.sp;
}
void push16(Board& board, uint16_t value, uint64_t cycle) {
    push8(board, static_cast<uint8_t>(value), cycle);
    push8(board, static_cast<uint8_t>(value >> 8), cycle + 1);
}
uint16_t read16(Board& board, uint16_t address, uint64_t cycle) {
    uint8_t high = readByte(board, address, cycle);
    return static_cast<uint16_t>(high << 8 | readByte(board, static_cast<uint16_t>(address + 1), cycle + 1));
}

// The nine-byte frame, PC first, CCR last.
void stackRegisters(Board& board, uint64_t cycle) {
    Cpu& cpu = board.cpu;
    // A frame that lies in one page of plain memory (as in internal RAM) is
    // written there directly; any other byte by byte over the bus.
    uint8_t* page = board.writePage[cpu.sp >> 8];
    if (page && (cpu.sp & 0xFF) >= 8) {
        uint8_t* top = page + (cpu.sp & 0xFF);
        top[0] = static_cast<uint8_t>(cpu.pc);
        top[-1] = static_cast<uint8_t>(cpu.pc >> 8);
        top[-2] = static_cast<uint8_t>(cpu.y);
        top[-3] = static_cast<uint8_t>(cpu.y >> 8);
        top[-4] = static_cast<uint8_t>(cpu.x);
        top[-5] = static_cast<uint8_t>(cpu.x >> 8);
        top[-6] = cpu.a;
        top[-7] = cpu.b;
        top[-8] = cpu.ccr;
        cpu.sp = static_cast<uint16_t>(cpu.sp - 9);
        return;
    }
    push16(board, cpu.pc, cycle);
    push16(board, cpu.y, cycle + 2);
    push16(board, cpu.x, cycle + 4);
    push8(board, cpu.a, cycle + 6);
    push8(board, cpu.b, cycle + 7);
    push8(board, cpu.ccr, cycle + 8);
}

void fetchVector(Board& board, uint8_t low, uint64_t cycle) {
    board.lastVectorTaken = low;
    board.cpu.pc = read16(board, static_cast<uint16_t>(vectorBase(board) | low), cycle);
}

// --- the fast path: registers in locals ----------------------------------------------------

// After a decoded access (a register, EEPROM, a stretched page): whether the
// fast path may go on to the next boundary. Not if the access requested an
// interrupt that can be taken, set off the COP's reset, brought a byte to
// the PC or stretched the instruction; else no further than the next event,
// which the access may have moved. (The instruction's own changes of I and X
// end the fast path anyway.)
HC11_INLINE uint64_t budgetAfterAccess(const Board& board, uint64_t budget) {
    const uint8_t ccr = board.cpu.ccr;
    if (board.stretchCycles || board.copResetPending || !board.sci.pcInbox.empty() ||
        (board.requestPending && !(ccr & ccrI)) || (board.xirqPin && !(ccr & ccrX)))
        return 0;
    return board.nextEvent < budget ? board.nextEvent + 1 : budget;
}

// The registers the fast path works on. Kept field by field (never copied as
// a whole), so that the compiler keeps each one in a host register.
struct Regs {
    uint8_t a, b, ccr;
    uint16_t x, y, sp, pc;
    // The flags that live on the board record: the fast path sets them only
    // in the instructions that end it (CLI, TAP, STOP).
    bool inhibitOnce, inhibitXirqOnce, stopped;
};

struct Core {
    Board& board;
    Regs cpu;
    // The fast path runs while the cycle count is below budget. The count is
    // kept as what is left of it: budget - left is the cycle of the next
    // instruction, and an instruction only subtracts its cycles.
    uint64_t budget = 0;
    int64_t left = 0;
    // The end of the code page the running instruction came from (its first
    // byte + $FC, so that an opcode before it has all its operand bytes in
    // the page): an opcode that follows the instruction in memory below it is
    // read from there without looking the page up again. 0 after any decoded
    // access, since a register write may change the page map (INIT, CONFIG,
    // HPRIO, PPROG's EELAT, the chip selects) or what a page reads.
    uintptr_t limit = 0;

    HC11_INLINE uint64_t cycles() const { return budget - static_cast<uint64_t>(left); }
    HC11_INLINE void setBudget(uint64_t to) {
        uint64_t now = cycles();
        budget = to;
        left = static_cast<int64_t>(to - now);
    }

    HC11_INLINE void load() {
        const Cpu& from = board.cpu;
        cpu.a = from.a;
        cpu.b = from.b;
        cpu.ccr = from.ccr;
        cpu.x = from.x;
        cpu.y = from.y;
        cpu.sp = from.sp;
        cpu.pc = from.pc;
        left = static_cast<int64_t>(budget - from.cycles);
        cpu.inhibitOnce = from.inhibitOnce;
        cpu.inhibitXirqOnce = from.inhibitXirqOnce;
        cpu.stopped = from.stopped;
    }
    HC11_INLINE void writeBack() {
        Cpu& to = board.cpu;
        to.a = cpu.a;
        to.b = cpu.b;
        to.ccr = cpu.ccr;
        to.x = cpu.x;
        to.y = cpu.y;
        to.sp = cpu.sp;
        to.pc = cpu.pc;
        to.cycles = cycles();
        to.inhibitOnce = cpu.inhibitOnce;
        to.inhibitXirqOnce = cpu.inhibitXirqOnce;
        to.stopped = cpu.stopped;
    }

    // Plain memory through the page map; anything else is decoded on the
    // board, and the boundary after the instruction is serviced, since a
    // register access may change events and interrupt requests.
    HC11_INLINE uint8_t read(uint16_t address, uint64_t cycle) {
        const uint8_t* page = board.readPage[address >> 8];
        if (page) [[likely]]
            return page[address & 0xFF];
        // Nothing of the registers stays live across the call: they are
        // written back and read again, which keeps them in host registers
        // everywhere else.
        writeBack();
        limit = 0;
        uint8_t value = readSlow(board, address, cycle);
        setBudget(budgetAfterAccess(board, budget));
        load();
        return value;
    }
    HC11_INLINE void write(uint16_t address, uint8_t value, uint64_t cycle) {
        uint8_t* page = board.writePage[address >> 8];
        if (page) [[likely]] {
            page[address & 0xFF] = value;
            return;
        }
        writeBack();
        limit = 0;
        writeSlow(board, address, value, cycle);
        setBudget(budgetAfterAccess(board, budget));
        load();
    }
    HC11_INLINE uint16_t read16(uint16_t address, uint64_t cycle) {
        uint8_t high = read(address, cycle);
        return static_cast<uint16_t>(high << 8 | read(static_cast<uint16_t>(address + 1), cycle + 1));
    }
    HC11_INLINE void write16(uint16_t address, uint16_t value, uint64_t cycle) {
        write(address, static_cast<uint8_t>(value >> 8), cycle);
        write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value), cycle + 1);
    }
    HC11_INLINE void push8(uint8_t value, uint64_t cycle) {
        write(cpu.sp, value, cycle);
        --cpu.sp;
    }
    HC11_INLINE void push16(uint16_t value, uint64_t cycle) {
        push8(static_cast<uint8_t>(value), cycle);
        push8(static_cast<uint8_t>(value >> 8), cycle + 1);
    }
    HC11_INLINE uint8_t pull8(uint64_t cycle) {
        ++cpu.sp;
        return read(cpu.sp, cycle);
    }
    HC11_INLINE uint16_t pull16(uint64_t cycle) {
        uint8_t high = pull8(cycle);
        return static_cast<uint16_t>(high << 8 | pull8(cycle + 1));
    }
};

HC11_INLINE uint16_t regD(const Regs& cpu) { return static_cast<uint16_t>(cpu.a << 8 | cpu.b); }
HC11_INLINE void setD(Regs& cpu, uint16_t value) {
    cpu.a = static_cast<uint8_t>(value >> 8);
    cpu.b = static_cast<uint8_t>(value);
}

// An operand byte k of the instruction: from the code page the opcode came
// from, or over the bus at the address, as the chip fetches it.
template <bool paged>
HC11_INLINE uint8_t operandByte(Core& core, const uint8_t* code, uint16_t pc, int k, uint64_t cycle) {
    if constexpr (paged)
        return code[k];
    else
        return core.read(static_cast<uint16_t>(pc + k), cycle);
}
// The data operand of the load and arithmetic operations: the immediate
// bytes or memory at ea.
template <AddressMode mode, bool paged>
HC11_INLINE uint8_t data8(Core& core, const uint8_t* code, uint16_t ea, uint64_t last) {
    if constexpr (mode == AddressMode::Immediate8 && paged) return code[0];
    return core.read(ea, last);
}
template <AddressMode mode, bool paged>
HC11_INLINE uint16_t data16(Core& core, const uint8_t* code, uint16_t ea, uint64_t last) {
    if constexpr (mode == AddressMode::Immediate16 && paged) return static_cast<uint16_t>(code[0] << 8 | code[1]);
    return core.read16(ea, last - 1);
}

// One instruction, its opcode (and prefix) fetched; cpu.pc still points at
// the opcode. With paged the whole instruction lies in one page of plain
// memory and code points at the byte after the opcode there; otherwise the
// operand bytes come over the bus, as the chip fetches them. Operation,
// addressing mode and cycles are constants here, so each opcode compiles to
// its own straight code. Returns whether the next opcode follows this
// instruction in memory (false after a jump, a branch taken, a return).
template <Op op, AddressMode mode, int cycles, bool prefixed, bool paged>
HC11_INLINE bool execute(Core& core, const uint8_t* code) {
    Regs& cpu = core.cpu;
    bool sequential = true;
    const uint64_t begin = core.cycles();
    uint16_t pc = static_cast<uint16_t>(cpu.pc + (prefixed ? 2 : 1));
    const uint16_t operands = pc;
    uint16_t ea = 0;
    if constexpr (mode == AddressMode::Immediate8 || mode == AddressMode::Relative) {
        ea = pc;
        pc += 1;
    } else if constexpr (mode == AddressMode::Immediate16) {
        ea = pc;
        pc += 2;
    } else if constexpr (mode == AddressMode::Direct) {
        ea = operandByte<paged>(core, code, operands, 0, begin);
        pc += 1;
    } else if constexpr (mode == AddressMode::Extended) {
        uint8_t high = operandByte<paged>(core, code, operands, 0, begin);
        ea = static_cast<uint16_t>(high << 8 | operandByte<paged>(core, code, operands, 1, begin + 1));
        pc += 2;
    } else if constexpr (mode == AddressMode::IndexedX) {
        ea = static_cast<uint16_t>(cpu.x + operandByte<paged>(core, code, operands, 0, begin));
        pc += 1;
    } else if constexpr (mode == AddressMode::IndexedY) {
        ea = static_cast<uint16_t>(cpu.y + operandByte<paged>(core, code, operands, 0, begin));
        pc += 1;
    }
    const uint64_t last = begin + cycles - 1;  // data accesses fall in the last cycles
    cpu.pc = pc;

    // --- accumulator and memory arithmetic -------------------------------------
    if constexpr (op == Op::ADDA) cpu.a = add8(cpu, cpu.a, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::ADDB) cpu.b = add8(cpu, cpu.b, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::ADCA) cpu.a = add8(cpu, cpu.a, data8<mode, paged>(core, code, ea, last), cpu.ccr & ccrC);
    else if constexpr (op == Op::ADCB) cpu.b = add8(cpu, cpu.b, data8<mode, paged>(core, code, ea, last), cpu.ccr & ccrC);
    else if constexpr (op == Op::SUBA) cpu.a = sub8(cpu, cpu.a, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::SUBB) cpu.b = sub8(cpu, cpu.b, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::SBCA) cpu.a = sub8(cpu, cpu.a, data8<mode, paged>(core, code, ea, last), cpu.ccr & ccrC);
    else if constexpr (op == Op::SBCB) cpu.b = sub8(cpu, cpu.b, data8<mode, paged>(core, code, ea, last), cpu.ccr & ccrC);
    else if constexpr (op == Op::CMPA) sub8(cpu, cpu.a, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::CMPB) sub8(cpu, cpu.b, data8<mode, paged>(core, code, ea, last), 0);
    else if constexpr (op == Op::ANDA) { cpu.a &= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::ANDB) { cpu.b &= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::BITA) loadFlags8(cpu, cpu.a & data8<mode, paged>(core, code, ea, last));
    else if constexpr (op == Op::BITB) loadFlags8(cpu, cpu.b & data8<mode, paged>(core, code, ea, last));
    else if constexpr (op == Op::EORA) { cpu.a ^= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::EORB) { cpu.b ^= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::ORAA) { cpu.a |= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::ORAB) { cpu.b |= data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::LDAA) { cpu.a = data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::LDAB) { cpu.b = data8<mode, paged>(core, code, ea, last); loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::STAA) { core.write(ea, cpu.a, last); loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::STAB) { core.write(ea, cpu.b, last); loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::ADDD) setD(cpu, add16(cpu, regD(cpu), data16<mode, paged>(core, code, ea, last)));
    else if constexpr (op == Op::SUBD) setD(cpu, sub16(cpu, regD(cpu), data16<mode, paged>(core, code, ea, last)));
    else if constexpr (op == Op::CPD) sub16(cpu, regD(cpu), data16<mode, paged>(core, code, ea, last));
    else if constexpr (op == Op::CPX) sub16(cpu, cpu.x, data16<mode, paged>(core, code, ea, last));
    else if constexpr (op == Op::CPY) sub16(cpu, cpu.y, data16<mode, paged>(core, code, ea, last));
    else if constexpr (op == Op::LDD) {
        uint16_t v = data16<mode, paged>(core, code, ea, last);
        setD(cpu, v);
        loadFlags16(cpu, v);
    }
    else if constexpr (op == Op::LDX) { cpu.x = data16<mode, paged>(core, code, ea, last); loadFlags16(cpu, cpu.x); }
    else if constexpr (op == Op::LDY) { cpu.y = data16<mode, paged>(core, code, ea, last); loadFlags16(cpu, cpu.y); }
    else if constexpr (op == Op::LDS) { cpu.sp = data16<mode, paged>(core, code, ea, last); loadFlags16(cpu, cpu.sp); }
    else if constexpr (op == Op::STD) {
        uint16_t v = regD(cpu);
        core.write16(ea, v, last - 1);
        loadFlags16(cpu, v);
    }
    else if constexpr (op == Op::STX) { core.write16(ea, cpu.x, last - 1); loadFlags16(cpu, cpu.x); }
    else if constexpr (op == Op::STY) { core.write16(ea, cpu.y, last - 1); loadFlags16(cpu, cpu.y); }
    else if constexpr (op == Op::STS) { core.write16(ea, cpu.sp, last - 1); loadFlags16(cpu, cpu.sp); }

    // --- read-modify-write -------------------------------------------------------
    else if constexpr (op == Op::CLR) core.write(ea, modify<op>(cpu, 0), last);
    else if constexpr (op == Op::ASL || op == Op::ASR || op == Op::LSR || op == Op::ROL || op == Op::ROR ||
                       op == Op::NEG || op == Op::COM || op == Op::INC || op == Op::DEC) {
        uint8_t v = core.read(ea, last - 2);
        core.write(ea, modify<op>(cpu, v), last);
    }
    else if constexpr (op == Op::TST) modify<op>(cpu, core.read(ea, last - 2));
    else if constexpr (op == Op::ASLA || op == Op::ASRA || op == Op::LSRA || op == Op::ROLA || op == Op::RORA ||
                       op == Op::NEGA || op == Op::COMA || op == Op::INCA || op == Op::DECA || op == Op::CLRA ||
                       op == Op::TSTA)
        cpu.a = modify<op>(cpu, cpu.a);
    else if constexpr (op == Op::ASLB || op == Op::ASRB || op == Op::LSRB || op == Op::ROLB || op == Op::RORB ||
                       op == Op::NEGB || op == Op::COMB || op == Op::INCB || op == Op::DECB || op == Op::CLRB ||
                       op == Op::TSTB)
        cpu.b = modify<op>(cpu, cpu.b);
    else if constexpr (op == Op::ASLD) {
        uint16_t v = regD(cpu);
        uint16_t r = static_cast<uint16_t>(v << 1);
        shiftFlags16(cpu, r, v & 0x8000);
        setD(cpu, r);
    }
    else if constexpr (op == Op::LSRD) {
        uint16_t v = regD(cpu);
        uint16_t r = static_cast<uint16_t>(v >> 1);
        shiftFlags16(cpu, r, v & 1);
        setD(cpu, r);
    }

    // --- bit manipulation ---------------------------------------------------------
    else if constexpr (op == Op::BSET || op == Op::BCLR) {
        uint8_t mask = operandByte<paged>(core, code, operands, 1, begin);
        cpu.pc += 1;
        uint8_t v = core.read(ea, last - 2);
        v = op == Op::BSET ? static_cast<uint8_t>(v | mask) : static_cast<uint8_t>(v & ~mask);
        core.write(ea, v, last);
        loadFlags8(cpu, v);
    }
    else if constexpr (op == Op::BRSET || op == Op::BRCLR) {
        uint8_t mask = operandByte<paged>(core, code, operands, 1, begin);
        int8_t offset = static_cast<int8_t>(operandByte<paged>(core, code, operands, 2, begin));
        cpu.pc += 2;
        uint8_t v = core.read(ea, last - 2);
        bool taken = op == Op::BRSET ? (static_cast<uint8_t>(~v) & mask) == 0 : (v & mask) == 0;
        if (taken) {
            cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
            sequential = false;
        }
    }

    // --- branches, jumps, subroutines -------------------------------------------------
    else if constexpr (op == Op::BRA || op == Op::BRN || op == Op::BHI || op == Op::BLS || op == Op::BCC ||
                       op == Op::BCS || op == Op::BNE || op == Op::BEQ || op == Op::BVC || op == Op::BVS ||
                       op == Op::BPL || op == Op::BMI || op == Op::BGE || op == Op::BLT || op == Op::BGT ||
                       op == Op::BLE) {
        if (branchTaken<op>(cpu.ccr)) {
            int8_t offset = static_cast<int8_t>(operandByte<paged>(core, code, operands, 0, begin));
            cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
            sequential = false;
        }
    }
    else if constexpr (op == Op::BSR) {
        int8_t offset = static_cast<int8_t>(operandByte<paged>(core, code, operands, 0, begin));
        core.push16(cpu.pc, last - 1);
        cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
        sequential = false;
    }
    else if constexpr (op == Op::JMP) { cpu.pc = ea; sequential = false; }
    else if constexpr (op == Op::JSR) { core.push16(cpu.pc, last - 1); cpu.pc = ea; sequential = false; }
    else if constexpr (op == Op::RTS) { cpu.pc = core.pull16(last - 1); sequential = false; }
    else if constexpr (op == Op::RTI) {
        sequential = false;
        uint8_t ccr = core.pull8(begin + 2);
        // Software cannot set X once it is clear.
        if (!(cpu.ccr & ccrX)) ccr &= static_cast<uint8_t>(~ccrX);
        cpu.ccr = ccr;
        cpu.b = core.pull8(begin + 3);
        cpu.a = core.pull8(begin + 4);
        cpu.x = core.pull16(begin + 5);
        cpu.y = core.pull16(begin + 7);
        cpu.pc = core.pull16(begin + 9);
        // With I or X cleared a request may be taken at once: that is the
        // boundary's. Otherwise the fast path goes on, since nothing else of
        // the boundary can have changed (a pull that did goes there anyway).
        const Board& board = core.board;
        if ((board.requestPending && !(ccr & ccrI)) || (board.xirqPin && !(ccr & ccrX))) core.setBudget(0);
    }
    else if constexpr (op == Op::SWI || op == Op::WAI) {
        sequential = false;
        core.writeBack();
        stackRegisters(core.board, begin + 2);
        if constexpr (op == Op::SWI) {
            core.board.cpu.ccr |= ccrI;
            fetchVector(core.board, 0xF6, last - 1);
        } else {
            core.board.cpu.waiting = true;
        }
        core.load();
        core.setBudget(0);
    }
    else if constexpr (op == Op::STOP) {
        if (!(cpu.ccr & ccrS)) {
            cpu.stopped = true;
            core.setBudget(0);
        }
    }

    // --- stack and register transfers ------------------------------------------------------
    else if constexpr (op == Op::PSHA) core.push8(cpu.a, last);
    else if constexpr (op == Op::PSHB) core.push8(cpu.b, last);
    else if constexpr (op == Op::PSHX) core.push16(cpu.x, last - 1);
    else if constexpr (op == Op::PSHY) core.push16(cpu.y, last - 1);
    else if constexpr (op == Op::PULA) cpu.a = core.pull8(last);
    else if constexpr (op == Op::PULB) cpu.b = core.pull8(last);
    else if constexpr (op == Op::PULX) cpu.x = core.pull16(last - 1);
    else if constexpr (op == Op::PULY) cpu.y = core.pull16(last - 1);
    else if constexpr (op == Op::TSX) cpu.x = static_cast<uint16_t>(cpu.sp + 1);
    else if constexpr (op == Op::TSY) cpu.y = static_cast<uint16_t>(cpu.sp + 1);
    else if constexpr (op == Op::TXS) cpu.sp = static_cast<uint16_t>(cpu.x - 1);
    else if constexpr (op == Op::TYS) cpu.sp = static_cast<uint16_t>(cpu.y - 1);
    else if constexpr (op == Op::INS) ++cpu.sp;
    else if constexpr (op == Op::DES) --cpu.sp;
    else if constexpr (op == Op::INX) { ++cpu.x; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.x == 0 ? ccrZ : 0)); }
    else if constexpr (op == Op::DEX) { --cpu.x; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.x == 0 ? ccrZ : 0)); }
    else if constexpr (op == Op::INY) { ++cpu.y; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.y == 0 ? ccrZ : 0)); }
    else if constexpr (op == Op::DEY) { --cpu.y; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.y == 0 ? ccrZ : 0)); }
    else if constexpr (op == Op::ABX) cpu.x = static_cast<uint16_t>(cpu.x + cpu.b);
    else if constexpr (op == Op::ABY) cpu.y = static_cast<uint16_t>(cpu.y + cpu.b);
    else if constexpr (op == Op::XGDX) {
        uint16_t t = cpu.x;
        cpu.x = regD(cpu);
        setD(cpu, t);
    }
    else if constexpr (op == Op::XGDY) {
        uint16_t t = cpu.y;
        cpu.y = regD(cpu);
        setD(cpu, t);
    }
    else if constexpr (op == Op::TAB) { cpu.b = cpu.a; loadFlags8(cpu, cpu.b); }
    else if constexpr (op == Op::TBA) { cpu.a = cpu.b; loadFlags8(cpu, cpu.a); }
    else if constexpr (op == Op::TAP) {
        uint8_t ccr = cpu.a;
        if (!(cpu.ccr & ccrX)) ccr &= static_cast<uint8_t>(~ccrX);
        if ((cpu.ccr & ccrI) && !(ccr & ccrI)) cpu.inhibitOnce = true;
        if ((cpu.ccr & ccrX) && !(ccr & ccrX)) cpu.inhibitXirqOnce = true;
        cpu.ccr = ccr;
        core.setBudget(0);
    }
    else if constexpr (op == Op::TPA) cpu.a = cpu.ccr;
    else if constexpr (op == Op::ABA) cpu.a = add8(cpu, cpu.a, cpu.b, 0);
    else if constexpr (op == Op::SBA) cpu.a = sub8(cpu, cpu.a, cpu.b, 0);
    else if constexpr (op == Op::CBA) sub8(cpu, cpu.a, cpu.b, 0);
    else if constexpr (op == Op::DAA) decimalAdjust(cpu);

    // --- condition codes ----------------------------------------------------------------
    else if constexpr (op == Op::CLC) cpu.ccr &= static_cast<uint8_t>(~ccrC);
    else if constexpr (op == Op::SEC) cpu.ccr |= ccrC;
    else if constexpr (op == Op::CLV) cpu.ccr &= static_cast<uint8_t>(~ccrV);
    else if constexpr (op == Op::SEV) cpu.ccr |= ccrV;
    else if constexpr (op == Op::CLI) {
        if (cpu.ccr & ccrI) cpu.inhibitOnce = true;
        cpu.ccr &= static_cast<uint8_t>(~ccrI);
        core.setBudget(0);
    }
    else if constexpr (op == Op::SEI) cpu.ccr |= ccrI;
    else if constexpr (op == Op::NOP) {}

    // --- multiply and divide ----------------------------------------------------------------
    else if constexpr (op == Op::MUL) {
        uint16_t r = static_cast<uint16_t>(cpu.a * cpu.b);
        setD(cpu, r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrC) | ((r & 0x80) ? ccrC : 0));
    }
    else if constexpr (op == Op::IDIV) {
        uint16_t dividend = regD(cpu);
        uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrZ | ccrV | ccrC));
        if (cpu.x == 0) {
            // Quotient $FFFF and C set; the remainder is left as the dividend.
            cpu.x = 0xFFFF;
            flags |= ccrC;
        } else {
            uint16_t quotient = static_cast<uint16_t>(dividend / cpu.x);
            uint16_t remainder = static_cast<uint16_t>(dividend % cpu.x);
            cpu.x = quotient;
            setD(cpu, remainder);
            if (quotient == 0) flags |= ccrZ;
        }
        cpu.ccr = flags;
    }
    else if constexpr (op == Op::FDIV) {
        uint16_t numerator = regD(cpu);
        uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrZ | ccrV | ccrC));
        if (cpu.x == 0) {
            cpu.x = 0xFFFF;
            flags |= ccrC | ccrV;
        } else if (cpu.x <= numerator) {
            cpu.x = 0xFFFF;
            flags |= ccrV;
        } else {
            uint32_t wide = uint32_t{numerator} << 16;
            uint16_t quotient = static_cast<uint16_t>(wide / cpu.x);
            uint16_t remainder = static_cast<uint16_t>(wide % cpu.x);
            cpu.x = quotient;
            setD(cpu, remainder);
            if (quotient == 0) flags |= ccrZ;
        }
        cpu.ccr = flags;
    }
    else static_assert(op == Op::TEST, "every operation of the table is executed above");

    // WAI has stacked the registers and waits; the vector fetch adds 2 when a request comes.
    core.left -= op == Op::WAI ? 12 : cycles;
    return sequential;
}


constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

// The table's row of each key (page above opcode); opcodeCount where the chip
// defines no opcode.
constexpr auto rowOfKey = [] {
    std::array<uint16_t, 0x400> rows{};
    rows.fill(opcodeCount);
    for (std::size_t row = 0; row < opcodeCount; ++row)
        rows[pageKey(opcodeTable[row].prefix) | opcodeTable[row].opcode] = static_cast<uint16_t>(row);
    return rows;
}();

}  // namespace

// One instruction fetched over the bus (its opcode, its prefix or an operand
// byte is not in a page of plain memory): run out of line, on the registers
// the caller has written back to the board record. budget is the run loop's;
// the instruction may lower it (a decoded access). What came instead of an
// instruction is the run loop's to handle: nothing of it has run.
struct BusStep {
    enum Kind : uint8_t { Ran, Test, Undefined, UndefinedPrefixed };
    uint64_t budget;
    Kind kind;
};
BusStep runOverTheBus(Board&, uint64_t budget);

}  // namespace hc11
