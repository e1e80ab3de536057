// The register block of the MC68HC11F1 by name: 96 bytes at $1000 out of
// reset, moved to another 4 K page by INIT's REG3..0. The F1 differs from the
// A8 and E parts at $1001-$1007 (DDRA, PORTG, DDRG, PORTB, PORTF, PORTC, DDRC).
#pragma once
#include <cstdint>
#include <string_view>

constexpr uint16_t registerBlockBytes = 0x60;

// The register a byte of the block belongs to, by its offset ($00-$5F);
// byteOfRegister is 1 for the low byte of a 16-bit register (TCNT+1), else 0.
// Empty for an offset the chip leaves unused.
std::string_view registerNameAt(uint16_t offset, int& byteOfRegister);
// The offset of a register by its name (case does not matter); false: none.
bool registerOffsetOf(std::string_view name, uint16_t& offset);
