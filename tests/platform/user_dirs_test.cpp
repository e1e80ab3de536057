// The user's config directory by the XDG rules, and making it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_dirs.h"
#include "tests/support/test_session.h"

namespace {

// Sets (or with nullopt unsets) a variable for the life of the object.
struct ScopedVariable {
    std::string name;
    std::optional<std::string> old;
    ScopedVariable(const char* variable, std::optional<std::string> value) : name(variable) {
        if (const char* text = std::getenv(variable)) old = text;
        if (value) setenv(variable, value->c_str(), 1);
        else unsetenv(variable);
    }
    ~ScopedVariable() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

}  // namespace

TEST(UserConfigDir, FollowsXdgConfigHomeElseTheHomeDirectory) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    };
    const std::string passwdHome = getpwuid(getuid())->pw_dir;
    for (const Case& c : {
             Case{"/srv/cfg", "/home/u", "/srv/cfg/tavo"},
             Case{"/srv/cfg//", "/home/u", "/srv/cfg/tavo"},
             Case{"relative/cfg", "/home/u", "/home/u/.config/tavo"},  // a relative value is ignored
             Case{"", "/home/u/", "/home/u/.config/tavo"},
             Case{std::nullopt, "/home/u", "/home/u/.config/tavo"},
             Case{std::nullopt, "/", "/.config/tavo"},
             Case{std::nullopt, std::nullopt, passwdHome + (passwdHome == "/" ? "" : "/") + ".config/tavo"},
             Case{std::nullopt, "not/absolute", passwdHome + (passwdHome == "/" ? "" : "/") + ".config/tavo"},
         }) {
        ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(userConfigDir(), c.expected) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(UserConfigDir, MakeUserDirectoryCreatesTheMissingParentsPrivately) {
    TestDirectory dir;
    std::string deep = (dir.path / "home" / ".config" / "tavo").string();
    ASSERT_TRUE(makeUserDirectory(deep));
    struct stat info;
    ASSERT_EQ(stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(makeUserDirectory(deep));  // existing: fine
    // A plain file in the way, or a relative name, is refused.
    writeFileBytes(dir.path / "file", "x");
    EXPECT_FALSE(makeUserDirectory((dir.path / "file" / "tavo").string()));
    EXPECT_FALSE(makeUserDirectory((dir.path / "file").string()));
    EXPECT_FALSE(makeUserDirectory("relative/tavo"));
}
