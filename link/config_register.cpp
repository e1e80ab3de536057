#include "link/config_register.h"

#include <algorithm>

#include "formats/tcd.h"
#include "link/bootstrap.h"
#include "link/eeprom.h"
#include "link/line.h"
#include "platform/cp437.h"
#include "platform/hex_text.h"
#include "shell/session.h"

namespace {

// The boot ROM starts the block once the line has been idle for four
// characters; the block then waits three times 16384 x 6 E cycles (the RC
// clock's start, erase, program). Both scale with the crystal: 1.45 s at a
// 1 MHz crystal, 0.18 s at 8 MHz. A second, and below a 2 MHz crystal
// 2 s x 1 MHz / crystal, covers them with a third to spare.
unsigned configProgrammingMs(int32_t crystalHz) {
    if (crystalHz <= 0) return 1000;
    return static_cast<unsigned>(std::max<int64_t>(1000, 2000LL * 1000000 / crystalHz));
}

}  // namespace

ConfigValue parseConfigValue(std::string_view typed) {
    ConfigValue result;
    std::string_view counted = typed.substr(0, std::min<std::size_t>(typed.size(), 6));
    // Wide enough for six digits, so that a long number cannot wrap into range.
    uint32_t value = 0;
    bool valid = !counted.empty();
    for (char typedCharacter : counted) {
        char character = typedCharacter >= 'a' && typedCharacter <= 'z' ? typedCharacter - 32 : typedCharacter;
        if (character >= '0' && character <= '9')
            value = value * 16 + static_cast<uint32_t>(character - '0');
        else if (character >= 'A' && character <= 'F')
            value = value * 16 + static_cast<uint32_t>(character - 'A' + 10);
        else
            valid = false;
    }
    result.valid = valid && value <= 0xFF;
    result.value = static_cast<uint8_t>(value);
    result.hexText = hexByte(result.value) + " ";
    return result;
}

bool sendConfigProgrammer(Session& session, uint8_t value) {
    const std::string& path = session.settings.configProgrammerPath;
    CodeImage block;
    initCodeImage(block);
    if (!readCodeFile(block, session.arena, session.console, session.files, path)) {
        setPanelLine(session.panel, 3, "keine Datei " + path + " gefunden");
        return false;
    }
    // The value goes into the block's second byte; a block without one cannot carry it.
    uint32_t count = std::min(block.byteCount, imageBytesHeld(block));
    if (count < 2) {
        setPanelLine(session.panel, 3, "Die Datei " + path + " ist kein Programmierblock");
        return false;
    }
    if (!openPort(session, baudCodeBootstrap)) return false;
    resetBoardForBootstrap(session);
    sendByte(session, 0xFF);
    block.firstBlock->data[1] = value;
    for (uint32_t i = 0; i < count; ++i) {
        sendByte(session, codeImageByte(block, i));
        linkProgressStep(session);
    }
    // The boot ROM starts the block once the line has been idle; the block then
    // erases and programs CONFIG with two pulses (REGBRENN, not told the
    // crystal, times them by loops that take longer at a slower crystal).
    letBoardRunMs(session, configProgrammingMs(session.settings.crystalHz));
    return !linkAborted(session);
}

void programConfigRegister(Session& session) {
    beginLinkCommand(session);
    setPanelLine(session.panel, 2, "CONFIG-Programmierung");
    setPanelLine(session.panel, 3, "TAVO-System einschalten oder Reset-Impuls geben");
    setPanelLine(session.panel, 4, "<RET> oder ESC zum Abbruch");
    showMessagePanel(session.console, session.panel);
    gotoColumnRow(session.console, 4, 16);
    if (!waitForEnterOrEscape(session)) {
        setPanelLine(session.panel, 3, "Config-Register wird nicht programmiert");
        return;
    }
    setPanelLine(session.panel, 3, "    Welchen Hex-Wert soll das Config-Register erhalten: $");
    showMessagePanel(session.console, session.panel);
    gotoColumnRow(session.console, 61, 13);
    ConfigValue typed = parseConfigValue(readLine(session.console, 16));
    if (!typed.valid) {
        setPanelLine(session.panel, 3, "\afalsche Wertzuweisung für CONFIG-Register"_cp);
        return;
    }
    setPanelLine(session.panel, 3, "        Programmiere Configregister mit $" + typed.hexText);
    showMessagePanel(session.console, session.panel);
    if (sendConfigProgrammer(session, typed.value)) {
        setPanelLine(session.panel, 2, "Configprogrammierung durchgeführt"_cp);
        setPanelLine(session.panel, 4,
                     "Der neue Wert $" + typed.hexText + std::string(" wird erst nach einem RESET des Tavo gültig"_cp));
        return;
    }
    // A port that could not be set up has its reason in line 5.
    setPanelLine(session.panel, session.serial.failureReported ? 6 : 5,
                 "\aConfigprogrammierung nicht möglich"_cp);
}
