// The eXec command: boot, load the chosen code file, start it stand-alone or
// under the PC's control (host mode), or leave it unstarted.
#include "formats/code_program.h"
#include "link/bootstrap.h"
#include "link/download.h"
#include "link/line.h"
#include "monitor/monitor.h"
#include "monitor/monitor_loop.h"
#include "monitor/program_names.h"
#include "shell/session.h"

bool runExecCommand(Session& session) {
    beginLinkCommand(session);
    if (!bootTarget(session)) return false;
    receiveByte(session);  // the monitor's first byte
    if (linkAborted(session)) {
        reportNoAnswer(session);
        return false;
    }
    const std::string& name = session.shell.codeFileName;
    CodeProgram program;
    // The panel (boot block, activity marker) is on the screen: the reader's
    // line goes inside it, where line 5 will say why when the menu returns.
    placeMessageLine(session.console, 5);
    if (!readProgramFile(program, session.arena, session.console, session.files, name)) {
        setPanelLine(session.panel, 5, "Fehler beim Einlesen von " + name);
        return false;
    }
    // The program's names replace those of the program loaded before.
    std::string namesReport;
    readProgramNames(session, program, name, session.programNames, namesReport);
    setPanelLine(session.panel, 3, "       Lade " + name);
    if (!namesReport.empty()) setPanelLine(session.panel, 6, namesReport);
    showMessagePanel(session.console, session.panel);
    downloadProgram(session, program, false, true);
    // The download reads nothing from the board; a board that went away during
    // it (a hang-up, a failed write) has ended the command: nothing to start,
    // and the menu says so at once.
    letBoardRunMs(session, 0);
    if (linkAborted(session)) {
        reportNoAnswer(session);
        return true;
    }
    setPanelLine(session.panel, 1, "Programm im RAM starten?");
    setPanelLine(session.panel, 3, "        S(tandalone");
    setPanelLine(session.panel, 4, "        H(ostrechner");
    setPanelLine(session.panel, 5, "        N(icht starten");
    // The reader's warning (a file without its end record) stays in sight
    // while the user decides; else what the symbol file's reading says.
    if (!program.warning.empty()) setPanelLine(session.panel, 6, program.warning);
    else if (!namesReport.empty()) setPanelLine(session.panel, 6, namesReport);
    showMessagePanel(session.console, session.panel);
    uint8_t key = readKey(session.console);
    if (key == 0) readKey(session.console);
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    if (key == 'S' || key == 'H') {
        startAt(session, program.entryAddress);
    } else {
        sendMonitorCommand(session, MonitorCommand::EndMonitor);
        return false;
    }
    if (linkAborted(session)) {
        reportNoAnswer(session);
        return false;
    }
    if (key == 'S') {
        setPanelLine(session.panel, 3, "Programm gestartet...");
        return true;
    }
    clearScreen(session.console);
    MonitorState state;
    state.commandPhase = false;
    runMonitorLoop(session, state);
    return false;
}
