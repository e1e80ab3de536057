// DOS-style files on the Linux file system. The system keeps DOS names (drive
// letter, backslashes, upper case) exactly as it manipulates them; this layer
// maps them the way DOS emulators mount drives: A: is the root directory, C: the
// user's home directory, other letters only where a setting maps them. Every
// drive keeps its own current directory. Names resolve case-insensitively,
// component by component (PROG.TTX opens prog.ttx), but an exact match always
// wins: where DUP.TTX and dup.ttx stand side by side, dup.ttx opens dup.ttx.
// Names are kept in upper case, except a name whose upper-case form would
// open another file (such a twin); it keeps its case as written.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/safe_replace.h"

constexpr int driveCount = 26;  // A: to Z:; the filer offers A: to E:
// The longest file name (drive, directories and name) the system keeps: an
// 80-byte field with its terminator. A longer name is cut or refused where it
// comes in.
constexpr std::size_t maxDosNameLength = 79;

// The on-disk names that directory scans found for DOS name components
// (directory, component, name found), see rememberDosNames.
struct DosNameMemo {
    std::vector<std::array<std::string, 3>> entries;
};

struct DosFiles {
    std::array<std::string, driveCount> driveRoot;         // Linux directory; empty = unmapped
    std::array<std::string, driveCount> currentDirectory;  // per drive, DOS form below the root: "" or "\WORK\SUB"
    int currentDrive = 2;                                   // 0 = A:
    std::string programDirectory;                           // DOS name with trailing backslash, "C:\TAVO\"
    std::string startDirectory;                             // DOS name of the start directory, "C:\WORK"
    std::string settingsDirectory;                          // DOS name with trailing backslash: where RIREDARO.TTX is read
    long long failWritesAfterBytes = -1;                    // tests: writes fail past this many bytes (-1: never)
    // The mapping before the settings' DRIVEA..DRIVEE (initDosFiles, mapDrive) and
    // the Linux directories the DOS names above were derived from.
    std::array<std::string, driveCount> defaultRoot;
    std::string programLinuxDirectory;
    std::string startLinuxDirectory;
    std::string settingsLinuxDirectory;  // the program directory unless setSettingsDirectory moved it
    std::shared_ptr<DosNameMemo> nameMemo;  // set by rememberDosNames
};

// A: = "/", C: = the home directory from the password database; the current
// drive and directory are those of startLinuxDirectory (A: if it lies outside
// the home directory); the program directory is that of programLinuxDirectory.
void initDosFiles(DosFiles&, std::string_view startLinuxDirectory, std::string_view programLinuxDirectory);
// The settings file's directory (a Linux directory); its DOS name follows the
// drives like the program directory's. Without a DOS name for it the program
// directory stands.
void setSettingsDirectory(DosFiles&, std::string_view linuxDirectory);
// For a process that lives for one short run (a tool): every directory scan
// that finds a component's name is kept for the rest of it, so that the DOS
// names of the source, its include files and the code file do not read the
// same directories again. Not for the menu, where files come and go while it
// runs. Set after initDosFiles.
void rememberDosNames(DosFiles&);
// Maps drive (0 = A:) to a Linux directory; empty unmaps it. This is the mapping
// that holds where the settings name no directory for the drive.
void mapDrive(DosFiles&, int drive, std::string_view linuxDirectory);
// Derives programDirectory, settingsDirectory, startDirectory and the current drive and directory
// anew from the Linux directories (after mapDrive has moved a drive).
void locateDirectories(DosFiles&);
// The settings' DRIVEA..DRIVEE: a non-empty entry maps A: + index there, an empty
// one restores the mapping of mapDrive/initDosFiles. Where a drive moves, its
// current directory goes back to the root and the DOS names of the program and
// start directories are derived anew (the current drive stays if still mapped).
void applyDriveSettings(DosFiles&, const std::array<std::string, 5>& directories);

// The full DOS name of a name relative to the current drive and directory, as DOS
// would expand it: "PROG.TTX" -> "C:\WORK\PROG.TTX"; "..", "." and "D:NAME" handled;
// letters upper case.
std::string expandDosName(const DosFiles&, std::string_view name);
// True where the name, as written, opens an existing file other than the one
// its upper-case form opens (dup.ttx beside DUP.TTX).
[[nodiscard]] bool nameNeedsItsCase(const DosFiles&, std::string_view name);
// The full name of the file a name opens, as expandDosName gives it, but in the
// case as written where nameNeedsItsCase: the name to open it by and to show.
std::string dosNameOfFile(const DosFiles&, std::string_view name);
// The Linux path of a DOS name: existing components found by an exact match,
// else case-insensitively; a missing last component kept as written. False: unmapped drive or no such directory.
[[nodiscard]] bool dosToLinuxPath(const DosFiles&, std::string_view dosName, std::string& linuxPath);
// The DOS name of a Linux path, through the drive with the longest matching root
// (C: before A:). False: no drive holds it.
[[nodiscard]] bool linuxToDosPath(const DosFiles&, std::string_view linuxPath, std::string& dosName);

// --- files ------------------------------------------------------------------------
struct DosFile {
    int fd = -1;
    bool writing = false;
    std::string linuxPath;       // the file's own path
    SafeReplace replacing;       // createDosFileReplacing: the temporary that replaces it at commit
    long long writeLimit = -1;   // copied from DosFiles::failWritesAfterBytes
    long long written = 0;
    bool failed = false;         // a read or write failed
    int openError = 0;           // openDosFileRead: errno of a failed open (ENOENT: no such file)
    std::vector<uint8_t> buffer; // read buffer
    std::size_t bufferPosition = 0;
};

// Opens a regular file for reading; anything else (a directory, a FIFO, a
// device) is refused without waiting in open(). False: openError says why.
[[nodiscard]] bool openDosFileRead(const DosFiles&, std::string_view dosName, DosFile&);
// The same for a file by its Linux path (the command-line tools).
[[nodiscard]] bool openLinuxFileRead(std::string_view linuxPath, DosFile&);
// Creates the file anew, truncating it; a file whose name matches case-insensitively
// is replaced instead of creating a twin.
[[nodiscard]] bool createDosFile(const DosFiles&, std::string_view dosName, DosFile&);
// Like createDosFile, but through safeReplace (platform/safe_replace.h): the
// bytes go to a temporary file beside the file; commitDosFile renames it over
// the old file only if every write, the flush to disk and the close succeeded.
// Until then (and after a failed commit) the old file is untouched. An existing
// file the process may not write, or one that is no regular file, is refused.
[[nodiscard]] bool createDosFileReplacing(const DosFiles&, std::string_view dosName, DosFile&);
[[nodiscard]] bool commitDosFile(DosFile&);
void abandonDosFile(DosFile&);   // drops a replacing file's temporary
// Bytes read into buffer, 0 at the end, -1 on an error.
long readDosFile(DosFile&, void* buffer, std::size_t count);
int readDosByte(DosFile&);       // next byte, -1 at the end or on an error (buffered)
[[nodiscard]] bool writeDosFile(DosFile&, const void* bytes, std::size_t count);
[[nodiscard]] bool closeDosFile(DosFile&);  // false: the close (final write) failed
long long dosFileSize(const DosFile&);
[[nodiscard]] bool dosFileExists(const DosFiles&, std::string_view dosName);

// --- find first / find next ----------------------------------------------------------
constexpr uint8_t attributeReadOnly = 0x01;
constexpr uint8_t attributeHidden = 0x02;    // Linux: names beginning with "."
constexpr uint8_t attributeSystem = 0x04;
constexpr uint8_t attributeVolume = 0x08;
constexpr uint8_t attributeDirectory = 0x10;
constexpr uint8_t attributeArchive = 0x20;   // every plain file
constexpr uint8_t attributeAnyFile = 0x3F;

struct DosDirectoryEntry {
    std::string name;       // as on disk (case kept), in code page 437
    uint8_t attributes = 0;
    long long size = 0;
};

struct DosSearch {
    std::vector<DosDirectoryEntry> entries;
    std::size_t next = 0;
};

// DOS rules: plain files always match; hidden, system and directory entries only
// if their bit is in attributes. "." never, ".." where the directory has a
// parent (never in a drive's root). Masks ("*.TTX", "*.*", "A?C.*") match
// case-insensitively; pattern may carry a drive and directory.
[[nodiscard]] bool findFirst(const DosFiles&, std::string_view pattern, uint8_t attributes, DosSearch&, DosDirectoryEntry&);
[[nodiscard]] bool findNext(DosSearch&, DosDirectoryEntry&);

// --- drives and directories --------------------------------------------------------------
[[nodiscard]] bool setCurrentDrive(DosFiles&, int drive);  // false: unmapped; nothing changes
// The current directory of a drive as DOS reports it with its drive: "C:\" or "C:\WORK".
std::string currentDirectoryOf(const DosFiles&, int drive);
// Changes the current directory (of the drive the path names, else the current one).
// False: no such directory or unmapped drive; nothing changes.
[[nodiscard]] bool changeDirectory(DosFiles&, std::string_view path);
// Total and free bytes of a drive; both 0 for an unmapped drive.
void driveSize(const DosFiles&, int drive, long long& totalBytes, long long& freeBytes);
bool driveMapped(const DosFiles&, int drive);
