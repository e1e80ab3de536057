#include "shell/filer.h"

#include "shell/session.h"

// FIXME: the filer is not built yet.
void selectFile(Session& session, std::string_view, int) {
    setPanelLine(session.panel, 2, "          Dateiauswahl ist noch nicht eingebaut");
}
