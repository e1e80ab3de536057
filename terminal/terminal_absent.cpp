// The console without a real terminal, for the command-line tools: they draw
// nothing and read no keys, so they need not load a terminal library at every
// start. A console here is never live; openLiveConsole refuses.
#include "platform/console.h"

LiveConsoleStart openLiveConsole(Console&) { return LiveConsoleStart::NoTerminal; }
void closeLiveConsole(Console&) {}
void flushConsole(Console&) {}
void suspendLiveConsole(Console&) {}
void resumeLiveConsole(Console&) {}
bool pollLiveKeys(Console&, bool) { return false; }
bool pollLiveKeysFor(Console&, int) { return false; }
