// The PC side of the resident monitor: the Mon and eXec commands.
#pragma once

struct Session;

void runMonCommand(Session&);
// true: the menu follows at once: the program was started stand-alone (its
// panel says "Programm gestartet..."), or the board went away during the
// download (the panel says "Keine Antwort vom TAVO-System"); otherwise the
// screen is left for the user to read.
bool runExecCommand(Session&);
