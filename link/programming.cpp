#include "link/programming.h"

#include "link/config_register.h"
#include "link/eeprom.h"

void runEepromCommand(Session& session) { programEeprom(session); }

void runConfigCommand(Session& session) { programConfigRegister(session); }
