// The main program: start-up in its fixed order and the menu loop.
#pragma once

struct Session;

// The whole program on the real terminal; returns the exit code (0 after Quit).
int runMainMenu();
// Start-up steps after the console is set up: spinner, printer, settings, banner.
void startSession(Session&);
// The menu loop until Quit, on whatever console the session has. It also
// returns after a command when no key can come any more (the end of input),
// leaving the screen as that command left it (the cursor moves to row 18 only on Quit).
void runMenuLoop(Session&);
void drawMainScreen(Session&);
void drawStatusLines(Session&);
// Waits for one key, upper case; a function or cursor key is consumed whole and returned as 0.
unsigned char readMenuKey(Session&);
// Edit with the EDITOR program: "Rufe ", its name, "...", then the program runs on
// the text file with the terminal handed over.
void runExternalEditor(Session&);
