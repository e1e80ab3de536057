#include "platform/console.h"

// FIXME: the live terminal (ncursesw) is not built yet.
bool pollLiveKeys(Console&, bool) { return false; }
bool openLiveConsole(Console&) { return false; }
void closeLiveConsole(Console&) {}
void flushConsole(Console&) {}
void suspendLiveConsole(Console&) {}
void resumeLiveConsole(Console&) {}
