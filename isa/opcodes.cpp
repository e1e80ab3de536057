#include "isa/opcodes.h"

#include <array>

namespace {

int pageIndex(uint8_t prefix) {
    switch (prefix) {
    case 0x00: return 0;
    case 0x18: return 1;
    case 0x1A: return 2;
    case 0xCD: return 3;
    default: return -1;
    }
}

struct OpcodeLookup {
    std::array<std::array<const OpcodeInfo*, 256>, 4> pages{};
    OpcodeLookup() {
        for (const OpcodeInfo& info : opcodeTable) pages[pageIndex(info.prefix)][info.opcode] = &info;
    }
};

}  // namespace

const OpcodeInfo* lookupOpcode(uint8_t prefix, uint8_t opcode) {
    static const OpcodeLookup lookup;
    int page = pageIndex(prefix);
    return page < 0 ? nullptr : lookup.pages[page][opcode];
}
