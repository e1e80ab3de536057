// The 68HC11 CPU core: decode from the shared opcode table (length, mode and
// E cycles of every legal opcode of the four pages), a switch on the operation,
// exact flags, the illegal-opcode trap on every page and the interrupt logic.
#include <cstring>
#include <string_view>

#include "isa/opcodes.h"
#include "board/hc11.h"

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
    Illegal,
#define HC11_ENUM(name) name,
    HC11_OPERATIONS(HC11_ENUM)
#undef HC11_ENUM
};

constexpr std::string_view operationNames[] = {
    "",
#define HC11_NAME(name) #name,
    HC11_OPERATIONS(HC11_NAME)
#undef HC11_NAME
};

struct Decoded {
    Op op = Op::Illegal;
    AddressMode mode = AddressMode::Inherent;
    uint8_t length = 1;
    uint8_t cycles = 0;
};

struct DecodeTable {
    Decoded pages[4][256];
    DecodeTable() {
        for (const OpcodeInfo& info : opcodeTable) {
            int page = info.prefix == 0 ? 0 : info.prefix == 0x18 ? 1 : info.prefix == 0x1A ? 2 : 3;
            Decoded& entry = pages[page][info.opcode];
            for (std::size_t i = 1; i < std::size(operationNames); ++i)
                if (operationNames[i] == info.mnemonic) entry.op = static_cast<Op>(i);
            entry.mode = info.mode;
            entry.length = info.length;
            entry.cycles = info.cycles;
        }
        // TEST only runs in the factory's test set-up; anywhere else it would
        // hang the board until reset, so it traps like every undefined code.
        pages[0][0x00].op = Op::Illegal;
    }
};

// Built once at start-up; the CPU's inner loop reads it without a guard.
const DecodeTable decodeTableInstance;
inline const DecodeTable& decodeTable() { return decodeTableInstance; }

inline uint16_t vectorBase(const Board& board) { return (board.hprio & 0x40) ? 0xBF00 : 0xFF00; }

inline void setNZ8(Cpu& cpu, uint8_t value) {
    cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ)) | ((value & 0x80) ? ccrN : 0) | (value == 0 ? ccrZ : 0));
}
inline void setNZ16(Cpu& cpu, uint16_t value) {
    cpu.ccr =
        static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrZ)) | ((value & 0x8000) ? ccrN : 0) | (value == 0 ? ccrZ : 0));
}
inline void loadFlags8(Cpu& cpu, uint8_t value) {
    setNZ8(cpu, value);
    cpu.ccr &= static_cast<uint8_t>(~ccrV);
}
inline void loadFlags16(Cpu& cpu, uint16_t value) {
    setNZ16(cpu, value);
    cpu.ccr &= static_cast<uint8_t>(~ccrV);
}

inline uint8_t add8(Cpu& cpu, uint8_t a, uint8_t b, int carry) {
    unsigned sum = unsigned{a} + b + static_cast<unsigned>(carry);
    uint8_t r = static_cast<uint8_t>(sum);
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrH | ccrN | ccrZ | ccrV | ccrC));
    if (((a & b) | (a & ~r) | (b & ~r)) & 0x08) flags |= ccrH;
    if (r & 0x80) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if ((~(a ^ b) & (a ^ r)) & 0x80) flags |= ccrV;
    if (sum & 0x100) flags |= ccrC;
    cpu.ccr = flags;
    return r;
}
inline uint8_t sub8(Cpu& cpu, uint8_t a, uint8_t b, int borrow) {
    unsigned diff = unsigned{a} - b - static_cast<unsigned>(borrow);
    uint8_t r = static_cast<uint8_t>(diff);
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    if (r & 0x80) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if (((a ^ b) & (a ^ r)) & 0x80) flags |= ccrV;
    if (diff & 0x100) flags |= ccrC;
    cpu.ccr = flags;
    return r;
}
inline uint16_t add16(Cpu& cpu, uint16_t a, uint16_t b) {
    uint32_t sum = uint32_t{a} + b;
    uint16_t r = static_cast<uint16_t>(sum);
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    if (r & 0x8000) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if ((~(a ^ b) & (a ^ r)) & 0x8000) flags |= ccrV;
    if (sum & 0x10000) flags |= ccrC;
    cpu.ccr = flags;
    return r;
}
inline uint16_t sub16(Cpu& cpu, uint16_t a, uint16_t b) {
    uint32_t diff = uint32_t{a} - b;
    uint16_t r = static_cast<uint16_t>(diff);
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    if (r & 0x8000) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if (((a ^ b) & (a ^ r)) & 0x8000) flags |= ccrV;
    if (diff & 0x10000) flags |= ccrC;
    cpu.ccr = flags;
    return r;
}
// Shift and rotate flags: N and Z of the result, C as given, V = N xor C.
inline void shiftFlags8(Cpu& cpu, uint8_t r, bool carry) {
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    bool n = r & 0x80;
    if (n) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if (carry) flags |= ccrC;
    if (n != carry) flags |= ccrV;
    cpu.ccr = flags;
}
inline void shiftFlags16(Cpu& cpu, uint16_t r, bool carry) {
    uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
    bool n = r & 0x8000;
    if (n) flags |= ccrN;
    if (r == 0) flags |= ccrZ;
    if (carry) flags |= ccrC;
    if (n != carry) flags |= ccrV;
    cpu.ccr = flags;
}

// Read-modify-write operations shared by memory and accumulator forms.
inline uint8_t modify(Cpu& cpu, Op op, uint8_t v) {
    switch (op) {
    case Op::ASL: case Op::ASLA: case Op::ASLB: {
        uint8_t r = static_cast<uint8_t>(v << 1);
        shiftFlags8(cpu, r, v & 0x80);
        return r;
    }
    case Op::ASR: case Op::ASRA: case Op::ASRB: {
        uint8_t r = static_cast<uint8_t>((v >> 1) | (v & 0x80));
        shiftFlags8(cpu, r, v & 1);
        return r;
    }
    case Op::LSR: case Op::LSRA: case Op::LSRB: {
        uint8_t r = static_cast<uint8_t>(v >> 1);
        shiftFlags8(cpu, r, v & 1);
        return r;
    }
    case Op::ROL: case Op::ROLA: case Op::ROLB: {
        uint8_t r = static_cast<uint8_t>((v << 1) | (cpu.ccr & ccrC));
        shiftFlags8(cpu, r, v & 0x80);
        return r;
    }
    case Op::ROR: case Op::RORA: case Op::RORB: {
        uint8_t r = static_cast<uint8_t>((v >> 1) | ((cpu.ccr & ccrC) << 7));
        shiftFlags8(cpu, r, v & 1);
        return r;
    }
    case Op::NEG: case Op::NEGA: case Op::NEGB: {
        uint8_t r = static_cast<uint8_t>(0 - v);
        uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrN | ccrZ | ccrV | ccrC));
        if (r & 0x80) flags |= ccrN;
        if (r == 0) flags |= ccrZ;
        if (r == 0x80) flags |= ccrV;
        if (r != 0) flags |= ccrC;
        cpu.ccr = flags;
        return r;
    }
    case Op::COM: case Op::COMA: case Op::COMB: {
        uint8_t r = static_cast<uint8_t>(~v);
        loadFlags8(cpu, r);
        cpu.ccr |= ccrC;
        return r;
    }
    case Op::INC: case Op::INCA: case Op::INCB: {
        uint8_t r = static_cast<uint8_t>(v + 1);
        setNZ8(cpu, r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrV) | (v == 0x7F ? ccrV : 0));
        return r;
    }
    case Op::DEC: case Op::DECA: case Op::DECB: {
        uint8_t r = static_cast<uint8_t>(v - 1);
        setNZ8(cpu, r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrV) | (v == 0x80 ? ccrV : 0));
        return r;
    }
    case Op::CLR: case Op::CLRA: case Op::CLRB:
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~(ccrN | ccrV | ccrC)) | ccrZ);
        return 0;
    case Op::TST: case Op::TSTA: case Op::TSTB:
        loadFlags8(cpu, v);
        cpu.ccr &= static_cast<uint8_t>(~ccrC);
        return v;
    default: return v;
    }
}

inline bool branchTaken(uint8_t ccr, Op op) {
    bool n = ccr & ccrN, z = ccr & ccrZ, v = ccr & ccrV, c = ccr & ccrC;
    switch (op) {
    case Op::BRA: return true;
    case Op::BRN: return false;
    case Op::BHI: return !c && !z;
    case Op::BLS: return c || z;
    case Op::BCC: return !c;
    case Op::BCS: return c;
    case Op::BNE: return !z;
    case Op::BEQ: return z;
    case Op::BVC: return !v;
    case Op::BVS: return v;
    case Op::BPL: return !n;
    case Op::BMI: return n;
    case Op::BGE: return n == v;
    case Op::BLT: return n != v;
    case Op::BGT: return !z && n == v;
    case Op::BLE: return z || n != v;
    default: return false;
    }
}

// DAA correction from (C, high digit, H, low digit).
inline void decimalAdjust(Cpu& cpu) {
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

inline void push8(Board& board, uint8_t value, uint64_t cycle) {
    writeByte(board, board.cpu.sp, value, cycle);
    --board.cpu.sp;
}
inline void push16(Board& board, uint16_t value, uint64_t cycle) {
    push8(board, static_cast<uint8_t>(value), cycle);
    push8(board, static_cast<uint8_t>(value >> 8), cycle + 1);
}
inline uint8_t pull8(Board& board, uint64_t cycle) {
    ++board.cpu.sp;
    return readByte(board, board.cpu.sp, cycle);
}
inline uint16_t pull16(Board& board, uint64_t cycle) {
    uint8_t high = pull8(board, cycle);
    return static_cast<uint16_t>(high << 8 | pull8(board, cycle + 1));
}
inline uint16_t read16(Board& board, uint16_t address, uint64_t cycle) {
    uint8_t high = readByte(board, address, cycle);
    return static_cast<uint16_t>(high << 8 | readByte(board, static_cast<uint16_t>(address + 1), cycle + 1));
}
inline void write16(Board& board, uint16_t address, uint16_t value, uint64_t cycle) {
    writeByte(board, address, static_cast<uint8_t>(value >> 8), cycle);
    writeByte(board, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value), cycle + 1);
}

// The nine-byte frame, PC first, CCR last.
void stackRegisters(Board& board, uint64_t cycle) {
    Cpu& cpu = board.cpu;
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

// The highest-priority I-maskable request; 0 if none. HPRIO's PSEL raises one
// source above the fixed order.
uint8_t highestMaskable(const Board& board) {
    uint8_t pending1 = board.tflg1 & board.tmsk1;
    uint8_t pending2 = board.tflg2 & board.tmsk2 & 0xF0;
    uint8_t s = board.scsr, c2 = board.sccr2;
    bool sci = ((c2 & 0x80) && (s & scsrTdre)) || ((c2 & 0x40) && (s & scsrTc)) ||
               ((c2 & 0x20) && (s & (scsrRdrf | scsrOr))) || ((c2 & 0x10) && (s & scsrIdle));
    // Sources in the fixed order with their PSEL codes and vectors.
    struct Source {
        bool active;
        uint8_t psel;
        uint8_t vector;
    };
    const Source sources[] = {
        {false, 6, 0xF2},                    // IRQ: the pin is not wired on this board
        {(pending2 & 0x40) != 0, 7, 0xF0},   // RTI
        {(pending1 & 0x04) != 0, 8, 0xEE},   // IC1
        {(pending1 & 0x02) != 0, 9, 0xEC},   // IC2
        {(pending1 & 0x01) != 0, 10, 0xEA},  // IC3
        {(pending1 & 0x80) != 0, 11, 0xE8},  // OC1
        {(pending1 & 0x40) != 0, 12, 0xE6},  // OC2
        {(pending1 & 0x20) != 0, 13, 0xE4},  // OC3
        {(pending1 & 0x10) != 0, 14, 0xE2},  // OC4
        {(pending1 & 0x08) != 0, 15, 0xE0},  // OC5
        {(pending2 & 0x80) != 0, 0, 0xDE},   // TOF
        {(pending2 & 0x20) != 0, 1, 0xDC},   // PAOV
        {(pending2 & 0x10) != 0, 2, 0xDA},   // PAI
        {false, 3, 0xD8},                    // SPI
        {sci, 4, 0xD6},                      // SCI
    };
    uint8_t psel = board.hprio & 0x0F;
    for (const Source& source : sources)
        if (source.active && source.psel == psel) return source.vector;
    for (const Source& source : sources)
        if (source.active) return source.vector;
    return 0;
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

}  // namespace

bool maskableRequest(const Board& board) { return highestMaskable(board) != 0; }

namespace {

int executeStep(Board& board) {
    Cpu& cpu = board.cpu;
    uint64_t begin = cpu.cycles;
    if (board.copResetPending) {
        board.copResetPending = false;
        copReset(board);
        return static_cast<int>(cpu.cycles - begin);
    }
    const bool xirq = board.xirqPin;

    if (cpu.stopped) {
        // The clocks stand still; XIRQ (or IRQ with I clear) restarts them.
        if (xirq) {
            cpu.stopped = false;
            if (cpu.ccr & ccrX) return 0;  // continue after the STOP
            enterInterrupt(board, 0xF4, true);
            return static_cast<int>(cpu.cycles - begin);
        }
        cpu.cycles += 16;
        board.timerBase += 16;  // TCNT does not count while the clocks stop
        board.rtiBase += 16;
        board.copBase += 16;
        return 16;
    }

    if (xirq && !(cpu.ccr & ccrX) && !cpu.inhibitXirqOnce) {
        enterInterrupt(board, 0xF4, true);
        cpu.inhibitOnce = false;
        if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
        return static_cast<int>(cpu.cycles - begin);
    }
    cpu.inhibitXirqOnce = false;
    if (!cpu.inhibitOnce) {
        if (!(cpu.ccr & ccrI) && board.requestPending) {
            uint8_t vector = highestMaskable(board);
            if (vector) {
                enterInterrupt(board, vector, false);
                if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
                return static_cast<int>(cpu.cycles - begin);
            }
        }
    }
    cpu.inhibitOnce = false;

    if (cpu.waiting) {
        // WAI: the registers are stacked; time passes until a request comes.
        uint64_t until = board.nextEvent > cpu.cycles ? board.nextEvent : cpu.cycles;
        if (until - cpu.cycles > 64) until = cpu.cycles + 64;
        cpu.cycles = until + 1;
        advancePeripherals(board, cpu.cycles - 1);
        return static_cast<int>(cpu.cycles - begin);
    }

    const uint16_t opcodeAddress = cpu.pc;
    uint16_t pc = cpu.pc;
    uint8_t opcode = readByte(board, pc++, begin);
    int page = 0;
    if (opcode == 0x18 || opcode == 0x1A || opcode == 0xCD) {
        page = opcode == 0x18 ? 1 : opcode == 0x1A ? 2 : 3;
        opcode = readByte(board, pc++, begin + 1);
    }
    const Decoded& d = decodeTable().pages[page][opcode];
    if (d.op == Op::Illegal) {
        // The stacked address is the opcode's first byte (the prefix on pages 2-4).
        cpu.pc = opcodeAddress;
        board.trapHit = true;
        board.trapAddress = opcodeAddress;
        uint64_t cycle = begin + (page ? 2 : 1);
        stackRegisters(board, cycle);
        cpu.ccr |= ccrI;
        fetchVector(board, 0xF8, cycle + 10);
        cpu.cycles = begin + (page ? 15 : 14);
        ++cpu.instructions;
        if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
        return static_cast<int>(cpu.cycles - begin);
    }

    // Operand fetch by addressing mode.
    uint16_t ea = 0;
    switch (d.mode) {
    case AddressMode::Inherent: break;
    case AddressMode::Immediate8: ea = pc; pc += 1; break;
    case AddressMode::Immediate16: ea = pc; pc += 2; break;
    case AddressMode::Direct: ea = readByte(board, pc, begin); pc += 1; break;
    case AddressMode::Extended: ea = read16(board, pc, begin); pc += 2; break;
    case AddressMode::IndexedX: ea = static_cast<uint16_t>(cpu.x + readByte(board, pc, begin)); pc += 1; break;
    case AddressMode::IndexedY: ea = static_cast<uint16_t>(cpu.y + readByte(board, pc, begin)); pc += 1; break;
    case AddressMode::Relative: ea = pc; pc += 1; break;
    }
    const uint64_t last = begin + d.cycles - 1;  // data accesses fall in the last cycles
    cpu.pc = pc;
    auto read8 = [&]() { return readByte(board, ea, last); };
    auto readWord = [&]() { return read16(board, ea, last - 1); };

    switch (d.op) {
    case Op::Illegal: break;
    // --- accumulator and memory arithmetic -------------------------------------
    case Op::ADDA: cpu.a = add8(cpu, cpu.a, read8(), 0); break;
    case Op::ADDB: cpu.b = add8(cpu, cpu.b, read8(), 0); break;
    case Op::ADCA: cpu.a = add8(cpu, cpu.a, read8(), cpu.ccr & ccrC); break;
    case Op::ADCB: cpu.b = add8(cpu, cpu.b, read8(), cpu.ccr & ccrC); break;
    case Op::SUBA: cpu.a = sub8(cpu, cpu.a, read8(), 0); break;
    case Op::SUBB: cpu.b = sub8(cpu, cpu.b, read8(), 0); break;
    case Op::SBCA: cpu.a = sub8(cpu, cpu.a, read8(), cpu.ccr & ccrC); break;
    case Op::SBCB: cpu.b = sub8(cpu, cpu.b, read8(), cpu.ccr & ccrC); break;
    case Op::CMPA: sub8(cpu, cpu.a, read8(), 0); break;
    case Op::CMPB: sub8(cpu, cpu.b, read8(), 0); break;
    case Op::ANDA: cpu.a &= read8(); loadFlags8(cpu, cpu.a); break;
    case Op::ANDB: cpu.b &= read8(); loadFlags8(cpu, cpu.b); break;
    case Op::BITA: loadFlags8(cpu, cpu.a & read8()); break;
    case Op::BITB: loadFlags8(cpu, cpu.b & read8()); break;
    case Op::EORA: cpu.a ^= read8(); loadFlags8(cpu, cpu.a); break;
    case Op::EORB: cpu.b ^= read8(); loadFlags8(cpu, cpu.b); break;
    case Op::ORAA: cpu.a |= read8(); loadFlags8(cpu, cpu.a); break;
    case Op::ORAB: cpu.b |= read8(); loadFlags8(cpu, cpu.b); break;
    case Op::LDAA: cpu.a = read8(); loadFlags8(cpu, cpu.a); break;
    case Op::LDAB: cpu.b = read8(); loadFlags8(cpu, cpu.b); break;
    case Op::STAA: writeByte(board, ea, cpu.a, last); loadFlags8(cpu, cpu.a); break;
    case Op::STAB: writeByte(board, ea, cpu.b, last); loadFlags8(cpu, cpu.b); break;
    case Op::ADDD: {
        uint16_t d16 = add16(cpu, static_cast<uint16_t>(cpu.a << 8 | cpu.b), readWord());
        cpu.a = static_cast<uint8_t>(d16 >> 8);
        cpu.b = static_cast<uint8_t>(d16);
        break;
    }
    case Op::SUBD: {
        uint16_t d16 = sub16(cpu, static_cast<uint16_t>(cpu.a << 8 | cpu.b), readWord());
        cpu.a = static_cast<uint8_t>(d16 >> 8);
        cpu.b = static_cast<uint8_t>(d16);
        break;
    }
    case Op::CPD: sub16(cpu, static_cast<uint16_t>(cpu.a << 8 | cpu.b), readWord()); break;
    case Op::CPX: sub16(cpu, cpu.x, readWord()); break;
    case Op::CPY: sub16(cpu, cpu.y, readWord()); break;
    case Op::LDD: {
        uint16_t v = readWord();
        cpu.a = static_cast<uint8_t>(v >> 8);
        cpu.b = static_cast<uint8_t>(v);
        loadFlags16(cpu, v);
        break;
    }
    case Op::LDX: cpu.x = readWord(); loadFlags16(cpu, cpu.x); break;
    case Op::LDY: cpu.y = readWord(); loadFlags16(cpu, cpu.y); break;
    case Op::LDS: cpu.sp = readWord(); loadFlags16(cpu, cpu.sp); break;
    case Op::STD: {
        uint16_t v = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        write16(board, ea, v, last - 1);
        loadFlags16(cpu, v);
        break;
    }
    case Op::STX: write16(board, ea, cpu.x, last - 1); loadFlags16(cpu, cpu.x); break;
    case Op::STY: write16(board, ea, cpu.y, last - 1); loadFlags16(cpu, cpu.y); break;
    case Op::STS: write16(board, ea, cpu.sp, last - 1); loadFlags16(cpu, cpu.sp); break;

    // --- read-modify-write -------------------------------------------------------
    case Op::ASL: case Op::ASR: case Op::LSR: case Op::ROL: case Op::ROR: case Op::NEG: case Op::COM:
    case Op::INC: case Op::DEC: case Op::CLR: {
        uint8_t v = d.op == Op::CLR ? 0 : readByte(board, ea, last - 2);
        writeByte(board, ea, modify(cpu, d.op, v), last);
        break;
    }
    case Op::TST: modify(cpu, Op::TST, readByte(board, ea, last - 2)); break;
    case Op::ASLA: case Op::ASRA: case Op::LSRA: case Op::ROLA: case Op::RORA: case Op::NEGA: case Op::COMA:
    case Op::INCA: case Op::DECA: case Op::CLRA: case Op::TSTA:
        cpu.a = modify(cpu, d.op, cpu.a);
        break;
    case Op::ASLB: case Op::ASRB: case Op::LSRB: case Op::ROLB: case Op::RORB: case Op::NEGB: case Op::COMB:
    case Op::INCB: case Op::DECB: case Op::CLRB: case Op::TSTB:
        cpu.b = modify(cpu, d.op, cpu.b);
        break;
    case Op::ASLD: {
        uint16_t v = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        uint16_t r = static_cast<uint16_t>(v << 1);
        shiftFlags16(cpu, r, v & 0x8000);
        cpu.a = static_cast<uint8_t>(r >> 8);
        cpu.b = static_cast<uint8_t>(r);
        break;
    }
    case Op::LSRD: {
        uint16_t v = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        uint16_t r = static_cast<uint16_t>(v >> 1);
        shiftFlags16(cpu, r, v & 1);
        cpu.a = static_cast<uint8_t>(r >> 8);
        cpu.b = static_cast<uint8_t>(r);
        break;
    }

    // --- bit manipulation ---------------------------------------------------------
    case Op::BSET: case Op::BCLR: {
        uint8_t mask = readByte(board, cpu.pc, begin);
        cpu.pc += 1;
        uint8_t v = readByte(board, ea, last - 2);
        v = d.op == Op::BSET ? static_cast<uint8_t>(v | mask) : static_cast<uint8_t>(v & ~mask);
        writeByte(board, ea, v, last);
        loadFlags8(cpu, v);
        break;
    }
    case Op::BRSET: case Op::BRCLR: {
        uint8_t mask = readByte(board, cpu.pc, begin);
        int8_t offset = static_cast<int8_t>(readByte(board, static_cast<uint16_t>(cpu.pc + 1), begin));
        cpu.pc += 2;
        uint8_t v = readByte(board, ea, last - 2);
        bool taken = d.op == Op::BRSET ? (static_cast<uint8_t>(~v) & mask) == 0 : (v & mask) == 0;
        if (taken) cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
        break;
    }

    // --- branches, jumps, subroutines -------------------------------------------------
    case Op::BRA: case Op::BRN: case Op::BHI: case Op::BLS: case Op::BCC: case Op::BCS: case Op::BNE:
    case Op::BEQ: case Op::BVC: case Op::BVS: case Op::BPL: case Op::BMI: case Op::BGE: case Op::BLT:
    case Op::BGT: case Op::BLE:
        if (branchTaken(cpu.ccr, d.op)) {
            int8_t offset = static_cast<int8_t>(readByte(board, ea, begin));
            cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
        }
        break;
    case Op::BSR: {
        int8_t offset = static_cast<int8_t>(readByte(board, ea, begin));
        push16(board, cpu.pc, last - 1);
        cpu.pc = static_cast<uint16_t>(cpu.pc + offset);
        break;
    }
    case Op::JMP: cpu.pc = ea; break;
    case Op::JSR: push16(board, cpu.pc, last - 1); cpu.pc = ea; break;
    case Op::RTS: cpu.pc = pull16(board, last - 1); break;
    case Op::RTI: {
        uint8_t ccr = pull8(board, begin + 2);
        // Software cannot set X once it is clear.
        if (!(cpu.ccr & ccrX)) ccr &= static_cast<uint8_t>(~ccrX);
        cpu.ccr = ccr;
        cpu.b = pull8(board, begin + 3);
        cpu.a = pull8(board, begin + 4);
        cpu.x = pull16(board, begin + 5);
        cpu.y = pull16(board, begin + 7);
        cpu.pc = pull16(board, begin + 9);
        break;
    }
    case Op::SWI:
        stackRegisters(board, begin + 2);
        cpu.ccr |= ccrI;
        fetchVector(board, 0xF6, last - 1);
        break;
    case Op::WAI:
        stackRegisters(board, begin + 2);
        cpu.waiting = true;
        cpu.cycles = begin + 12;  // the vector fetch adds 2 when a request comes
        ++cpu.instructions;
        if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
        return 12;
    case Op::STOP:
        if (!(cpu.ccr & ccrS)) cpu.stopped = true;
        break;

    // --- stack and register transfers ------------------------------------------------------
    case Op::PSHA: push8(board, cpu.a, last); break;
    case Op::PSHB: push8(board, cpu.b, last); break;
    case Op::PSHX: push16(board, cpu.x, last - 1); break;
    case Op::PSHY: push16(board, cpu.y, last - 1); break;
    case Op::PULA: cpu.a = pull8(board, last); break;
    case Op::PULB: cpu.b = pull8(board, last); break;
    case Op::PULX: cpu.x = pull16(board, last - 1); break;
    case Op::PULY: cpu.y = pull16(board, last - 1); break;
    case Op::TSX: cpu.x = static_cast<uint16_t>(cpu.sp + 1); break;
    case Op::TSY: cpu.y = static_cast<uint16_t>(cpu.sp + 1); break;
    case Op::TXS: cpu.sp = static_cast<uint16_t>(cpu.x - 1); break;
    case Op::TYS: cpu.sp = static_cast<uint16_t>(cpu.y - 1); break;
    case Op::INS: ++cpu.sp; break;
    case Op::DES: --cpu.sp; break;
    case Op::INX: ++cpu.x; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.x == 0 ? ccrZ : 0)); break;
    case Op::DEX: --cpu.x; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.x == 0 ? ccrZ : 0)); break;
    case Op::INY: ++cpu.y; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.y == 0 ? ccrZ : 0)); break;
    case Op::DEY: --cpu.y; cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrZ) | (cpu.y == 0 ? ccrZ : 0)); break;
    case Op::ABX: cpu.x = static_cast<uint16_t>(cpu.x + cpu.b); break;
    case Op::ABY: cpu.y = static_cast<uint16_t>(cpu.y + cpu.b); break;
    case Op::XGDX: {
        uint16_t t = cpu.x;
        cpu.x = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        cpu.a = static_cast<uint8_t>(t >> 8);
        cpu.b = static_cast<uint8_t>(t);
        break;
    }
    case Op::XGDY: {
        uint16_t t = cpu.y;
        cpu.y = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        cpu.a = static_cast<uint8_t>(t >> 8);
        cpu.b = static_cast<uint8_t>(t);
        break;
    }
    case Op::TAB: cpu.b = cpu.a; loadFlags8(cpu, cpu.b); break;
    case Op::TBA: cpu.a = cpu.b; loadFlags8(cpu, cpu.a); break;
    case Op::TAP: {
        uint8_t ccr = cpu.a;
        if (!(cpu.ccr & ccrX)) ccr &= static_cast<uint8_t>(~ccrX);
        if ((cpu.ccr & ccrI) && !(ccr & ccrI)) cpu.inhibitOnce = true;
        if ((cpu.ccr & ccrX) && !(ccr & ccrX)) cpu.inhibitXirqOnce = true;
        cpu.ccr = ccr;
        break;
    }
    case Op::TPA: cpu.a = cpu.ccr; break;
    case Op::ABA: cpu.a = add8(cpu, cpu.a, cpu.b, 0); break;
    case Op::SBA: cpu.a = sub8(cpu, cpu.a, cpu.b, 0); break;
    case Op::CBA: sub8(cpu, cpu.a, cpu.b, 0); break;
    case Op::DAA: decimalAdjust(cpu); break;

    // --- condition codes ----------------------------------------------------------------
    case Op::CLC: cpu.ccr &= static_cast<uint8_t>(~ccrC); break;
    case Op::SEC: cpu.ccr |= ccrC; break;
    case Op::CLV: cpu.ccr &= static_cast<uint8_t>(~ccrV); break;
    case Op::SEV: cpu.ccr |= ccrV; break;
    case Op::CLI:
        if (cpu.ccr & ccrI) cpu.inhibitOnce = true;
        cpu.ccr &= static_cast<uint8_t>(~ccrI);
        break;
    case Op::SEI: cpu.ccr |= ccrI; break;
    case Op::NOP: case Op::TEST: break;

    // --- multiply and divide ----------------------------------------------------------------
    case Op::MUL: {
        uint16_t r = static_cast<uint16_t>(cpu.a * cpu.b);
        cpu.a = static_cast<uint8_t>(r >> 8);
        cpu.b = static_cast<uint8_t>(r);
        cpu.ccr = static_cast<uint8_t>((cpu.ccr & ~ccrC) | ((r & 0x80) ? ccrC : 0));
        break;
    }
    case Op::IDIV: {
        uint16_t dividend = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
        uint8_t flags = cpu.ccr & static_cast<uint8_t>(~(ccrZ | ccrV | ccrC));
        if (cpu.x == 0) {
            // Quotient $FFFF and C set; the remainder is left as the dividend.
            cpu.x = 0xFFFF;
            flags |= ccrC;
        } else {
            uint16_t quotient = static_cast<uint16_t>(dividend / cpu.x);
            uint16_t remainder = static_cast<uint16_t>(dividend % cpu.x);
            cpu.x = quotient;
            cpu.a = static_cast<uint8_t>(remainder >> 8);
            cpu.b = static_cast<uint8_t>(remainder);
            if (quotient == 0) flags |= ccrZ;
        }
        cpu.ccr = flags;
        break;
    }
    case Op::FDIV: {
        uint16_t numerator = static_cast<uint16_t>(cpu.a << 8 | cpu.b);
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
            cpu.a = static_cast<uint8_t>(remainder >> 8);
            cpu.b = static_cast<uint8_t>(remainder);
            if (quotient == 0) flags |= ccrZ;
        }
        cpu.ccr = flags;
        break;
    }
    }

    cpu.cycles = begin + d.cycles;
    ++cpu.instructions;
    if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
    return d.cycles;
}

}  // namespace

int step(Board& board) {
    int cycles = executeStep(board);
    if (board.stretchCycles) {
        // CSPROG's clock stretch: the instruction (or interrupt entry) took
        // that many E cycles longer; the timer and the line ran on meanwhile.
        Cpu& cpu = board.cpu;
        cycles += static_cast<int>(board.stretchCycles);
        cpu.cycles += board.stretchCycles;
        board.stretchCycles = 0;
        if (cpu.cycles > board.nextEvent) advancePeripherals(board, cpu.cycles - 1);
    }
    return cycles;
}

void runUntil(Board& board, uint64_t cycle) {
    while (board.cpu.cycles < cycle) step(board);
}

}  // namespace hc11
