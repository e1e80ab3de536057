// Burning a 512-byte code file into the 68HC11F1's EEPROM ($FE00-$FFFF)
// through the programming block BRENNER.TCD, loaded by the boot ROM.
#pragma once
#include <cstdint>

struct CodeImage;
struct Session;

constexpr uint16_t eepromStart = 0xFE00;
constexpr uint32_t eepromBytes = 512;
constexpr uint8_t eepromReadyAnswer = 0xC3;  // BRENNER: EEPROM erased, send the data

// The whole Speichern command after the menu has chosen the code file.
void programEeprom(Session&);
// FFh, the 256 bytes of the block, the echo check, the block's first byte, the
// crystal in MHz and the C3h answer. true when the block answered C3h.
bool sendEepromProgrammer(Session&, const CodeImage& programmer);
// The 512 bytes, each one other than FFh followed by a pause of DELAY ms.
void sendEepromData(Session&, const CodeImage& image);
// Reads the 512 bytes BRENNER sends back from the programmed EEPROM; the index
// of the first byte that differs from the image, -1 if all agree, -2 if the
// read-back was ended without an answer.
int verifyEepromData(Session&, const CodeImage& image, uint8_t& readBack);
// The start question: S starts the burnt program (FFh), anything else does not (00h).
void askEepromStart(Session&);
// Waits for Enter (true) or Esc (false); other keys, function keys too, are ignored.
bool waitForEnterOrEscape(Session&);
