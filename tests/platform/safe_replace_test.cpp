// Replacing a file: what of the old file is kept, what is refused, and that a
// failure leaves it as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/safe_replace.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_session.h"

namespace fs = std::filesystem;

namespace {

struct SafeReplaceTest : ::testing::Test {
    TestDirectory dir;
    fs::path at(const char* name) { return dir.path / name; }
    bool replace(const fs::path& path, std::string_view bytes, int* error = nullptr, long long failAfter = -1) {
        int e = 0;
        bool ok = replaceFileWith(path.string(), bytes, e, failAfter);
        if (error) *error = e;
        return ok;
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    mode_t modeOf(const fs::path& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

}  // namespace

TEST_F(SafeReplaceTest, ReplacesAndCreatesWithTheModeOfTheOldFile) {
    writeFileBytes(at("a.ttx"), "old");
    chmod(at("a.ttx").c_str(), 0640);
    ASSERT_TRUE(replace(at("a.ttx"), "new"));
    EXPECT_EQ(readFileBytes(at("a.ttx")), "new");
    EXPECT_EQ(modeOf(at("a.ttx")), 0640u);
    ASSERT_TRUE(replace(at("b.ttx"), "fresh"));
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(at("b.ttx")), 0666u & ~mask);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ttx", "b.ttx"}));
}

TEST_F(SafeReplaceTest, AFileOfAnotherOwnerKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    writeFileBytes(at("theirs.ttx"), "old");
    ASSERT_EQ(chown(at("theirs.ttx").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(replace(at("theirs.ttx"), "new"));
    struct stat info {};
    ASSERT_EQ(stat(at("theirs.ttx").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(SafeReplaceTest, AFileThatMayNotBeWrittenIsRefusedAndUntouched) {
    // The rename needs only the directory's permission; the file's own counts.
    writeFileBytes(at("locked.ttx"), "old");
    chmod(at("locked.ttx").c_str(), 0444);
    auto refused = [&] {
        int error = 0;
        return !replace(at("locked.ttx"), "new", &error) && error == EACCES &&
               readFileBytes(at("locked.ttx")) == "old" && entries() == std::vector<std::string>{"locked.ttx"};
    };
    EXPECT_TRUE(asOrdinaryUser(dir.path, refused));
}

TEST_F(SafeReplaceTest, ALinkIsReplacedAtItsTargetAndStaysALink) {
    fs::create_directory(at("real"));
    writeFileBytes(at("real") / "target.ttx", "old");
    fs::create_symlink("real/target.ttx", at("link.ttx"));
    fs::create_symlink("real/later.ttx", at("dangling.ttx"));
    ASSERT_TRUE(replace(at("link.ttx"), "new"));
    EXPECT_TRUE(fs::is_symlink(at("link.ttx")));
    EXPECT_EQ(readFileBytes(at("real") / "target.ttx"), "new");
    ASSERT_TRUE(replace(at("dangling.ttx"), "created"));
    EXPECT_TRUE(fs::is_symlink(at("dangling.ttx")));
    EXPECT_EQ(readFileBytes(at("real") / "later.ttx"), "created");
}

TEST_F(SafeReplaceTest, NoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo(at("pipe.ttx").c_str(), 0644), 0);
    fs::create_directory(at("dir.ttx"));
    int error = 0;
    EXPECT_FALSE(replace(at("pipe.ttx"), "x", &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(fs::is_fifo(at("pipe.ttx")));
    EXPECT_FALSE(replace(at("dir.ttx"), "x", &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(replace(at("nodir") / "x.ttx", "x", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(fileErrorText(ENOENT), "Verzeichnis nicht vorhanden");
}

TEST_F(SafeReplaceTest, AFullDiskLeavesTheOldFileAndNoTemporary) {
    writeFileBytes(at("a.ttx"), "old contents");
    int error = 0;
    EXPECT_FALSE(replace(at("a.ttx"), "new contents", &error, 4));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(fileErrorText(error), "Datentr\x84ger voll");
    EXPECT_EQ(readFileBytes(at("a.ttx")), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"a.ttx"});
}

TEST_F(SafeReplaceTest, TemporariesOfKilledSavesGoWithTheNextSave) {
    writeFileBytes(at("a.ttx"), "old");
    writeFileBytes(at(".a.ttx.saving-AbC123"), "half");
    writeFileBytes(at(".a.ttx.saving-xyz"), "not ours");       // not mkstemp's six characters
    writeFileBytes(at(".b.ttx.saving-AbC123"), "another file's");
    int error = 0;
    EXPECT_FALSE(replace(at("a.ttx"), "new", &error, 0));  // a failed save removes nothing
    EXPECT_TRUE(fs::exists(at(".a.ttx.saving-AbC123")));
    ASSERT_TRUE(replace(at("a.ttx"), "new"));
    EXPECT_EQ(entries(), (std::vector<std::string>{".a.ttx.saving-xyz", ".b.ttx.saving-AbC123", "a.ttx"}));
}

// A save's clean-up takes only what no process holds: another program's save
// in progress (its temporary locked while it writes) goes on and succeeds.
TEST_F(SafeReplaceTest, TwoConcurrentWritersBothSucceed) {
    writeFileBytes(at("out.tcd"), "old");
    // A save of another process, caught in the middle of writing.
    SafeReplace other;
    ASSERT_TRUE(beginSafeReplace(at("out.tcd").string(), other));
    ASSERT_TRUE(writeSafeReplace(other, "theirs", 6));
    ASSERT_TRUE(replace(at("out.tcd"), "ours"));
    ASSERT_TRUE(commitSafeReplace(other)) << other.error;
    EXPECT_EQ(readFileBytes(at("out.tcd")), "theirs");
    // Two processes saving the same file over and over.
    constexpr int runs = 300;
    pid_t child = fork();
    if (child == 0) {
        int failed = 0;
        for (int i = 0; i < runs; ++i) failed += !replace(at("out.tcd"), std::string(4000, 'c'));
        _exit(failed == 0 ? 0 : 1);
    }
    int failed = 0;
    for (int i = 0; i < runs; ++i) failed += !replace(at("out.tcd"), std::string(4000, 'p'));
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other writer failed";
    EXPECT_EQ(entries(), std::vector<std::string>{"out.tcd"});
}

// A save writes a new file under the name: another hard link to the old file
// keeps the old text (docs/editor.md says so).
TEST_F(SafeReplaceTest, AHardLinkKeepsTheOldTextUnderItsOtherName) {
    writeFileBytes(at("a.ttx"), "old");
    fs::create_hard_link(at("a.ttx"), at("other.ttx"));
    ASSERT_TRUE(replace(at("a.ttx"), "new"));
    EXPECT_EQ(readFileBytes(at("a.ttx")), "new");
    EXPECT_EQ(readFileBytes(at("other.ttx")), "old");
}

TEST_F(SafeReplaceTest, APlantedLinkAtATemporaryNameIsNeverFollowed) {
    // Temporary names are unique and created exclusively: a link someone put
    // where a fixed name would be cannot redirect the bytes.
    writeFileBytes(at("victim"), "keep");
    fs::create_symlink("victim", at("VBOARD.EEP.neu"));
    ASSERT_TRUE(replace(at("VBOARD.EEP"), std::string(513, 'x')));
    EXPECT_EQ(readFileBytes(at("victim")), "keep");
    EXPECT_EQ(readFileBytes(at("VBOARD.EEP")).size(), 513u);
}

// Derived data (a code file) is replaced without the flush to disk: the same
// file at the name as a flushed save leaves, and nothing else beside it.
TEST_F(SafeReplaceTest, WithoutTheFlushTheSameReplacement) {
    auto replaceUnflushed = [&](const fs::path& path, std::string_view bytes) {
        SafeReplace file;
        file.flushToDisk = false;
        bool ok = beginSafeReplace(path.string(), file) && writeSafeReplace(file, bytes.data(), bytes.size()) &&
                  commitSafeReplace(file);
        if (!ok) abandonSafeReplace(file);
        return ok;
    };
    writeFileBytes(at("a.tcd"), "old");
    chmod(at("a.tcd").c_str(), 0640);
    ASSERT_EQ(link(at("a.tcd").c_str(), at("other.tcd").c_str()), 0);
    ASSERT_TRUE(replaceUnflushed(at("a.tcd"), "new"));
    EXPECT_EQ(readFileBytes(at("a.tcd")), "new");
    EXPECT_EQ(modeOf(at("a.tcd")), 0640u);
    EXPECT_EQ(readFileBytes(at("other.tcd")), "old");  // another name of the old file keeps it
    ASSERT_TRUE(replaceUnflushed(at("b.tcd"), "fresh"));
    EXPECT_EQ(readFileBytes(at("b.tcd")), "fresh");
    fs::create_directory(at("real"));
    writeFileBytes(at("real") / "target.tcd", "old");
    fs::create_symlink("real/target.tcd", at("link.tcd"));
    ASSERT_TRUE(replaceUnflushed(at("link.tcd"), "linked"));
    EXPECT_TRUE(fs::is_symlink(at("link.tcd")));
    EXPECT_EQ(readFileBytes(at("real") / "target.tcd"), "linked");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.tcd", "b.tcd", "link.tcd", "other.tcd", "real"}));
    EXPECT_EQ(fs::directory_iterator(at("real"))->path().filename(), "target.tcd");
}
