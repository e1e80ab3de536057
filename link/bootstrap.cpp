#include "link/bootstrap.h"

#include "formats/tcd.h"
#include "link/line.h"
#include "link/virtual_line.h"
#include "shell/session.h"

uint8_t bootBlockByte(const CodeImage& image, uint32_t index) {
    return index < imageBytesHeld(image) ? codeImageByte(image, index) : 0x00;
}

void tallyEcho(EchoTally& tally, uint8_t byte) {
    uint32_t k = tally.received++;
    tally.inStep = tally.inStep && k < bootBlockBytes && byte == bootBlockByte(*tally.block, k);
    tally.behindBreak = tally.behindBreak && k <= bootBlockBytes &&
                        byte == (k == 0 ? 0x00 : bootBlockByte(*tally.block, k - 1));
    tally.last = byte;
}

uint32_t echoesCounted(const EchoTally& tally) {
    return tally.behindBreak && !tally.inStep ? tally.received - 1 : tally.received;
}

void takeEchoes(Session& session, EchoTally& tally) {
    while (!linkAborted(session)) {
        // A board that has sent nothing at all is not waited for.
        if (!byteAvailable(session) && (echoesCounted(tally) >= bootBlockBytes || tally.received == 0 ||
                                        !awaitLateByte(session)))
            return;
        tallyEcho(tally, receiveByte(session));
    }
}

void linkProgressStep(Session& session) {
    spinnerStep(session.console, session.spinner);
    flushConsole(session.console);
}

bool bootTarget(Session& session) {
    const Settings& settings = session.settings;
    CodeImage boot;
    initCodeImage(boot);
    placeMessageLine(session.console, 5);  // the reader's line inside the panel, not over the menu line
    if (!readCodeFile(boot, session.arena, session.console, session.files, settings.bootBlockPath)) {
        std::string message = "keine Datei " + settings.bootBlockPath + " auf Diskette gefunden";
        setPanelLine(session.panel, 5, message);
        showMessagePanel(session.console, session.panel);
        setPanelLine(session.panel, 5, message);  // and again on the menu screen
        return false;
    }
    if (!openPort(session, baudCodeBootstrap)) return false;  // line 5 says why
    if (!startPinDumpOfCommand(session)) return false;        // VCDFILE: line 5 says why
    resetBoardForBootstrap(session);
    drainInput(session);
    linkWaitMs(session, settings.delayMs);
    sendByte(session, 0xFF);
    // What the board sent during the wait and what arrives at once: a monitor
    // that is still running answers FFh, and then no block is needed.
    uint8_t last = 0;
    while (byteAvailable(session)) last = receiveByte(session);
    if (last != 0xFF) {
        setPanelLine(session.panel, 3, "        Sende Boot-Block");
        showMessagePanel(session.console, session.panel);
        EchoTally echoes;
        echoes.block = &boot;
        for (uint32_t i = 0; i < bootBlockBytes; ++i) {
            sendByte(session, bootBlockByte(boot, i));
            linkProgressStep(session);
            if (byteAvailable(session)) tallyEcho(echoes, receiveByte(session));
        }
        linkWaitMs(session, 2u * settings.delayMs);
        // Echoes held back by the line would pass for the monitor's first byte.
        takeEchoes(session, echoes);
    } else {
        linkWaitMs(session, 2u * settings.delayMs);
    }
    drainInput(session);
    openPort(session, baudCodeMonitor);
    if (!linkAborted(session)) return true;
    // A board that went away during the block (or a line that could not be
    // set up, which has said why already) ends the command with the reason.
    reportNoAnswer(session);
    return false;
}
