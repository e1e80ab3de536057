#include "platform/safe_replace.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int maxLinkHops = 40;  // as the kernel's own limit (ELOOP)
constexpr std::string_view temporaryInfix = ".saving-";
constexpr std::size_t temporaryRandomLength = 6;  // mkstemp's XXXXXX

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// ".NAME.saving-", the start of every temporary of a save of target. Built by
// appending: GCC 12 at -O3 takes "." + string for an overlapping copy of
// 2^63 bytes and warns (-Wrestrict), falsely.
std::string temporaryPrefix(const std::string& target) {
    std::string prefix(1, '.');
    prefix += nameOf(target);
    prefix += temporaryInfix;
    return prefix;
}

// The file a path really names: symbolic links followed, also a dangling one
// (its target is where the new file goes). info receives lstat of it; exists
// is false where nothing is there yet.
bool followLinks(std::string path, std::string& target, struct stat& info, bool& exists, int& error) {
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            exists = false;
            target = path;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            target = path;
            return true;
        }
        std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(link.data(), static_cast<std::size_t>(n));
        if (next.empty()) {
            error = ENOENT;
            return false;
        }
        path = next[0] == '/' ? next : joined(directoryOf(path), next);
    }
    error = ELOOP;
    return false;
}

bool fail(SafeReplace& file, int error) {
    if (file.error == 0) file.error = error;
    return false;
}

// Temporaries of earlier saves of this file that were killed before their
// rename: ".NAME.saving-" and six characters.
void removeLeftTemporaries(const std::string& target) {
    std::string directory = directoryOf(target);
    std::string prefix = temporaryPrefix(target);
    DIR* dir = opendir(directory.c_str());
    if (!dir) return;
    std::vector<std::string> left;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + temporaryRandomLength && name.starts_with(prefix))
            left.emplace_back(name);
    }
    closedir(dir);
    for (const std::string& name : left) {
        std::string path = joined(directory, name);
        // Another process's save in progress holds its temporary locked; only
        // one that nobody holds was left by a save that died.
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, there {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            lstat(path.c_str(), &there) == 0 && there.st_ino == held.st_ino && there.st_dev == held.st_dev)
            unlink(path.c_str());
        close(fd);
    }
}

// Locks a fresh temporary. False when another save's clean-up got hold of it
// in the moment between its creation and the lock (it may be unlinked by now):
// the caller takes another name.
bool lockTemporary(int fd, const char* path) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat held {}, there {};
    return fstat(fd, &held) == 0 && lstat(path, &there) == 0 && there.st_ino == held.st_ino &&
           there.st_dev == held.st_dev;
}

}  // namespace

bool beginSafeReplace(std::string_view path, SafeReplace& file, long long failWritesAfterBytes) {
    file = SafeReplace{};
    file.failWritesAfterBytes = failWritesAfterBytes;
    if (path.empty() || path.find('\0') != std::string_view::npos) return fail(file, ENOENT);
    struct stat info {};
    bool exists = false;
    int error = 0;
    if (!followLinks(std::string(path), file.targetPath, info, exists, error)) return fail(file, error);
    if (exists) {
        if (S_ISDIR(info.st_mode)) return fail(file, EISDIR);
        if (!S_ISREG(info.st_mode)) return fail(file, EINVAL);
        // The rename below needs only the directory's permission; the file's
        // own decides whether it may be replaced.
        if (faccessat(AT_FDCWD, file.targetPath.c_str(), W_OK, AT_EACCESS) != 0) return fail(file, errno);
    }
    std::string pattern = joined(directoryOf(file.targetPath), temporaryPrefix(file.targetPath) + "XXXXXX");
    constexpr int lockAttempts = 100;
    for (int attempt = 0; attempt < lockAttempts && file.fd < 0; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never an existing file or link
        if (fd < 0) return fail(file, errno);
        if (!lockTemporary(fd, name.data())) {
            close(fd);
            continue;
        }
        file.fd = fd;
        file.temporaryPath = name.data();
    }
    if (file.fd < 0) return fail(file, EAGAIN);
    // The lock belongs to the open file; a second descriptor of it keeps the
    // lock past the close that must come before the rename.
    file.lockFd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (file.lockFd < 0) {
        int saved = errno;
        abandonSafeReplace(file);
        return fail(file, saved);
    }
    mode_t mode;
    if (exists) {
        // Owner and group first: a change of owner clears the set-id bits.
        if (fchown(file.fd, info.st_uid, info.st_gid) != 0) (void)!fchown(file.fd, static_cast<uid_t>(-1), info.st_gid);
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(file.fd, mode) != 0 && exists) {
        int saved = errno;
        abandonSafeReplace(file);
        return fail(file, saved);
    }
    return true;
}

bool writeSafeReplace(SafeReplace& file, const void* bytes, std::size_t count) {
    if (file.fd < 0 || file.error != 0) return fail(file, EBADF);
    if (file.failWritesAfterBytes >= 0 && file.written + static_cast<long long>(count) > file.failWritesAfterBytes)
        return fail(file, ENOSPC);
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(file.fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    file.written += static_cast<long long>(count);
    return true;
}

namespace {

// The new file and the old one change places in one step, and the old one
// goes. A plain rename over an existing file makes ext4 write the new file's
// data out first (its guard for writers that skip the flush), milliseconds
// per run; the exchange does not. Without a file to exchange with (or where
// the file system cannot), a rename.
bool replaceWithoutFlush(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        (void)unlink(from.c_str());  // the old file, under the temporary's name
        return true;
    }
#endif
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool commitSafeReplace(SafeReplace& file) {
    if (file.fd < 0) {
        abandonSafeReplace(file);
        return fail(file, EBADF);
    }
    bool ok = file.error == 0;
    // On disk before the rename: otherwise a power loss after it can leave an
    // empty file where the old one was.
    if (ok && file.flushToDisk && fsync(file.fd) != 0) ok = fail(file, errno);
    if (close(file.fd) != 0 && ok) ok = fail(file, errno);
    file.fd = -1;
    if (ok && !(file.flushToDisk ? rename(file.temporaryPath.c_str(), file.targetPath.c_str()) == 0
                                 : replaceWithoutFlush(file.temporaryPath, file.targetPath)))
        ok = fail(file, errno);
    if (!ok) {
        abandonSafeReplace(file);
        return false;
    }
    file.temporaryPath.clear();
    close(file.lockFd);
    file.lockFd = -1;
    // The rename itself is on disk once the directory is.
    int directory = file.flushToDisk ? open(directoryOf(file.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (directory >= 0) {
        (void)fsync(directory);
        close(directory);
    }
    removeLeftTemporaries(file.targetPath);
    return true;
}

void abandonSafeReplace(SafeReplace& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temporaryPath.empty()) unlink(file.temporaryPath.c_str());
    file.temporaryPath.clear();
    if (file.lockFd >= 0) close(file.lockFd);
    file.lockFd = -1;
}

bool replaceFileWith(std::string_view path, std::string_view bytes, int& error, long long failWritesAfterBytes) {
    SafeReplace file;
    bool ok = beginSafeReplace(path, file, failWritesAfterBytes) && writeSafeReplace(file, bytes.data(), bytes.size()) &&
              commitSafeReplace(file);
    if (!ok) abandonSafeReplace(file);
    error = ok ? 0 : file.error;
    return ok;
}

std::string fileErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return std::string("Datenträger voll"_cp);
    case EACCES:
    case EPERM: return std::string("keine Schreibberechtigung"_cp);
    case EROFS: return std::string("Datenträger schreibgeschützt"_cp);
    case ENOENT:
    case ENOTDIR: return std::string("Verzeichnis nicht vorhanden"_cp);
    case EIO: return std::string("Ein-/Ausgabefehler"_cp);
    case EISDIR: return std::string("ist ein Verzeichnis"_cp);
    case EINVAL: return std::string("keine gewöhnliche Datei"_cp);
    case ELOOP: return std::string("zu viele symbolische Links"_cp);
    case ENAMETOOLONG: return std::string("Name zu lang"_cp);
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "Fehler %d", error);
        return text;
    }
    }
}
