#include "assembler/assembler.h"

#include "shell/session.h"

// FIXME: the assembler is not built yet.
void runAssembler(Session& session) {
    setPanelLine(session.panel, 2, "          Der Assembler ist noch nicht eingebaut");
}
