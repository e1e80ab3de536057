// The PC side of the resident monitor: the Mon and eXec commands.
#pragma once

struct Session;

void runMonCommand(Session&);
// true: the program was started stand-alone (the panel then says "Programm
// gestartet..."), or the board went away during the download (the panel says
// "Keine Antwort vom TAVO-System"). Either way the menu asks for a key before
// it draws itself.
bool runExecCommand(Session&);
