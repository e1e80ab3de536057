#include "menu/menu.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "assembler/assembler.h"
#include "editor/editor.h"
#include "link/config_register.h"
#include "link/eeprom.h"
#include "link/line.h"
#include "link/virtual_line.h"
#include "monitor/monitor.h"
#include "platform/cp437.h"
#include "platform/external_program.h"
#include "platform/user_dirs.h"
#include "shell/filer.h"
#include "shell/session.h"

namespace {

constexpr std::string_view menuLine = " TAVO-Kleinsystem: Edit  Assem  Mon  eXec  Speichern  Filer  Quit ";
constexpr std::string_view menuVersion = "[2.2]";
constexpr std::string_view settingsFileName = "RIREDARO.TTX";

// 17 blanks and the system's name, 53 characters in all.
constexpr std::string_view bannerText = "                 Entwicklungssystem TAVO-Kleinsystem ";
static_assert(bannerText.size() == 53);

// The printer follows the PRINTER setting; a name without a leading "/" lies in
// the start directory, like the default LPT1.TXT.
void applyPrinterSetting(Session& session) {
    std::string target = session.settings.printer;
    if (!target.empty() && target[0] != '/' && target[0] != '|')
        target = session.files.startLinuxDirectory + "/" + target;
    if (target == session.printer.target) return;
    closePrinter(session.printer);
    session.printer.target = target;
}

void reloadSettings(Session& session) {
    loadSettings(session.settings, session.files, session.clock);
    applyPrinterSetting(session);
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Columns 2 to 78 lie inside the menu box: after the label and before the "]"
// there is room for 68 characters of a name.
constexpr std::size_t statusNameRoom = 68;

void writeStatusLine(Console& console, int row, std::string_view label, bool chosen, const std::string& name) {
    gotoColumnRow(console, 2, row);
    writeText(console, label);
    if (chosen) {
        // A longer name (up to 79 characters) would run over the box and into
        // the next row; its end, which names the file, is what counts.
        if (name.size() > statusNameRoom) {
            writeText(console, "...");
            writeText(console, std::string_view(name).substr(name.size() - (statusNameRoom - 3)));
        } else {
            writeText(console, name);
        }
        writeText(console, "]");
    } else {
        writeText(console, "<leer>]");
    }
}

void editCommand(Session& session) {
    if (!session.shell.textFileChosen) selectFile(session, "Welches Textfile editieren ?"_cp, filerModeText);
    if (session.shell.textFileChosen) {
        if (session.settings.editorCommand.empty()) runEditor(session);
        else runExternalEditor(session);
    }
    if (endsWith(session.shell.textFileName, settingsFileName)) reloadSettings(session);
}

void assembleCommand(Session& session) {
    if (!session.shell.textFileChosen) {
        selectFile(session, "Welches Textfile assemblieren ?"_cp, filerModeText);
        drawMainScreen(session);
    }
    if (session.shell.textFileChosen) runAssembler(session);
}

void execCommand(Session& session) {
    if (!session.shell.codeFileChosen) {
        selectFile(session, "Welches Codefile starten ?"_cp, filerModeCode);
        drawMainScreen(session);
    }
    // Whether or not the program was loaded and started, the screen waits for
    // a key; the menu drawn after it shows what the command left in the panel
    // ("Programm gestartet..." after S).
    if (session.shell.codeFileChosen) runExecCommand(session);
    gotoColumnRow(session.console, 1, 25);
    writeText(session.console, "Taste ...");
    readMenuKey(session);
}

void eepromCommand(Session& session) {
    if (!session.shell.codeFileChosen) {
        selectFile(session, "Welches Codefile ins EEprom brennen?"_cp, filerModeCode);
        drawMainScreen(session);
    }
    gotoColumnRow(session.console, 1, 20);
    if (session.shell.codeFileChosen) programEeprom(session);
}

// The executable's own directory, as the kernel names it.
std::string programLinuxDirectory() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "/";
    std::string text(path, static_cast<std::size_t>(length));
    std::size_t slash = text.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : text.substr(0, slash);
}

std::string startLinuxDirectory() {
    char path[4096];
    if (!getcwd(path, sizeof path)) return "/";
    return path;
}

}  // namespace

void runExternalEditor(Session& session) {
    Console& console = session.console;
    clearScreen(console);
    writeText(console, "Rufe ");
    writeText(console, session.settings.editorCommand);
    writeText(console, "...");
    writeLineEnd(console);
    std::string program, file;
    if (!programPath(session.files, session.settings.editorCommand, program)) return;
    if (!dosToLinuxPath(session.files, session.shell.textFileName, file)) return;
    // The arena stays as it is: the editor is a process of its own.
    runExternalProgram(console, program, file);
}

namespace {

// Why the menu cannot start on this terminal, for standard error (UTF-8).
std::string refusalText(LiveConsoleStart start) {
    const char* term = std::getenv("TERM");
    std::string name = term && *term ? term : "";
    switch (start) {
    case LiveConsoleStart::UnknownTerminal:
        if (name.empty())
            return "tavo: TERM ist nicht gesetzt; TAVO braucht ein Terminal mit Cursorsteuerung und mindestens "
                   "80 x 25 Zeichen, z. B. TERM=xterm\n";
        return "tavo: das Terminal \"" + name +
               "\" ist unbekannt (keine terminfo-Beschreibung); TAVO braucht ein Terminal mit "
               "Cursorsteuerung und mindestens 80 x 25 Zeichen, z. B. TERM=xterm\n";
    case LiveConsoleStart::NoCursorAddressing:
        return "tavo: das Terminal \"" + name +
               "\" kann den Cursor nicht setzen; TAVO braucht ein Terminal mit Cursorsteuerung "
               "und mindestens 80 x 25 Zeichen, z. B. TERM=xterm\n";
    default:
        return "tavo: braucht ein Terminal (mindestens 80 x 25 Zeichen)\n";
    }
}

// The session of the run, for an end through std::exit (the terminal has gone).
Session* runningSession = nullptr;

// What a run keeps is put away however it ends: the virtual board files its
// EEPROM and CONFIG as it is put away, the printer file gets its last bytes.
void putAwayRunningSession() {
    if (!runningSession) return;
    closeSerialPort(*runningSession);
    closePrinter(runningSession->printer);
    runningSession = nullptr;
}

}  // namespace

int runMainMenu() {
    auto session = std::make_unique<Session>();
    runningSession = session.get();
    std::atexit(putAwayRunningSession);
    initDosFiles(session->files, startLinuxDirectory(), programLinuxDirectory());
    setSettingsDirectory(session->files, chooseSettingsDirectory(session->files.programLinuxDirectory, userConfigDir()));
    session->printer.defaultTarget = session->files.startLinuxDirectory + "/LPT1.TXT";
    if (LiveConsoleStart start = openLiveConsole(session->console); start != LiveConsoleStart::Opened) {
        std::fputs(refusalText(start).c_str(), stderr);
        runningSession = nullptr;
        return 1;
    }
    startSession(*session);
    runMenuLoop(*session);
    // Ended by the end of input: the shell's prompt follows on row 18, as after Quit.
    if (!session->quit) gotoColumnRow(session->console, 1, 18);
    // The virtual board files its EEPROM and CONFIG as it is put away.
    closeSerialPort(*session);
    closeLiveConsole(session->console);
    closePrinter(session->printer);
    runningSession = nullptr;
    return 0;
}

void startSession(Session& session) {
    initSpinner(session.spinner);
    // The printer opens on its first use; the editor's word delimiters are a
    // constant table. Ctrl+Break is the live console's signal handling.
    session.quit = false;
    session.shell = ShellState{};
    reloadSettings(session);
    for (std::string& line : session.panel.lines) line.clear();
    setPanelLine(session.panel, 3, bannerText);
}

void runMenuLoop(Session& session) {
    while (!session.quit) {
        // The arena is empty here: the mark of every cycle is the empty arena.
        drawMainScreen(session);
        switch (readMenuKey(session)) {
        case 'E': editCommand(session); break;
        case 'A': assembleCommand(session); break;
        case 'M': runMonCommand(session); break;
        case 'X': execCommand(session); break;
        case 'S': eepromCommand(session); break;
        case 'F': selectFile(session, "Welche Datei auswählen ?"_cp, filerModeAll); break;
        case 'C': programConfigRegister(session); break;
        case 'Q': session.quit = true; break;
        default: break;
        }
        // What a command printed goes out at its end, whichever way it ended.
        flushPrinter(session.printer);
        // What the command burnt into the virtual board is on disk before the
        // menu shows its panel, or the panel says why not.
        keepVirtualBoardState(session);
        releaseArena(session.arena);
        // No key can come any more: the loop ends, the screen as the command left it.
        if (noKeyCanCome(session.console) && !session.quit) return;
    }
    gotoColumnRow(session.console, 1, 18);
}

void drawMainScreen(Session& session) {
    Console& console = session.console;
    clearScreen(console);
    setIntensity(console, Intensity::High);
    drawFrame(console, 1, 4);
    gotoColumnRow(console, 2, 2);
    writeText(console, menuLine);
    writeText(console, menuVersion);
    drawStatusLines(session);
    showMessagePanel(console, session.panel);
    gotoColumnRow(console, 78, 2);
}

void drawStatusLines(Session& session) {
    Console& console = session.console;
    writeStatusLine(console, 4, "[Text : ", session.shell.textFileChosen, session.shell.textFileName);
    writeStatusLine(console, 5, "[Code : ", session.shell.codeFileChosen, session.shell.codeFileName);
    gotoColumnRow(console, 78, 2);
}

unsigned char readMenuKey(Session& session) {
    uint8_t key = readKey(session.console);
    if (key == 0) {
        readKey(session.console);  // the scan code belongs to the key and is no command
        return 0;
    }
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    return key;
}
