#include "link/programming.h"

#include "shell/session.h"

// FIXME: EEPROM and CONFIG programming are not built yet.
void runEepromCommand(Session& session) {
    setPanelLine(session.panel, 2, "          Speichern ist noch nicht eingebaut");
}

void runConfigCommand(Session& session) {
    setPanelLine(session.panel, 2, "          CONFIG ist noch nicht eingebaut");
}
