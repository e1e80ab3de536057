// Replacing a file so that nothing of the user's is lost: every writer that
// replaces a whole file (editor saves, ^K W, code files, the listing file, the
// virtual board's state file) goes through here.
//
// The new bytes go to a temporary file of a unique name (.NAME.saving-XXXXXX,
// created exclusively, so no link is followed) in the directory of the file
// itself; only when every write, the flush to disk and the close succeeded is
// it renamed over the old file, and the directory is flushed after it. A power
// loss or a full disk thus leaves the old file or the new one, never a part.
//
// Because a rename needs only the directory's permission, the file's own is
// checked first: an existing file the process may not write (effective ids) is
// refused and stays untouched. A file that exists but is no regular file (a
// directory, a FIFO, a device) is refused too. A symbolic link is followed to
// its target, which is replaced; the link stays a link. The new file gets the
// old one's mode and, where the process may, its owner and group.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct SafeReplace {
    int fd = -1;
    int lockFd = -1;             // holds the temporary's lock until after the rename
    std::string targetPath;      // the file that is replaced (a link's target)
    std::string temporaryPath;   // where the bytes go until commit
    int error = 0;               // errno of the first failure, 0 = none
    long long failWritesAfterBytes = -1;  // tests: writes fail with ENOSPC past this many bytes
    long long written = 0;
    // False for derived data (a code file made again by the next run): the
    // file is still replaced in one rename, but neither it nor the directory
    // is flushed to disk first, which costs milliseconds on every run.
    bool flushToDisk = true;
};

// Opens the temporary file for path. False (error set, nothing on disk
// changed): the file may not be written, is no regular file, or the
// temporary cannot be created.
[[nodiscard]] bool beginSafeReplace(std::string_view path, SafeReplace&, long long failWritesAfterBytes = -1);
[[nodiscard]] bool writeSafeReplace(SafeReplace&, const void* bytes, std::size_t count);
// Flushes, closes and renames the temporary over the target; afterwards
// temporaries left beside it by earlier, killed saves are removed: those that
// no process holds (a save in progress holds its temporary locked). False
// (error set): the target is as it was and the temporary is gone.
[[nodiscard]] bool commitSafeReplace(SafeReplace&);
void abandonSafeReplace(SafeReplace&);  // the temporary is removed

// All of a small file at once (the board's state file).
[[nodiscard]] bool replaceFileWith(std::string_view path, std::string_view bytes, int& error,
                                   long long failWritesAfterBytes = -1);

// The reason of a failure in German, code page 437: "Datenträger voll".
std::string fileErrorText(int error);
