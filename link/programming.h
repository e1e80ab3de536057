// Burning the EEPROM (menu command Speichern) and programming the CONFIG register.
#pragma once

struct Session;

void runEepromCommand(Session&);
void runConfigCommand(Session&);
