#include "editor/editor.h"

#include "shell/session.h"

// FIXME: the editor is not built yet.
void runEditor(Session& session) {
    setPanelLine(session.panel, 2, "          Der Editor ist noch nicht eingebaut");
}
