#include "link/eeprom.h"

#include "formats/code_program.h"
#include "link/bootstrap.h"
#include "link/line.h"
#include "platform/cp437.h"
#include "platform/hex_text.h"
#include "shell/session.h"

bool waitForEnterOrEscape(Session& session) {
    for (;;) {
        uint8_t key = readKey(session.console);
        if (key == 0) {
            readKey(session.console);
            continue;
        }
        if (key == keyEnter) return true;
        if (key == keyEscape) return false;
    }
}

bool sendEepromProgrammer(Session& session, const CodeImage& programmer) {
    const Settings& settings = session.settings;
    setPanelLine(session.panel, 3, "        Sende EEprom-Programmier-Block");
    showMessagePanel(session.console, session.panel);
    if (!openPort(session, baudCodeBootstrap)) return false;
    resetBoardForBootstrap(session);
    linkWaitMs(session, settings.delayMs);
    // What came before the block (the boot ROM's break after the reset) is no
    // echo: only the echoes are counted below.
    drainInput(session);
    sendByte(session, 0xFF);
    for (uint32_t i = 0; i < bootBlockBytes; ++i) {
        sendByte(session, bootBlockByte(programmer, i));
        linkProgressStep(session);
    }
    linkWaitMs(session, 2u * settings.delayMs);
    // The boot ROM echoes every byte; the last echo must be the last byte sent.
    EchoTally echoes;
    echoes.block = &programmer;
    takeEchoes(session, echoes);
    if (echoesCounted(echoes) == 0 || echoes.last != bootBlockByte(programmer, bootBlockBytes - 1)) return false;
    receiveByte(session);  // BRENNER runs: its first byte, of no further meaning
    sendByte(session, static_cast<uint8_t>(settings.crystalHz / 1000000));
    linkWaitMs(session, 4u * settings.delayMs);
    if (!byteAvailable(session) && !awaitLateByte(session)) return false;
    return receiveByte(session) == eepromReadyAnswer && !linkAborted(session);
}

void sendEepromData(Session& session, const CodeImage& image) {
    setPanelLine(session.panel, 3, "        Sende EEprom-Code-Datei");
    showMessagePanel(session.console, session.panel);
    for (uint32_t i = 0; i < eepromBytes && !linkAborted(session); ++i) {
        uint8_t byte = codeImageByte(image, i);
        sendByte(session, byte);
        linkProgressStep(session);
        // An erased EEPROM byte reads FFh: such a byte needs no programming time.
        if (byte != 0xFF) linkWaitMs(session, session.settings.delayMs);
    }
}

int verifyEepromData(Session& session, const CodeImage& image, uint8_t& readBack) {
    setPanelLine(session.panel, 3, "        Prüfe EEprom-Inhalt"_cp);
    showMessagePanel(session.console, session.panel);
    int firstDifference = -1;
    for (uint32_t i = 0; i < eepromBytes; ++i) {
        uint8_t byte = receiveByte(session);
        if (linkAborted(session)) return -2;
        linkProgressStep(session);
        if (firstDifference < 0 && byte != codeImageByte(image, i)) {
            firstDifference = static_cast<int>(i);
            readBack = byte;
        }
    }
    return firstDifference;
}

void askEepromStart(Session& session) {
    setPanelLine(session.panel, 1, "  Daten korrekt übertragen"_cp);
    setPanelLine(session.panel, 3, "  Starten?         S(tandalone");
    setPanelLine(session.panel, 4, "                   N(icht starten");
    showMessagePanel(session.console, session.panel);
    uint8_t key = readKey(session.console);
    if (key == 0) readKey(session.console);
    if (key == 's' || key == 'S') {
        sendByte(session, 0xFF);
        setPanelLine(session.panel, 3, "  Programm als Standalone-Sytem gestartet....");
    } else {
        sendByte(session, 0x00);
    }
}

namespace {

void reportBadTransfer(Session& session) {
    setPanelLine(session.panel, 2, "Fehlerhafte Übertragung"_cp);
    setPanelLine(session.panel, 4, "TAVO-Kleinsystem kurz ausschalten oder RESET geben");
}

}  // namespace

void programEeprom(Session& session) {
    beginLinkCommand(session);
    const Settings& settings = session.settings;
    setPanelLine(session.panel, 2, "EEPROM-Programmierung");
    setPanelLine(session.panel, 3, "TAVO-System einschalten oder Reset-Impuls geben");
    setPanelLine(session.panel, 4, "<RET> oder ESC zum Abbruch");
    showMessagePanel(session.console, session.panel);
    gotoColumnRow(session.console, 4, 16);
    if (!waitForEnterOrEscape(session)) return;

    CodeImage programmer;
    initCodeImage(programmer);
    if (!readCodeFile(programmer, session.arena, session.console, session.files, settings.eepromProgrammerPath)) {
        setPanelLine(session.panel, 3, "Fehler beim Lesen der Datei " + settings.eepromProgrammerPath);
        return;
    }
    CodeProgram program;
    if (!readProgramFile(program, session.arena, session.console, session.files, session.shell.codeFileName)) {
        setPanelLine(session.panel, 3, "Fehler beim Einlesen");
        return;
    }
    CodeImage image;
    initCodeImage(image);
    if (program.format == CodeFormat::Tcd) {
        // The system's own file is the EEPROM's image as it stands.
        image = program.firstSegment->image;
        if (image.byteCount != eepromBytes) {
            setPanelLine(session.panel, 3, "Die Datei hat nicht die Laenge 512");
            return;
        }
        if (image.startAddress != eepromStart) {
            setPanelLine(session.panel, 3, "Die Datei hat nicht die Startadresse $FE00");
            return;
        }
    } else if (!eepromImageFromProgram(program, image, session.arena)) {
        // Other formats may leave gaps, filled as erased bytes; what lies
        // below $FE00 cannot go into the EEPROM.
        setPanelLine(session.panel, 3, "Die Datei hat nicht die Startadresse $FE00");
        return;
    }
    if (!sendEepromProgrammer(session, programmer)) {
        if (session.serial.failureReported) return;  // no usable port: line 5 says why
        setPanelLine(session.panel, 3,
                     std::string("Übertragung der Datei "_cp) + settings.eepromProgrammerPath + " nicht gelungen");
        if (linkAborted(session)) reportNoAnswer(session);
        return;
    }
    sendEepromData(session, image);
    uint8_t readBack = 0;
    int difference = linkAborted(session) ? -2 : verifyEepromData(session, image, readBack);
    if (difference == -2) {
        reportBadTransfer(session);
        reportNoAnswer(session);
        return;
    }
    if (difference >= 0) {
        // A wrongly burnt program is never started.
        sendByte(session, 0x00);
        reportBadTransfer(session);
        uint16_t address = static_cast<uint16_t>(eepromStart + difference);
        setPanelLine(session.panel, 3,
                     "Erster Fehler bei $" + hexWord(address) + ": gesendet " +
                         hexByte(codeImageByte(image, static_cast<uint32_t>(difference))) + ", gelesen " +
                         hexByte(readBack));
        return;
    }
    askEepromStart(session);
}
