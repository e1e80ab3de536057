#include "platform/hex_text.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string hexByte(uint8_t value) {
    return {hexDigits[value >> 4], hexDigits[value & 0x0F]};
}

std::string hexWord(uint16_t value) {
    return hexByte(static_cast<uint8_t>(value >> 8)) + hexByte(static_cast<uint8_t>(value));
}
