#include "monitor/monitor.h"

#include "monitor/monitor_loop.h"

void runMonCommand(Session& session) { monitorCommand(session); }

void runExecCommand(Session& session) { executeCodeFile(session); }
