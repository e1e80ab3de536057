// The PC side of the resident monitor: the Mon and eXec commands.
#pragma once

struct Session;

void runMonCommand(Session&);
// true: the program was started stand-alone and the menu follows at once (its
// panel says "Programm gestartet..."); otherwise the screen is left for the
// user to read.
bool runExecCommand(Session&);
