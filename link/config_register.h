// Programming the 68HC11's CONFIG register through the programming block
// REGBRENN.TCD, whose second byte carries the value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct Session;

struct ConfigValue {
    uint8_t value = 0;
    bool valid = false;
    std::string hexText;   // two upper-case digits and a blank
};

// The whole CONFIG command.
void programConfigRegister(Session&);
// The typed text's first 6 characters as hexadecimal; valid only when not empty,
// all hexadecimal digits and at most FFh.
ConfigValue parseConfigValue(std::string_view typed);
// Reads the block, puts the value into its second byte and sends FFh and the
// block; false if the block could not be read (line 3 says so) or the port
// could not be set up.
bool sendConfigProgrammer(Session&, uint8_t value);
