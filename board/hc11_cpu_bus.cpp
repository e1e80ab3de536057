// The instructions the run loop does not read from a page of plain memory:
// the opcode, its prefix or an operand byte lies in the register block, in
// EEPROM while it is latched, in a stretched external page, or the
// instruction runs into the next page. Each opcode is a function of its own,
// its bytes fetched over the bus in the cycles the chip fetches them; this
// path is rare, so it pays for a call and for the registers going through
// the board record, and the threaded loop stays small.
#include "board/hc11_execute.h"

namespace hc11 {
namespace {

using BusInstruction = void (*)(Core&);

template <Op op, AddressMode mode, int cycles, bool prefixed>
void overTheBus(Core& core) {
    execute<op, mode, cycles, prefixed, false>(core, nullptr);
}

constexpr BusInstruction busRows[] = {
#define HC11_OPCODE(mnemonic, mode, prefix, opcode, length, cycles) \
    &overTheBus<Op::mnemonic, AddressMode::mode, cycles, prefix != 0>,
#include "isa/opcodes_table.inc"
#undef HC11_OPCODE
};
static_assert(sizeof(busRows) / sizeof(busRows[0]) == opcodeCount);

}  // namespace

BusStep runOverTheBus(Board& board, uint64_t budget) {
    Core core{board, {}};
    core.budget = budget;
    core.load();
    const uint16_t pc = core.cpu.pc;
    unsigned key = core.read(pc, core.cycles());
    if (key == 0x18 || key == 0x1A || key == 0xCD)
        key = pageKey(static_cast<uint8_t>(key)) | core.read(static_cast<uint16_t>(pc + 1), core.cycles() + 1);
    BusStep step{0, BusStep::Ran};
    unsigned row = rowOfKey[key];
    if (row == opcodeCount)
        step.kind = key < 0x100 ? BusStep::Undefined : BusStep::UndefinedPrefixed;
    else if (key == 0x000)
        step.kind = BusStep::Test;
    else
        busRows[row](core);
    core.writeBack();
    step.budget = core.budget;
    return step;
}

}  // namespace hc11
