#include "platform/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/console.h"

namespace {

constexpr std::size_t readBufferSize = 64 * 1024;
constexpr std::size_t writeBufferSize = 64 * 1024;

// Upper case as DOS's country table has it for code page 437: a to z and the
// accented letters that have a capital in the set.
uint8_t dosUpper(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    switch (c) {
    case 0x84: return 0x8E;  // ä
    case 0x94: return 0x99;  // ö
    case 0x81: return 0x9A;  // ü
    case 0x82: return 0x90;  // é
    case 0x86: return 0x8F;  // å
    case 0x91: return 0x92;  // æ
    case 0x87: return 0x80;  // ç
    case 0xA4: return 0xA5;  // ñ
    default: return c;
    }
}

std::string dosUpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(dosUpper(static_cast<uint8_t>(c)));
    return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dosUpper(static_cast<uint8_t>(a[i])) != dosUpper(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Components below the drive root, "." and ".." applied, upper case (or as
// written: the names the files are looked up by, so that an exact match wins).
void applyComponents(std::vector<std::string>& stack, std::string_view path, bool keepCase = false) {
    for (std::string& part : splitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        stack.push_back(keepCase ? part : dosUpperText(part));
    }
}

// Drive letter of a DOS name, or -1; rest receives what follows "X:".
int splitDrive(std::string_view name, std::string_view& rest) {
    if (name.size() >= 2 && name[1] == ':') {
        auto letter = static_cast<uint8_t>(dosUpper(static_cast<uint8_t>(name[0])));
        if (letter >= 'A' && letter <= 'Z') {
            rest = name.substr(2);
            return letter - 'A';
        }
    }
    rest = name;
    return -1;
}

std::string joinLinux(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

std::string normaliseLinuxDirectory(std::string_view directory) {
    // Lexical clean-up: no "." or "..", no doubled or trailing slashes.
    std::vector<std::string> parts;
    std::string part;
    std::string text(directory);
    text += '/';
    for (char c : text) {
        if (c != '/') { part += c; continue; }
        if (part.empty() || part == ".") { part.clear(); continue; }
        if (part == "..") { if (!parts.empty()) parts.pop_back(); }
        else parts.push_back(part);
        part.clear();
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool isDirectory(const std::string& linuxPath) {
    struct stat info {};
    return stat(linuxPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names a directory scan found for (directory, DOS component) pairs during
// one conversion: turning a Linux path into a DOS name resolves every prefix
// again from the drive's root, and a component whose upper-case form is not on
// disk costs a scan of its whole directory each time. Nothing on disk is
// expected to change within one conversion.
using ScanMemo = DosNameMemo;

bool toDosPath(const DosFiles& files, std::string_view linuxPath, std::string& dosName, ScanMemo& memo);

// The on-disk name in directory that matches the DOS component (code page 437)
// case-insensitively; an exact match wins over a twin. Empty: none.
std::string findOnDisk(const std::string& directory, const std::string& component, ScanMemo* memo = nullptr) {
    std::string asWritten = cp437ToUtf8(component);
    struct stat info {};
    if (lstat(joinLinux(directory, asWritten).c_str(), &info) == 0) return asWritten;
    if (memo)
        for (const auto& entry : memo->entries)
            if (entry[0] == directory && entry[1] == component) return entry[2];
    std::string best;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // A name shorter than the component cannot match (no character
            // is shorter in UTF-8); a name of ASCII alone is compared as it
            // stands. Only the rest is converted: most of a directory is
            // passed over without building a string.
            if (name.size() < component.size()) continue;
            bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
            if (ascii ? !sameNameIgnoringCase(name, component) : !sameNameIgnoringCase(utf8ToCp437(name), component))
                continue;
            if (best.empty() || name < best) best = std::string(name);  // twins: the same choice every time
        }
        closedir(dir);
    }
    if (memo) memo->entries.push_back({directory, component, best});
    return best;
}

// The home directory of the user's line in /etc/passwd, read as a file: the
// library's look-up asks the name service first, which costs a fifth of a
// millisecond at every start of a tool. Empty where the file has no line for
// the user (an account of a directory service).
std::string homeDirectoryFromPasswordFile(uid_t uid) {
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    std::string uidText = std::to_string(uid);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // name:password:uid:gid:gecos:home:shell
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        std::size_t fields[6];
        std::size_t at = 0;
        int found = 0;
        for (; found < 6; ++found, ++at) {
            at = line.find(':', at);
            if (at == std::string_view::npos) break;
            fields[found] = at;
        }
        if (found < 6 || line.substr(fields[1] + 1, fields[2] - fields[1] - 1) != uidText) continue;
        return std::string(line.substr(fields[4] + 1, fields[5] - fields[4] - 1));
    }
    return {};
}

std::string homeDirectory() {
    std::string home = homeDirectoryFromPasswordFile(getuid());
    if (!home.empty() && home[0] == '/') return normaliseLinuxDirectory(home);
    if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return normaliseLinuxDirectory(entry->pw_dir);
    return {};
}

// Every pending byte of a writing file to its descriptor.
bool flushWrites(DosFile& file) {
    std::size_t done = 0;
    while (done < file.buffer.size()) {
        ssize_t n = write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            file.failed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file.buffer.clear();
    return !file.failed;
}

// Masks the DOS way: "*" any run, "?" one character; a mask ending in ".*" also
// takes a name without an extension, so "*.*" lists everything.
bool maskMatchesPart(std::string_view mask, std::string_view name) {
    std::size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' ||
                                dosUpper(static_cast<uint8_t>(mask[m])) == dosUpper(static_cast<uint8_t>(name[n])))) {
            ++m; ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool maskMatches(std::string_view mask, std::string_view name) {
    if (maskMatchesPart(mask, name)) return true;
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return maskMatchesPart(mask.substr(0, mask.size() - 2), name);
    return false;
}

bool openForWriting(const DosFiles& files, std::string_view dosName, DosFile& file, bool replacing) {
    file = DosFile{};
    std::string path;
    if (!dosToLinuxPath(files, dosName, path)) return false;
    struct stat info {};
    bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return false;
    file.linuxPath = path;
    file.writing = true;
    file.writeLimit = files.failWritesAfterBytes;
    if (!replacing) {
        file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return file.fd >= 0;
    }
    if (!beginSafeReplace(path, file.replacing)) return false;
    file.fd = file.replacing.fd;
    return true;
}

}  // namespace

// --- drives -----------------------------------------------------------------------

void initDosFiles(DosFiles& files, std::string_view startLinuxDirectory, std::string_view programLinuxDirectory) {
    long long failLimit = files.failWritesAfterBytes;
    files = DosFiles{};
    files.failWritesAfterBytes = failLimit;
    // Moved in, not copied: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // assigning a literal to a string of the record just reset.
    files.driveRoot[0] = std::string(1, '/');
    files.driveRoot[2] = homeDirectory();
    files.defaultRoot = files.driveRoot;
    files.startLinuxDirectory = normaliseLinuxDirectory(startLinuxDirectory);
    files.programLinuxDirectory = normaliseLinuxDirectory(programLinuxDirectory);
    files.settingsLinuxDirectory = files.programLinuxDirectory;
    locateDirectories(files);
}

void setSettingsDirectory(DosFiles& files, std::string_view linuxDirectory) {
    files.settingsLinuxDirectory = normaliseLinuxDirectory(linuxDirectory);
    locateDirectories(files);
}

void mapDrive(DosFiles& files, int drive, std::string_view linuxDirectory) {
    if (drive < 0 || drive >= driveCount) return;
    std::string root = linuxDirectory.empty() ? std::string() : normaliseLinuxDirectory(linuxDirectory);
    files.driveRoot[drive] = root;
    files.defaultRoot[drive] = root;
    files.currentDirectory[drive].clear();
}

void rememberDosNames(DosFiles& files) { files.nameMemo = std::make_shared<DosNameMemo>(); }

void locateDirectories(DosFiles& files) {
    std::string dos;
    ScanMemo local;  // the three directories mostly share their ancestors
    ScanMemo& memo = files.nameMemo ? *files.nameMemo : local;
    if (toDosPath(files, files.programLinuxDirectory, dos, memo)) {
        if (dos.back() != '\\') dos += '\\';
        files.programDirectory = dos;
    }
    files.settingsDirectory = files.programDirectory;
    if (toDosPath(files, files.settingsLinuxDirectory, dos, memo)) {
        if (dos.back() != '\\') dos += '\\';
        files.settingsDirectory = dos;
    }
    if (toDosPath(files, files.startLinuxDirectory, dos, memo)) {
        files.startDirectory = dos;
        int drive = dos[0] - 'A';
        files.currentDrive = drive;
        files.currentDirectory[drive] = dos.size() > 3 ? dos.substr(2) : std::string();
    }
}

void applyDriveSettings(DosFiles& files, const std::array<std::string, 5>& directories) {
    std::array<bool, driveCount> moved{};
    bool anyMoved = false;
    for (int drive = 0; drive < driveCount; ++drive) {
        std::string root = files.defaultRoot[drive];
        if (drive < 5 && !directories[drive].empty()) root = normaliseLinuxDirectory(directories[drive]);
        if (root == files.driveRoot[drive]) continue;
        files.driveRoot[drive] = root;
        moved[drive] = anyMoved = true;
    }
    if (!anyMoved) return;
    int drive = files.currentDrive;
    std::array<std::string, driveCount> kept = files.currentDirectory;
    for (std::string& directory : files.currentDirectory) directory.clear();
    locateDirectories(files);
    // Drives that did not move keep the directory the user chose on them; the
    // user's drive stays current while it is mapped.
    for (int d = 0; d < driveCount; ++d)
        if (!moved[d]) files.currentDirectory[d] = kept[d];
    if (driveMapped(files, drive)) files.currentDrive = drive;
}

bool driveMapped(const DosFiles& files, int drive) {
    return drive >= 0 && drive < driveCount && !files.driveRoot[drive].empty();
}

bool setCurrentDrive(DosFiles& files, int drive) {
    if (!driveMapped(files, drive)) return false;
    files.currentDrive = drive;
    return true;
}

std::string currentDirectoryOf(const DosFiles& files, int drive) {
    if (drive < 0 || drive >= driveCount) drive = files.currentDrive;
    std::string out(1, static_cast<char>('A' + drive));
    out += ':';
    out += files.currentDirectory[drive].empty() ? std::string("\\") : files.currentDirectory[drive];
    return out;
}

namespace {

std::string expandName(const DosFiles& files, std::string_view name, bool keepCase) {
    std::string_view rest;
    int drive = splitDrive(name, rest);
    if (drive < 0) drive = files.currentDrive;
    std::vector<std::string> stack;
    if (rest.empty() || !isSeparator(rest.front())) applyComponents(stack, files.currentDirectory[drive]);
    applyComponents(stack, rest, keepCase);
    std::string out(1, static_cast<char>('A' + drive));
    out += ":";
    if (stack.empty()) return out + "\\";
    for (const std::string& part : stack) out += "\\" + part;
    return out;
}

}  // namespace

std::string expandDosName(const DosFiles& files, std::string_view name) { return expandName(files, name, false); }

bool nameNeedsItsCase(const DosFiles& files, std::string_view name) {
    std::string written = expandName(files, name, true);
    std::string upper = expandName(files, name, false);
    if (written == upper) return false;
    std::string writtenPath, upperPath;
    struct stat info {};
    return dosToLinuxPath(files, written, writtenPath) && lstat(writtenPath.c_str(), &info) == 0 &&
           (!dosToLinuxPath(files, upper, upperPath) || upperPath != writtenPath);
}

std::string dosNameOfFile(const DosFiles& files, std::string_view name) {
    return expandName(files, name, nameNeedsItsCase(files, name));
}

namespace {

bool resolveDosPath(const DosFiles& files, std::string_view dosName, std::string& linuxPath, ScanMemo* memo) {
    if (!memo) memo = files.nameMemo.get();
    std::string full = expandName(files, dosName, true);
    int drive = full[0] - 'A';
    if (!driveMapped(files, drive)) return false;
    std::vector<std::string> parts = splitComponents(std::string_view(full).substr(2));
    std::string path = files.driveRoot[drive];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].find('\0') != std::string::npos) return false;
        std::string onDisk = findOnDisk(path, parts[i], memo);
        bool last = i + 1 == parts.size();
        if (onDisk.empty()) {
            if (!last) return false;
            onDisk = cp437ToUtf8(parts[i]);
        }
        path = joinLinux(path, onDisk);
        if (!last && !isDirectory(path)) return false;
    }
    if (parts.empty() && !isDirectory(path)) return false;
    linuxPath = path;
    return true;
}

}  // namespace

bool dosToLinuxPath(const DosFiles& files, std::string_view dosName, std::string& linuxPath) {
    return resolveDosPath(files, dosName, linuxPath, nullptr);
}

namespace {

bool toDosPath(const DosFiles& files, std::string_view linuxPath, std::string& dosName, ScanMemo& memo) {
    std::string path = normaliseLinuxDirectory(linuxPath);
    char resolved[PATH_MAX];
    std::string canonical = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    int bestDrive = -1;
    std::size_t bestLength = 0;
    std::string bestRest;
    for (int drive = 0; drive < driveCount; ++drive) {
        if (!driveMapped(files, drive)) continue;
        std::string roots[2] = {files.driveRoot[drive], files.driveRoot[drive]};
        if (realpath(files.driveRoot[drive].c_str(), resolved)) roots[1] = resolved;
        for (const std::string& root : roots) {
            for (const std::string* candidate : {&path, &canonical}) {
                const std::string& p = *candidate;
                bool inside = root == "/" || p == root ||
                              (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
                if (!inside) continue;
                std::size_t length = root == "/" ? 1 : root.size() + 1;
                if (bestDrive < 0 || length > bestLength) {
                    bestDrive = drive;
                    bestLength = length;
                    bestRest = p.size() > root.size() ? p.substr(root == "/" ? 1 : root.size() + 1) : std::string();
                }
            }
        }
    }
    if (bestDrive < 0) return false;
    std::string out(1, static_cast<char>('A' + bestDrive));
    out += ":";
    std::vector<std::string> parts = splitComponents(bestRest);
    if (parts.empty()) out += "\\";
    // Upper case, but for a component that in upper case would open a twin
    // differing only in case.
    std::string linux = files.driveRoot[bestDrive];
    for (const std::string& part : parts) {
        linux = joinLinux(linux, part);
        std::string upper = out + "\\" + dosUpperText(utf8ToCp437(part));
        std::string opened;
        struct stat wanted {}, got {};
        bool twin = lstat(linux.c_str(), &wanted) == 0 && resolveDosPath(files, upper, opened, &memo) &&
                    (lstat(opened.c_str(), &got) != 0 || got.st_ino != wanted.st_ino || got.st_dev != wanted.st_dev);
        out = twin ? out + "\\" + utf8ToCp437(part) : upper;
    }
    dosName = out;
    return true;
}

}  // namespace

bool linuxToDosPath(const DosFiles& files, std::string_view linuxPath, std::string& dosName) {
    ScanMemo local;
    return toDosPath(files, linuxPath, dosName, files.nameMemo ? *files.nameMemo : local);
}

bool changeDirectory(DosFiles& files, std::string_view path) {
    std::string full = expandDosName(files, path);
    std::string linux;
    if (!dosToLinuxPath(files, full, linux) || !isDirectory(linux)) return false;
    files.currentDirectory[full[0] - 'A'] = full.size() > 3 ? full.substr(2) : std::string();
    return true;
}

void driveSize(const DosFiles& files, int drive, long long& totalBytes, long long& freeBytes) {
    totalBytes = freeBytes = 0;
    if (!driveMapped(files, drive)) return;
    struct statvfs info {};
    if (statvfs(files.driveRoot[drive].c_str(), &info) != 0) return;
    totalBytes = static_cast<long long>(info.f_blocks) * static_cast<long long>(info.f_frsize);
    freeBytes = static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

// --- files ------------------------------------------------------------------------

bool openDosFileRead(const DosFiles& files, std::string_view dosName, DosFile& file) {
    file = DosFile{};
    std::string path;
    if (!dosToLinuxPath(files, dosName, path)) {
        file.openError = ENOENT;
        return false;
    }
    return openLinuxFileRead(path, file);
}

bool openLinuxFileRead(std::string_view linuxPath, DosFile& file) {
    file = DosFile{};
    std::string path(linuxPath);
    // Not blocking: open() of a FIFO waits for a writer that may never come.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.openError = errno;
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.openError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;  // only a regular file is a file here
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    file.linuxPath = path;
    return true;
}

bool createDosFile(const DosFiles& files, std::string_view dosName, DosFile& file) {
    return openForWriting(files, dosName, file, false);
}

bool createDosFileReplacing(const DosFiles& files, std::string_view dosName, DosFile& file) {
    return openForWriting(files, dosName, file, true);
}

bool commitDosFile(DosFile& file) {
    if (file.replacing.temporaryPath.empty()) return closeDosFile(file);
    if (file.fd >= 0) flushWrites(file);
    file.buffer.clear();
    file.fd = -1;  // the replacement closes it
    if (file.failed) {
        abandonSafeReplace(file.replacing);
        return false;
    }
    if (commitSafeReplace(file.replacing)) return true;
    file.failed = true;
    return false;
}

void abandonDosFile(DosFile& file) {
    if (!file.replacing.temporaryPath.empty()) {
        file.fd = -1;
        abandonSafeReplace(file.replacing);
    }
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.buffer.clear();
}

long readDosFile(DosFile& file, void* buffer, std::size_t count) {
    if (file.fd < 0 || file.writing) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    std::size_t buffered = file.buffer.size() - file.bufferPosition;
    if (buffered > 0) {
        done = std::min(buffered, count);
        std::memcpy(out, file.buffer.data() + file.bufferPosition, done);
        file.bufferPosition += done;
    }
    while (done < count) {
        ssize_t n = read(file.fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            file.failed = true;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int readDosByte(DosFile& file) {
    if (file.fd < 0 || file.writing) return -1;
    if (file.bufferPosition >= file.buffer.size()) {
        file.buffer.resize(readBufferSize);
        file.bufferPosition = 0;
        ssize_t n;
        do n = read(file.fd, file.buffer.data(), readBufferSize);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0) file.failed = true;
            file.buffer.clear();
            return -1;
        }
        file.buffer.resize(static_cast<std::size_t>(n));
    }
    return file.buffer[file.bufferPosition++];
}

bool writeDosFile(DosFile& file, const void* bytes, std::size_t count) {
    if (file.fd < 0 || !file.writing || file.failed) return false;
    if (file.writeLimit >= 0 && file.written + static_cast<long long>(count) > file.writeLimit) {
        file.failed = true;
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    file.buffer.insert(file.buffer.end(), in, in + count);
    file.written += static_cast<long long>(count);
    if (file.buffer.size() >= writeBufferSize) return flushWrites(file);
    return true;
}

bool closeDosFile(DosFile& file) {
    if (file.fd < 0) return !file.failed;
    if (file.writing) flushWrites(file);
    if (close(file.fd) != 0) file.failed = true;
    file.fd = -1;
    file.buffer.clear();
    file.bufferPosition = 0;
    return !file.failed;
}

long long dosFileSize(const DosFile& file) {
    if (file.writing) return file.written;
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0) return 0;
    return static_cast<long long>(info.st_size);
}

bool dosFileExists(const DosFiles& files, std::string_view dosName) {
    std::string path;
    if (!dosToLinuxPath(files, dosName, path)) return false;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// --- find first / find next ----------------------------------------------------------

bool findFirst(const DosFiles& files, std::string_view pattern, uint8_t attributes, DosSearch& search,
               DosDirectoryEntry& entry) {
    search = DosSearch{};
    std::size_t split = pattern.find_last_of("\\/:");
    std::string_view directoryPart = split == std::string_view::npos ? std::string_view() : pattern.substr(0, split + 1);
    std::string mask(split == std::string_view::npos ? pattern : pattern.substr(split + 1));
    if (mask.empty()) mask = "*.*";
    std::string directory = expandDosName(files, directoryPart.empty() ? std::string_view(".") : directoryPart);
    bool atRoot = directory.size() <= 3;
    std::string linuxDirectory;
    if (!dosToLinuxPath(files, directory, linuxDirectory) || !isDirectory(linuxDirectory)) return false;
    DIR* dir = opendir(linuxDirectory.c_str());
    if (!dir) return false;
    std::vector<DosDirectoryEntry> found;
    bool parentFound = false;
    while (dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name == ".") continue;
        struct stat info {};
        if (stat(joinLinux(linuxDirectory, name).c_str(), &info) != 0) continue;  // broken link
        DosDirectoryEntry candidate;
        candidate.name = utf8ToCp437(name);
        if (name == "..") {
            if (atRoot || !(attributes & attributeDirectory) || !maskMatches(mask, "..")) continue;
            candidate.attributes = attributeDirectory;
            parentFound = true;
            search.entries.insert(search.entries.begin(), candidate);
            continue;
        }
        if (S_ISDIR(info.st_mode)) candidate.attributes = attributeDirectory;
        else if (S_ISREG(info.st_mode)) candidate.attributes = attributeArchive;
        else candidate.attributes = attributeSystem;  // devices, sockets, pipes
        if (name[0] == '.') candidate.attributes |= attributeHidden;
        if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) candidate.attributes |= attributeReadOnly;
        uint8_t special = candidate.attributes & (attributeHidden | attributeSystem | attributeDirectory);
        if ((special & attributes) != special) continue;
        if (!maskMatches(mask, candidate.name)) continue;
        candidate.size = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
        found.push_back(std::move(candidate));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const DosDirectoryEntry& a, const DosDirectoryEntry& b) { return a.name < b.name; });
    if (!parentFound) search.entries.clear();
    search.entries.insert(search.entries.end(), found.begin(), found.end());
    return findNext(search, entry);
}

bool findNext(DosSearch& search, DosDirectoryEntry& entry) {
    if (search.next >= search.entries.size()) return false;
    entry = search.entries[search.next++];
    return true;
}
