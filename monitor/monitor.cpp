#include "monitor/monitor.h"

#include "monitor/monitor_loop.h"

void runMonCommand(Session& session) { monitorCommand(session); }

bool runExecCommand(Session& session) { return executeCodeFile(session); }
