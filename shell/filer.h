// The file selection dialog: the full-screen filer of files, directories and drives.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

struct Console;
struct DosFiles;
struct Session;
struct ShellState;

constexpr int filerModeText = 1;   // *.TTX
constexpr int filerModeCode = -1;  // code files: *.TCD, the S-records, *.HEX, *.ELF
constexpr int filerModeAll = 0;    // *.*

// Lets the user choose, type or give up; the effect is in session.shell and in the
// current drive and directory.
void selectFile(Session&, std::string_view prompt, int mode);

// --- the dialog's steps ----------------------------------------------------------------

constexpr int filerFilesCapacity = 151;
constexpr int filerDirsCapacity = 41;
constexpr std::size_t filerPathCapacity = 55;
constexpr int filerFilesPerPage = 26;   // letters A to Z
constexpr int filerDirsPerPage = 11;    // digits 0 to 9 and ":"

// The state of one dialog. The lists hold their capacity of strings from the start
// (each with room for a full name), so re-reading a directory reuses their memory.
struct FilerState {
    explicit FilerState(std::pmr::memory_resource*);
    std::pmr::string prompt;      // at most 79 characters
    std::pmr::string path;        // "C:" for a root, "C:\WORK" below it
    std::pmr::vector<std::pmr::string> files;  // first filesLast + 1 are valid, sorted
    int16_t filesLast = -1;
    std::pmr::vector<std::pmr::string> dirs;   // first dirsLast + 1 are valid, sorted
    int16_t dirsLast = -1;
    int16_t filesPage = 0;
    int16_t dirsPage = 0;
    char lastLetter = 'A' - 1;    // highest letter that selects a file on the page
    char lastDigit = '0' - 1;     // highest digit that selects a directory on the page
    bool refreshDisk = true;
    bool refreshLists = true;
    bool done = false;
    std::pmr::string result;      // the chosen name; empty if none
    int mode = filerModeAll;
    int sizeDrive = 0;            // the drive whose sizes are shown (0 = A:)
    long long totalKilobytes = 0;
    long long freeKilobytes = 0;
};

// Clears the screen and draws the filer's frame with the prompt in its title row.
void drawFilerScreen(Console&, std::string_view prompt);
// Rewrites rows 8 to 22 of the frame and the shown drive sizes, so that nothing of
// an earlier page's long names stays on the screen.
void restoreFilerLists(Console&, const FilerState&);
// A drive size for the drive area: right-aligned in 6 columns and its unit, kB
// while it fits, else MB, GB, TB ("   512 kB", "258019 MB").
std::string driveSizeText(long long kilobytes);
// The current directory of the current drive in the dialog's form: no backslash
// after a root ("C:"), none at the end otherwise.
std::string filerPathOf(const DosFiles&);
// Reads the files of the mode's mask and the subdirectories of the current
// directory, each list sorted by character codes.
void buildFileLists(const DosFiles&, FilerState&);
// Goes to a directory of the list ("..": the parent) and makes it current; false,
// with path and current directory unchanged, where the joined path would not fit
// the path's 55 characters or the directory cannot be entered.
[[nodiscard]] bool goToDirectory(DosFiles&, FilerState&, std::string_view directory);
void showFilesPage(Console&, FilerState&);
void showDirsPage(Console&, FilerState&);
// The extensions the filer lists as code files, in any case: TCD; the
// S-records S19, S28, S37, S1, S2, S3 and SREC; HEX; ELF.
bool isCodeFileExtension(std::string_view extension);
// What a chosen name became.
enum class ChosenName : uint8_t {
    Nothing,         // no name given (Esc, an empty line)
    TextFile,
    CodeFile,
    NoExtension,     // no "." in its last part: nothing changes
    OtherExtension,  // neither kind: both flags are cleared
};
// Sorts a chosen name into the shell state by its extension, what follows the
// last "." of its last part (so a dot in a directory, as in C:\V1.0\PROG.TCD or
// C:\.CONFIG\TAVO\RIREDARO.TTX, and a second dot, as in PROG.OC.S19, are no
// matter): TTX and PAS as the text file, the code file extensions as the code
// file, any other clears both flags; no "." changes nothing. The name is kept
// in upper case, or as written with keepCase (a twin's name).
ChosenName applyChosenName(ShellState&, std::string_view name, bool keepCase = false);
// The panel line that says why a name was not chosen; empty where it was.
std::string unchosenNameText(ChosenName, std::string_view name);
