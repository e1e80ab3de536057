#include "platform/hex_text.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string monitorHex2(uint8_t value) {
    return {hexDigits[value >> 4], hexDigits[value & 0x0F]};
}

std::string monitorHex4(uint16_t value) {
    return monitorHex2(static_cast<uint8_t>(value >> 8)) + monitorHex2(static_cast<uint8_t>(value));
}
