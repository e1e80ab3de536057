// Upper-case hexadecimal with leading zeros, as the monitor, the EEPROM check
// and CONFIG write every byte and address.
#pragma once
#include <cstdint>
#include <string>

std::string monitorHex2(uint8_t value);
std::string monitorHex4(uint16_t value);
