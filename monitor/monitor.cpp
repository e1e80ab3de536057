#include "monitor/monitor.h"

#include "shell/session.h"

// FIXME: the monitor is not built yet.
void runMonCommand(Session& session) {
    setPanelLine(session.panel, 2, "          Der Monitor ist noch nicht eingebaut");
}

void runExecCommand(Session& session) {
    setPanelLine(session.panel, 2, "          eXec ist noch nicht eingebaut");
}
