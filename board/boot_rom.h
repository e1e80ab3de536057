// The virtual board's boot ROM ($BF00-$BFFF): our own bootstrap loader,
// assembled from board/programs/BOOTROM.TTX (a test checks that the bytes
// below are exactly what tavo-asm makes of that source).
#pragma once
#include <array>
#include <cstdint>

namespace hc11 {

inline constexpr std::array<uint8_t, 256> bootRomImage = {
#include "board/boot_rom.inc"
};

}  // namespace hc11
