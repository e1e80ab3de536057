#include "shell/menu.h"

#include "shell/session.h"

// FIXME: the menu is a skeleton.
int runMainMenu() { return 0; }
void startSession(Session& session) { initSpinner(session.spinner); }
void runMenuLoop(Session&) {}
void drawMainScreen(Session&) {}
void drawStatusLines(Session&) {}
unsigned char readMenuKey(Session& session) { return static_cast<unsigned char>(readKey(session.console)); }
