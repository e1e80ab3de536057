// Upper-case hexadecimal with leading zeros, as the monitor, the EEPROM check
// and CONFIG write every byte and address.
#pragma once
#include <cstdint>
#include <string>

std::string hexByte(uint8_t value);   // two digits: "0A"
std::string hexWord(uint16_t value);  // four digits: "800A"
