#include "platform/safe_replace.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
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
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
    }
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
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    file.fd = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL: never an existing file or link
    if (file.fd < 0) return fail(file, errno);
    file.temporaryPath = name.data();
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

bool commitSafeReplace(SafeReplace& file) {
    if (file.fd < 0) {
        abandonSafeReplace(file);
        return fail(file, EBADF);
    }
    bool ok = file.error == 0;
    // On disk before the rename: otherwise a power loss after it can leave an
    // empty file where the old one was.
    if (ok && fsync(file.fd) != 0) ok = fail(file, errno);
    if (close(file.fd) != 0 && ok) ok = fail(file, errno);
    file.fd = -1;
    if (ok && rename(file.temporaryPath.c_str(), file.targetPath.c_str()) != 0) ok = fail(file, errno);
    if (!ok) {
        abandonSafeReplace(file);
        return false;
    }
    file.temporaryPath.clear();
    // The rename itself is on disk once the directory is.
    int directory = open(directoryOf(file.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
