#include "shell/filer.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

#include "formats/code_program.h"
#include "platform/cp437.h"
#include "shell/session.h"

namespace {

constexpr uint8_t bell = 7;
constexpr int lastFilerColumn = 78;   // the frame's right edge
constexpr int lastTextColumn = 77;    // nothing written inside the frame goes past this
constexpr int firstListRow = 8;
constexpr int lastListRow = 22;
// Room for both lists at full capacity (strings of 80 and 56 bytes, their headers
// and the vectors), the path, the prompt and the result.
constexpr std::size_t filerPoolBytes = 32 * 1024;

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

std::string blanks(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), ' '); }

// One row of the list area: file columns, directory column, drive column.
std::string listRow(std::string_view driveText) {
    std::string row;
    row += "║"_cp;
    row += blanks(22);
    row += "│"_cp;
    row += blanks(22);
    row += "║"_cp;
    row += blanks(18);
    row += "║"_cp;
    row += driveText;
    row += "║"_cp;
    return row;
}

std::string listSeparatorRow() {
    std::string row;
    row += "║"_cp;
    row += blanks(22);
    row += "│"_cp;
    row += blanks(22);
    row += "║"_cp;
    row += blanks(18);
    row += "╟"_cp;
    row += repeated("─"_cp, 11);
    row += "╢"_cp;
    return row;
}

// Row 1 to 23 of the frame; row 2 without its prompt (see drawFilerScreen).
std::string layoutRow(int row) {
    static constexpr std::string_view driveLabels[] = {"  <F1> A:  ", "  <F2> B:  ", "  <F3> C:  ",
                                                       "  <F4> D:  ", "  <F5> E:  "};
    std::string text;
    switch (row) {
    case 1:
        return std::string("╔"_cp) + repeated("═"_cp, 76) + std::string("╗"_cp);
    case 2:
        text += "║"_cp;
        text += blanks(76);
        text += "║"_cp;
        return text;
    case 3:
        return std::string("╠"_cp) + repeated("═"_cp, 76) + std::string("╣"_cp);
    case 4:
        return std::string("║"_cp) + blanks(76) + std::string("║"_cp);
    case 5:
        return std::string("╠"_cp) + repeated("═"_cp, 45) + std::string("╦"_cp) + repeated("═"_cp, 18) +
               std::string("╦"_cp) + repeated("═"_cp, 11) + std::string("╣"_cp);
    case 6:
        return std::string("║ Dateien"_cp) + blanks(37) + std::string("║  Verzeichnisse   ║ Laufwerk  ║"_cp);
    case 7:
        return std::string("╟"_cp) + repeated("─"_cp, 22) + std::string("┬"_cp) + repeated("─"_cp, 22) +
               std::string("╫"_cp) + repeated("─"_cp, 18) + std::string("╫"_cp) + repeated("─"_cp, 11) +
               std::string("╢"_cp);
    case 9:
        return std::string("╟"_cp) + repeated("─"_cp, 22) + std::string("┤"_cp) + blanks(22) +
               std::string("╟"_cp) + repeated("─"_cp, 18) + std::string("╢"_cp) + std::string(driveLabels[1]) +
               std::string("║"_cp);
    case 8: case 10: case 11: case 12:
        return listRow(driveLabels[row - 8]);
    case 13: case 14: case 15: case 16:
        return listRow(blanks(11));
    case 17: case 20:
        return listSeparatorRow();
    case 18:
        return listRow(" total     ");
    case 19: case 22:
        return listRow("        kB ");
    case 21:
        return std::string("║"_cp) + blanks(22) + std::string("├"_cp) + repeated("─"_cp, 22) +
               std::string("╫"_cp) + repeated("─"_cp, 18) + std::string("╢ frei      ║"_cp);
    case 23:
        return std::string("╚"_cp) + repeated("═"_cp, 22) + std::string("╧"_cp) + repeated("═"_cp, 22) +
               std::string("╩"_cp) + repeated("═"_cp, 18) + std::string("╩"_cp) + repeated("═"_cp, 11) +
               std::string("╝"_cp);
    default:
        return text;
    }
}

void writeLayoutRow(Console& console, int row) {
    gotoColumnRow(console, 1, row);
    writeText(console, layoutRow(row));
}

// Writes text at column, row, cut at column 77: a name longer than its column takes
// the room to its right, but never wraps into the next row or over the frame's edge.
void writeClipped(Console& console, int column, int row, std::string_view text, int lastColumn = lastTextColumn) {
    int room = lastColumn - column + 1;
    if (room <= 0) return;
    gotoColumnRow(console, column, row);
    writeText(console, text.substr(0, std::min(text.size(), static_cast<std::size_t>(room))));
}

std::string rightAligned(long long value, int width) {
    std::string digits = std::to_string(value);
    return blanks(width - static_cast<int>(digits.size())) + digits;
}

std::string padded(std::string_view name, int width) {
    return std::string(name) + blanks(width - static_cast<int>(name.size()));
}

// A list entry's name in its column: a name longer than the column (Linux names
// can be) is cut there, so that it never writes over the frame or the next column.
std::string fitted(std::string_view name, int width) {
    return padded(name.substr(0, std::min(name.size(), static_cast<std::size_t>(width))), width);
}

// What follows a name's last dot ("" for none): SREC has four letters, S1 two.
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

uint8_t upperCase(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key; }

std::string_view maskOf(int mode) {
    if (mode == filerModeText) return "*.TTX";
    if (mode == filerModeCode) return "*.*";  // every code file format, sorted out by extension
    return "*.*";
}

void showPath(Console& console, const FilerState& filer) {
    writeLayoutRow(console, 4);
    writeClipped(console, 3, 4, padded(filer.path, 68));
}

void readDriveSizes(const DosFiles& files, FilerState& filer) {
    long long totalBytes = 0, freeBytes = 0;
    driveSize(files, filer.sizeDrive, totalBytes, freeBytes);
    filer.totalKilobytes = totalBytes / 1024;
    filer.freeKilobytes = freeBytes / 1024;
}

void redrawPages(Console& console, FilerState& filer) {
    restoreFilerLists(console, filer);
    showFilesPage(console, filer);
    showDirsPage(console, filer);
}

// Only a directory that can be read and searched is entered: in any other the
// dialog could show neither its files nor its "..", and the drive would be
// stranded there.
bool enterDirectory(DosFiles& files, const std::string& target) {
    std::string linuxPath;
    if (!dosToLinuxPath(files, expandDosName(files, target), linuxPath)) return false;
    if (access(linuxPath.c_str(), R_OK | X_OK) != 0) return false;
    return changeDirectory(files, target);
}

}  // namespace

bool goToDirectory(DosFiles& files, FilerState& filer, std::string_view directory) {
    std::string path(filer.path);
    if (directory == "..") {
        std::size_t backslash = path.rfind('\\');
        if (backslash == std::string::npos) return false;  // a root has no parent
        path.resize(backslash);
    } else {
        // A cut path would name another directory or none.
        if (path.size() + 1 + directory.size() > filerPathCapacity) return false;
        path += '\\';
        path += directory;
    }
    std::string target = path;
    if (target.back() == ':') target += '\\';
    if (!enterDirectory(files, target)) return false;
    filer.path = filerPathOf(files);
    return true;
}

namespace {

// Another process can remove the current directory under the running program;
// the dialog then goes up to the nearest directory that still exists. False: it
// had to go up.
bool stayInExistingDirectory(DosFiles& files, FilerState& filer) {
    const std::string before = filerPathOf(files);
    std::string path = before;
    for (;;) {
        std::string target = path.back() == ':' ? path + '\\' : path;
        if (enterDirectory(files, target)) break;
        std::size_t backslash = path.rfind('\\');
        if (backslash == std::string::npos) return true;  // the drive itself is gone: nothing to go to
        path.resize(backslash);
    }
    filer.path = filerPathOf(files);
    return path == before;
}

void actOnScanKey(Session& session, FilerState& filer, uint8_t scanCode) {
    switch (scanCode) {
    case scan::f1: case scan::f2: case scan::f3: case scan::f4: case scan::f5: {
        // An unmapped letter is an invalid drive: the current drive stays, and the
        // drive area shows 0 kB for it.
        filer.sizeDrive = scanCode - scan::f1;
        (void)setCurrentDrive(session.files, filer.sizeDrive);
        filer.path = filerPathOf(session.files);
        filer.refreshDisk = true;
        break;
    }
    case scan::pageUp:
        if (filer.filesPage > 0) {
            --filer.filesPage;
            redrawPages(session.console, filer);
        }
        break;
    case scan::pageDown:
        if (filerFilesPerPage * filer.filesPage < filer.filesLast - (filerFilesPerPage - 1)) {
            ++filer.filesPage;
            redrawPages(session.console, filer);
        }
        break;
    case scan::home:
        if (filer.dirsPage > 0) {
            --filer.dirsPage;
            redrawPages(session.console, filer);
        }
        break;
    case scan::end:
        if (filerDirsPerPage * filer.dirsPage < filer.dirsLast - (filerDirsPerPage - 1)) {
            ++filer.dirsPage;
            redrawPages(session.console, filer);
        }
        break;
    default:
        break;
    }
}

void actOnCharacterKey(Session& session, FilerState& filer, uint8_t key) {
    Console& console = session.console;
    if (key == keyEnter) {
        gotoColumnRow(console, 3, 4);
        writeText(console, "Dateiname :");
        clearToEndOfRow(console);
        gotoColumnRow(console, lastFilerColumn, 4);
        writeText(console, "║"_cp);
        gotoColumnRow(console, 15, 4);
        // A long name scrolls inside the frame instead of running over it.
        std::string typed = readLineInField(console, static_cast<int>(maxDosNameLength), lastTextColumn);
        // A blank typed before or after the name is a slip of the finger, not
        // part of a file name.
        std::size_t begin = typed.find_first_not_of(' ');
        std::size_t end = typed.find_last_not_of(' ');
        filer.result = begin == std::string::npos ? std::string() : typed.substr(begin, end - begin + 1);
        filer.done = true;
    } else if (key >= 'A' && key <= 'Z') {
        if (key > static_cast<uint8_t>(filer.lastLetter)) return;
        const std::pmr::string& name = filer.files[filerFilesPerPage * filer.filesPage + (key - 'A')];
        // A name cut to the 79 characters of the shell state would name another
        // file or none: refuse it.
        if (filer.path.size() + 1 + name.size() > maxDosNameLength) {
            writeChar(console, bell);
            return;
        }
        filer.result = filer.path;
        filer.result += '\\';
        filer.result += name;
        filer.done = true;
    } else if ((key >= '0' && key <= '9') || key == ':') {
        if (filer.dirsLast < 0) return;
        if (key <= static_cast<uint8_t>(filer.lastDigit)) {
            const std::pmr::string& directory = filer.dirs[filerDirsPerPage * filer.dirsPage + (key - '0')];
            if (!goToDirectory(session.files, filer, directory)) writeChar(console, bell);
        }
        filer.refreshLists = true;
    } else if (key == keyEscape) {
        filer.done = true;
    }
}

}  // namespace

FilerState::FilerState(std::pmr::memory_resource* memory)
    : prompt(memory), path(memory), files(memory), dirs(memory), result(memory) {
    files.reserve(filerFilesCapacity);
    for (int i = 0; i < filerFilesCapacity; ++i) files.emplace_back().reserve(maxDosNameLength);
    dirs.reserve(filerDirsCapacity);
    for (int i = 0; i < filerDirsCapacity; ++i) dirs.emplace_back().reserve(filerPathCapacity);
    prompt.reserve(maxDosNameLength);
    path.reserve(maxDosNameLength);
    result.reserve(maxDosNameLength);
}

void drawFilerScreen(Console& console, std::string_view prompt) {
    clearScreen(console);
    for (int row = 1; row <= 23; ++row) writeLayoutRow(console, row);
    std::string title;
    title += "║ TAVO - Filer   "_cp;
    title += prompt;
    title += " <RET> = anderer Name";
    writeClipped(console, 1, 2, title);
}

std::string driveSizeText(long long kilobytes) {
    static constexpr std::string_view units[] = {" kB", " MB", " GB", " TB", " PB"};
    std::size_t unit = 0;
    while (kilobytes > 999999 && unit + 1 < std::size(units)) {
        kilobytes /= 1024;
        ++unit;
    }
    return rightAligned(kilobytes, 6) + std::string(units[unit]);
}

void restoreFilerLists(Console& console, const FilerState& filer) {
    for (int row = firstListRow; row <= lastListRow; ++row) writeLayoutRow(console, row);
    writeClipped(console, 68, 19, driveSizeText(filer.totalKilobytes));
    writeClipped(console, 68, 22, driveSizeText(filer.freeKilobytes));
}

std::string filerPathOf(const DosFiles& files) {
    // Not cut to the path's 55 characters: a cut path would make every name built
    // from it wrong. Only the directories entered in the dialog are held to 55.
    std::string path = currentDirectoryOf(files, files.currentDrive);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

void buildFileLists(const DosFiles& files, FilerState& filer) {
    DosSearch search;
    DosDirectoryEntry entry;
    int count = 0;
    // Ordinary files only: without the hidden, system and directory bits the search
    // leaves those out.
    for (bool more = findFirst(files, maskOf(filer.mode), 0, search, entry); more && count < filerFilesCapacity;
         more = findNext(search, entry)) {
        if (entry.attributes & (attributeHidden | attributeSystem | attributeVolume | attributeDirectory)) continue;
        if (filer.mode == filerModeCode && !isCodeFileExtension(extensionOf(entry.name))) continue;
        filer.files[count++].assign(entry.name.substr(0, std::min(entry.name.size(), maxDosNameLength)));
    }
    filer.filesLast = static_cast<int16_t>(count - 1);
    std::sort(filer.files.begin(), filer.files.begin() + count);

    count = 0;
    // Plain directories: hidden and system ones stay out. The read-only bit is left
    // aside, since on Linux it only says the directory is not writable (/proc, /sys),
    // and such a directory must still be reachable.
    for (bool more = findFirst(files, "*.*", attributeDirectory, search, entry); more && count < filerDirsCapacity;
         more = findNext(search, entry)) {
        if ((entry.attributes & ~attributeReadOnly) != attributeDirectory || entry.name == ".") continue;
        filer.dirs[count++].assign(entry.name.substr(0, std::min(entry.name.size(), filerPathCapacity)));
    }
    filer.dirsLast = static_cast<int16_t>(count - 1);
    std::sort(filer.dirs.begin(), filer.dirs.begin() + count);
}

void showFilesPage(Console& console, FilerState& filer) {
    auto place = [](int k, int& column, int& row) {
        column = 3 + 23 * (k / 13);
        row = 10 + (k % 13) - 2 * (k / 13);
    };
    int first = filerFilesPerPage * filer.filesPage;
    int last = first + filerFilesPerPage - 1;
    int column = 0, row = 0;
    if (last < filer.filesLast) {
        filer.lastLetter = 'Z';
        writeClipped(console, 27, 22, "v   PgDn");
    } else {
        last = filer.filesLast;
        filer.lastLetter = static_cast<char>('A' + (last - first));
        writeClipped(console, 27, 22, blanks(8));
    }
    for (int i = first; i <= last; ++i) {
        int k = i % filerFilesPerPage;
        place(k, column, row);
        std::string entry = "<";
        entry += static_cast<char>('A' + k);
        entry += ">    ";
        entry += fitted(filer.files[i], 13);
        writeClipped(console, column, row, entry);
    }
    int shown = last - first + 1;
    if (filer.filesLast < 0) {
        place(0, column, row);
        writeClipped(console, column, row, "... no entry ...   ");
        shown = 1;
    }
    for (int k = std::max(shown, 0); k < filerFilesPerPage; ++k) {
        place(k, column, row);
        writeClipped(console, column, row, blanks(19));
    }
    writeClipped(console, 4, 8, filer.filesPage > 0 ? std::string("^   PgUp") : blanks(8));
    gotoColumnRow(console, 77, 2);
}

void showDirsPage(Console& console, FilerState& filer) {
    int first = filerDirsPerPage * filer.dirsPage;
    int last = first + filerDirsPerPage - 1;
    if (last < filer.dirsLast) {
        filer.lastDigit = ':';
        writeClipped(console, 51, 22, "v   End");
    } else {
        last = filer.dirsLast;
        filer.lastDigit = static_cast<char>('0' + (last - first));
        writeClipped(console, 51, 22, blanks(8));
    }
    for (int i = first; i <= last; ++i) {
        int k = i % filerDirsPerPage;
        std::string entry = "<";
        entry += static_cast<char>('0' + k);
        entry += ">   ";
        entry += fitted(filer.dirs[i], 10);
        writeClipped(console, 50, 10 + k, entry);
    }
    int shown = last - first + 1;
    if (filer.dirsLast < 0) {
        writeClipped(console, 50, 10, "... no entry ...");
        shown = 1;
    }
    for (int k = std::max(shown, 0); k < filerDirsPerPage; ++k) writeClipped(console, 50, 10 + k, blanks(16));
    writeClipped(console, 51, 8, filer.dirsPage > 0 ? std::string("^   Home") : blanks(8));
    gotoColumnRow(console, 77, 2);
}

namespace {

// The last part of a DOS name: after its last backslash, slash or drive colon.
std::string_view lastPartOf(std::string_view name) {
    std::size_t separator = name.find_last_of("\\/:");
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

ChosenName applyChosenName(ShellState& shell, std::string_view name, bool keepCase) {
    if (name.empty()) return ChosenName::Nothing;
    std::string written(name.substr(0, std::min(name.size(), maxDosNameLength)));
    std::string_view lastPart = lastPartOf(written);
    std::size_t dot = lastPart.rfind('.');
    if (dot == std::string_view::npos) return ChosenName::NoExtension;
    std::string extension(lastPart.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(upperCase(static_cast<uint8_t>(c)));
    std::string upper = written;
    for (char& c : upper) c = static_cast<char>(upperCase(static_cast<uint8_t>(c)));
    const std::string& kept = keepCase ? written : upper;
    if (extension == "TTX" || extension == "PAS") {
        shell.textFileName = kept;
        shell.textFileChosen = true;
        return ChosenName::TextFile;
    }
    if (isCodeFileExtension(extension)) {
        shell.codeFileName = kept;
        shell.codeFileChosen = true;
        return ChosenName::CodeFile;
    }
    shell.textFileChosen = false;
    shell.codeFileChosen = false;
    return ChosenName::OtherExtension;
}

std::string unchosenNameText(ChosenName chosen, std::string_view typed) {
    // Shown in upper case, as the status lines show the names chosen.
    std::string name(typed);
    for (char& c : name) c = static_cast<char>(upperCase(static_cast<uint8_t>(c)));
    std::string_view lastPart = lastPartOf(name);
    std::size_t dot = lastPart.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : lastPart.substr(dot + 1);
    switch (chosen) {
    case ChosenName::NoExtension:
        return std::string("Nichts geändert, der Name hat keine Endung: "_cp) + name;
    case ChosenName::OtherExtension:
        if (extension.empty()) return std::string("Keine Datei gewählt, der Name hat keine Endung: "_cp) + name;
        return std::string("Keine Datei gewählt, ."_cp) + std::string(extension) + " ist weder Text- noch Codedatei: " +
               name;
    default:
        return {};
    }
}

void selectFile(Session& session, std::string_view prompt, int mode) {
    Console& console = session.console;
    void* pool = arenaAllocate(session.arena, filerPoolBytes);
    if (!pool) {
        setPanelLine(session.panel, 2, "          Zu wenig Speicher für die Dateiauswahl"_cp);
        return;
    }
    std::pmr::monotonic_buffer_resource memory(pool, filerPoolBytes, &session.arena.resource);
    FilerState filer(&memory);
    filer.mode = mode;
    filer.prompt.assign(prompt.substr(0, std::min(prompt.size(), maxDosNameLength)));
    drawFilerScreen(console, filer.prompt);
    filer.result.clear();
    filer.path = filerPathOf(session.files);
    filer.sizeDrive = session.files.currentDrive;
    filer.refreshDisk = true;
    filer.refreshLists = true;
    filer.done = false;
    while (!filer.done) {
        if (filer.refreshDisk) {
            readDriveSizes(session.files, filer);
            filer.refreshLists = true;
            filer.refreshDisk = false;
        }
        if (filer.refreshLists) {
            if (!stayInExistingDirectory(session.files, filer)) writeChar(console, bell);
            showPath(console, filer);
            filer.filesPage = 0;
            filer.dirsPage = 0;
            buildFileLists(session.files, filer);
            redrawPages(console, filer);
            filer.refreshLists = false;
        }
        uint8_t key = readKey(console);
        if (key == 0) actOnScanKey(session, filer, readKey(console));
        else actOnCharacterKey(session, filer, upperCase(key));
    }
    // dup.ttx chosen beside DUP.TTX stays dup.ttx: in upper case it would be the other file.
    ChosenName chosen = applyChosenName(session.shell, filer.result, nameNeedsItsCase(session.files, filer.result));
    // A name that chooses nothing, or not the kind the command asked for, says
    // why on the next menu screen.
    std::string why = unchosenNameText(chosen, filer.result);
    if (mode == filerModeText && chosen == ChosenName::CodeFile)
        why = std::string("Keine Textdatei, sondern die Codedatei gewählt: "_cp) + session.shell.codeFileName;
    if (mode == filerModeCode && chosen == ChosenName::TextFile)
        why = std::string("Keine Codedatei, sondern die Textdatei gewählt: "_cp) + session.shell.textFileName;
    if (!why.empty()) setPanelLine(session.panel, 2, why);
}

// The kinds of code file the readers know by name (formats/), but a raw
// binary, which has no address of its own to load at.
bool isCodeFileExtension(std::string_view extension) {
    CodeFormat format;
    std::string name(1, '.');  // appended: GCC 12 at -O3 warns falsely of "." + string (-Wrestrict)
    name += extension;
    return codeFormatOfName(name, format) && format != CodeFormat::Binary;
}
