#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos_files.h"
#include "tests/support/test_session.h"

namespace fs = std::filesystem;

namespace {

struct DosFilesTest : ::testing::Test {
    TestDirectory dir;
    Session session;
    DosFiles& files = session.files;
    void SetUp() override { initTestSession(session, dir.path); }
    std::string writeAll(std::string_view name, std::string_view bytes) {
        DosFile file;
        EXPECT_TRUE(createDosFile(files, name, file));
        EXPECT_TRUE(writeDosFile(file, bytes.data(), bytes.size()));
        EXPECT_TRUE(closeDosFile(file));
        return file.linuxPath;
    }
    std::vector<std::string> names(std::string_view pattern, uint8_t attributes) {
        std::vector<std::string> out;
        DosSearch search;
        DosDirectoryEntry entry;
        for (bool more = findFirst(files, pattern, attributes, search, entry); more; more = findNext(search, entry))
            out.push_back(entry.name);
        return out;
    }
};

}  // namespace

TEST_F(DosFilesTest, TestSessionMapsCToTheDirectory) {
    EXPECT_EQ(files.programDirectory, "C:\\");
    EXPECT_EQ(currentDirectoryOf(files, files.currentDrive), "C:\\");
    EXPECT_EQ(files.driveRoot[0], "/");
    EXPECT_FALSE(driveMapped(files, 3));
    EXPECT_FALSE(setCurrentDrive(files, 3));
    EXPECT_EQ(files.currentDrive, 2);
}

TEST_F(DosFilesTest, InitTakesHomeFromPasswordDatabaseAndStartDirectory) {
    DosFiles real;
    initDosFiles(real, "/usr/share", "/usr/bin");
    EXPECT_FALSE(real.driveRoot[2].empty());
    if (!std::string("/usr/share").starts_with(real.driveRoot[2])) {
        EXPECT_EQ(real.startDirectory, "A:\\USR\\SHARE");
        EXPECT_EQ(real.currentDrive, 0);
        EXPECT_EQ(real.programDirectory, "A:\\USR\\BIN\\");
    }
    DosFiles inHome;
    initDosFiles(inHome, real.driveRoot[2], real.driveRoot[2]);
    EXPECT_EQ(inHome.currentDrive, 2);
    EXPECT_EQ(inHome.programDirectory, "C:\\");
}

TEST_F(DosFilesTest, ExpandsNamesLikeDos) {
    fs::create_directories(dir.path / "work" / "sub");
    ASSERT_TRUE(changeDirectory(files, "work"));
    struct Case { const char* name; const char* full; } cases[] = {
        {"prog.ttx", "C:\\WORK\\PROG.TTX"},
        {"..\\a.tcd", "C:\\A.TCD"},
        {"..\\..\\..\\a", "C:\\A"},
        {".\\sub\\x", "C:\\WORK\\SUB\\X"},
        {"\\x.ttx", "C:\\X.TTX"},
        {"c:y", "C:\\WORK\\Y"},
        {"A:\\usr/bin", "A:\\USR\\BIN"},
        {"a:", "A:\\"},
        {"a:\\", "A:\\"},
        {"m\x81ll", "C:\\WORK\\M\x9ALL"},
    };
    for (const Case& c : cases) EXPECT_EQ(expandDosName(files, c.name), c.full) << c.name;
    EXPECT_EQ(currentDirectoryOf(files, 2), "C:\\WORK");
    EXPECT_FALSE(changeDirectory(files, "nothere"));
    EXPECT_EQ(currentDirectoryOf(files, 2), "C:\\WORK");
    ASSERT_TRUE(changeDirectory(files, "SUB"));
    EXPECT_EQ(currentDirectoryOf(files, 2), "C:\\WORK\\SUB");
    ASSERT_TRUE(changeDirectory(files, "A:\\tmp"));  // another drive's directory: C: stays current
    EXPECT_EQ(currentDirectoryOf(files, 0), "A:\\TMP");
    EXPECT_EQ(files.currentDrive, 2);
}

TEST_F(DosFilesTest, ResolvesCaseInsensitivelyAndReplacesTwins) {
    fs::create_directories(dir.path / "Work");
    writeFileBytes(dir.path / "Work" / "prog.ttx", "old");
    std::string path;
    ASSERT_TRUE(dosToLinuxPath(files, "C:\\WORK\\PROG.TTX", path));
    EXPECT_EQ(path, (dir.path / "Work" / "prog.ttx").string());
    DosFile file;
    ASSERT_TRUE(openDosFileRead(files, "c:\\work\\Prog.Ttx", file));
    EXPECT_EQ(dosFileSize(file), 3);
    EXPECT_EQ(readDosByte(file), 'o');
    char rest[8];
    EXPECT_EQ(readDosFile(file, rest, sizeof rest), 2);
    EXPECT_EQ(readDosByte(file), -1);
    EXPECT_TRUE(closeDosFile(file));

    EXPECT_EQ(writeAll("WORK\\PROG.TTX", "new text"), (dir.path / "Work" / "prog.ttx").string());
    EXPECT_EQ(readFileBytes(dir.path / "Work" / "prog.ttx"), "new text");
    EXPECT_FALSE(fs::exists(dir.path / "Work" / "PROG.TTX"));
    // A new file keeps the name as written; a missing directory fails.
    EXPECT_EQ(writeAll("WORK\\NEU.TCD", "x"), (dir.path / "Work" / "NEU.TCD").string());
    EXPECT_FALSE(createDosFile(files, "NODIR\\X.TTX", file));
    EXPECT_FALSE(openDosFileRead(files, "WORK\\MISSING.TTX", file));
    EXPECT_FALSE(openDosFileRead(files, "WORK", file));  // a directory is no file
    EXPECT_TRUE(dosFileExists(files, "work\\neu.tcd"));
    EXPECT_FALSE(dosFileExists(files, "work"));
    EXPECT_FALSE(openDosFileRead(files, "D:\\X", file));  // unmapped drive
}

TEST_F(DosFilesTest, AnExactMatchWinsOverACaseInsensitiveOne) {
    fs::create_directories(dir.path / "Work");
    writeFileBytes(dir.path / "Work" / "DUP.TTX", "upper");
    writeFileBytes(dir.path / "Work" / "dup.ttx", "lower");
    writeFileBytes(dir.path / "Work" / "only.ttx", "only");
    struct Case { const char* name; const char* onDisk; const char* dosName; } cases[] = {
        {"C:\\WORK\\dup.ttx", "dup.ttx", "C:\\WORK\\dup.ttx"},
        {"work\\DUP.TTX", "DUP.TTX", "C:\\WORK\\DUP.TTX"},
        {"work\\Dup.Ttx", "DUP.TTX", "C:\\WORK\\DUP.TTX"},  // no exact match: the first of the twins
        {"work\\only.ttx", "only.ttx", "C:\\WORK\\ONLY.TTX"},
        {"work\\new.ttx", "new.ttx", "C:\\WORK\\NEW.TTX"},  // nothing there yet: upper case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_TRUE(dosToLinuxPath(files, c.name, path));
        EXPECT_EQ(path, (dir.path / "Work" / c.onDisk).string());
        EXPECT_EQ(dosNameOfFile(files, c.name), c.dosName);
    }
    std::string dos;
    ASSERT_TRUE(linuxToDosPath(files, (dir.path / "Work" / "dup.ttx").string(), dos));
    EXPECT_EQ(dos, "C:\\WORK\\dup.ttx");
    ASSERT_TRUE(linuxToDosPath(files, (dir.path / "Work" / "only.ttx").string(), dos));
    EXPECT_EQ(dos, "C:\\WORK\\ONLY.TTX");
}

TEST_F(DosFilesTest, LinuxPathsBecomeDosNamesThroughTheLongestRoot) {
    fs::create_directories(dir.path / "Sub Dir");
    std::string dos;
    ASSERT_TRUE(linuxToDosPath(files, (dir.path / "Sub Dir" / "a.ttx").string(), dos));
    EXPECT_EQ(dos, "C:\\SUB DIR\\A.TTX");
    ASSERT_TRUE(linuxToDosPath(files, "/usr/bin/", dos));
    EXPECT_EQ(dos, "A:\\USR\\BIN");
    ASSERT_TRUE(linuxToDosPath(files, dir.path.string(), dos));
    EXPECT_EQ(dos, "C:\\");
}

TEST_F(DosFilesTest, ReplacingSaveKeepsTheOldFileUntilCommit) {
    writeFileBytes(dir.path / "a.ttx", "old");
    DosFile file;
    ASSERT_TRUE(createDosFileReplacing(files, "A.TTX", file));
    ASSERT_TRUE(writeDosFile(file, "brand new", 9));
    EXPECT_EQ(readFileBytes(dir.path / "a.ttx"), "old");
    ASSERT_TRUE(commitDosFile(file));
    EXPECT_EQ(readFileBytes(dir.path / "a.ttx"), "brand new");

    files.failWritesAfterBytes = 4;
    ASSERT_TRUE(createDosFileReplacing(files, "a.ttx", file));
    EXPECT_TRUE(writeDosFile(file, "1234", 4));
    EXPECT_FALSE(writeDosFile(file, "5", 1));
    EXPECT_FALSE(commitDosFile(file));
    EXPECT_EQ(readFileBytes(dir.path / "a.ttx"), "brand new");
    ASSERT_TRUE(createDosFileReplacing(files, "a.ttx", file));
    abandonDosFile(file);
    EXPECT_EQ(names("*.*", attributeAnyFile), std::vector<std::string>{"a.ttx"});  // no temporaries left
}

TEST_F(DosFilesTest, FindFirstAppliesMasksAndAttributes) {
    fs::create_directories(dir.path / "sub" / "deeper");
    writeFileBytes(dir.path / "one.ttx", "12345");
    writeFileBytes(dir.path / "TWO.TTX", "");
    writeFileBytes(dir.path / "abc.tcd", "");
    writeFileBytes(dir.path / "README", "");
    writeFileBytes(dir.path / ".hidden.ttx", "");
    EXPECT_EQ(names("*.TTX", 0), (std::vector<std::string>{"TWO.TTX", "one.ttx"}));
    EXPECT_EQ(names("*.ttx", attributeHidden), (std::vector<std::string>{".hidden.ttx", "TWO.TTX", "one.ttx"}));
    EXPECT_EQ(names("A?C.*", 0), std::vector<std::string>{"abc.tcd"});
    EXPECT_EQ(names("*.*", 0), (std::vector<std::string>{"README", "TWO.TTX", "abc.tcd", "one.ttx"}));
    EXPECT_EQ(names("*.*", attributeDirectory), (std::vector<std::string>{"README", "TWO.TTX", "abc.tcd", "one.ttx", "sub"}));
    EXPECT_EQ(names("C:\\SUB\\*.*", attributeDirectory), (std::vector<std::string>{"..", "deeper"}));
    EXPECT_EQ(names("sub\\*.ttx", attributeDirectory), std::vector<std::string>{});
    EXPECT_EQ(names("NOWHERE\\*.*", attributeDirectory), std::vector<std::string>{});
    DosSearch search;
    DosDirectoryEntry entry;
    ASSERT_TRUE(findFirst(files, "ONE.TTX", 0, search, entry));
    EXPECT_EQ(entry.size, 5);
    EXPECT_EQ(entry.attributes, attributeArchive);
    long long total = 0, freeBytes = 0;
    driveSize(files, 2, total, freeBytes);
    EXPECT_GT(total, 0);
    EXPECT_LE(freeBytes, total);
    driveSize(files, 3, total, freeBytes);
    EXPECT_EQ(total, 0);
}

TEST_F(DosFilesTest, DriveSettingsMoveDrivesAndRestoreDefaults) {
    fs::create_directories(dir.path / "d");
    fs::create_directories(dir.path / "w");
    ASSERT_TRUE(changeDirectory(files, "W"));
    std::array<std::string, 5> drives{};
    drives[3] = (dir.path / "d").string();
    applyDriveSettings(files, drives);
    EXPECT_TRUE(driveMapped(files, 3));
    EXPECT_EQ(currentDirectoryOf(files, 2), "C:\\W");  // C: did not move
    ASSERT_TRUE(setCurrentDrive(files, 3));
    applyDriveSettings(files, {});
    EXPECT_FALSE(driveMapped(files, 3));
    EXPECT_EQ(files.currentDrive, 2);
    EXPECT_EQ(files.programDirectory, "C:\\");
}

// A tool's run remembers what its directory scans found: every name resolves
// as a fresh look-up resolves it, twins and names beyond ASCII included.
TEST_F(DosFilesTest, RememberedNamesResolveAsFreshOnes) {
    fs::create_directories(dir.path / "Work" / "Sub");
    fs::create_directories(dir.path / "Übung");
    writeFileBytes(dir.path / "Work" / "Sub" / "Prog.ttx", "a");
    writeFileBytes(dir.path / "Work" / "Sub" / "twin.ttx", "b");
    writeFileBytes(dir.path / "Work" / "Sub" / "Twin.ttx", "c");
    writeFileBytes(dir.path / "Übung" / "Lied.ttx", "d");
    const char* const names[] = {"C:\\WORK\\SUB\\PROG.TTX", "C:\\WORK\\SUB\\TWIN.TTX", "C:\\work\\sub\\twin.ttx",
                                 "C:\\WORK\\SUB\\NEW.TCD", "C:\\\232BUNG\\LIED.TTX" /* \232 = 9Ah */, "C:\\NONE\\X.TTX"};
    DosFiles remembering = files;
    rememberDosNames(remembering);
    for (int round = 0; round < 2; ++round) {
        for (const char* name : names) {
            SCOPED_TRACE(name);
            std::string fresh, remembered;
            bool found = dosToLinuxPath(files, name, fresh);
            EXPECT_EQ(dosToLinuxPath(remembering, name, remembered), found);
            EXPECT_EQ(remembered, fresh);
            if (!found) continue;
            std::string freshDos, rememberedDos;
            EXPECT_TRUE(linuxToDosPath(files, fresh, freshDos));
            EXPECT_TRUE(linuxToDosPath(remembering, fresh, rememberedDos));
            EXPECT_EQ(rememberedDos, freshDos);
        }
    }
    EXPECT_FALSE(remembering.nameMemo->entries.empty());
}
