#include "platform/user_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool absolute(const char* path) { return path && path[0] == '/'; }

std::string userHome() {
    if (const char* home = std::getenv("HOME"); absolute(home)) return home;
    if (passwd* entry = getpwuid(getuid()); entry && absolute(entry->pw_dir)) return entry->pw_dir;
    return {};
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string userConfigDir() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); absolute(config))
        return withoutTrailingSlashes(config) + "/tavo";
    std::string home = userHome();
    if (home.empty()) return {};
    return withoutTrailingSlashes(home) + (home == "/" ? ".config/tavo" : "/.config/tavo");
}

bool makeUserDirectory(const std::string& directory) {
    if (directory.empty() || directory[0] != '/') return false;
    // Each component in turn, from the root down; existing ones are passed over.
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? directory : directory.substr(0, slash);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return isDirectory(directory);
}

std::string userStateDir() {
    std::string directory;
    if (const char* state = std::getenv("XDG_STATE_HOME"); absolute(state)) {
        directory = withoutTrailingSlashes(state) + "/tavo";
    } else {
        std::string home = userHome();
        if (home.empty()) return {};
        directory = withoutTrailingSlashes(home) + (home == "/" ? ".local/state/tavo" : "/.local/state/tavo");
    }
    return makeUserDirectory(directory) ? directory : std::string();
}
