#include "tests/support/ordinary_user.h"

#include <algorithm>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool asOrdinaryUser(const fs::path& dir, const std::function<bool()>& check, const std::vector<fs::path>& keepOwner) {
    if (geteuid() != 0) return check();
    constexpr uid_t nobody = 65534;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        auto hand = [&](const fs::path& path) {
            if (std::find(keepOwner.begin(), keepOwner.end(), path) != keepOwner.end()) return true;
            return ::lchown(path.c_str(), nobody, nobody) == 0;
        };
        bool owned = hand(dir);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) owned = owned && hand(entry.path());
        if (!owned || setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
