#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/settings.h"
#include "tests/support/test_session.h"

namespace {

struct SettingsTest : ::testing::Test {
    TestDirectory dir;
    Session session;
    void SetUp() override { initTestSession(session, dir.path); }
    Settings& load(std::string_view fileText) {
        writeFileBytes(dir.path / "riredaro.ttx", fileText);
        loadSettings(session.settings, session.files, session.clock);
        return session.settings;
    }
};

struct SettingsCase {
    const char* name;
    std::string text;
    int comPort;
    int32_t crystalHz;
    int delayMs;
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutFile) {
    loadSettings(session.settings, session.files, session.clock);
    const Settings& s = session.settings;
    EXPECT_EQ(s.comPort, 1);
    EXPECT_EQ(s.crystalHz, 8000000);
    EXPECT_EQ(s.delayMs, 18);  // 500 ms against an exact clock: 50 hundredths
    EXPECT_EQ(s.bootBlockPath, "C:\\URLADER.TCD");
    EXPECT_EQ(s.eepromProgrammerPath, "C:\\BRENNER.TCD");
    EXPECT_EQ(s.configProgrammerPath, "C:\\REGBRENN.TCD");
    EXPECT_EQ(s.editorCommand, "");
    EXPECT_TRUE(s.boardPaced);
}

TEST_F(SettingsTest, AFifoAsSettingsFileGivesTheDefaultsWithoutWaiting) {
    NoHang guard;
    ASSERT_EQ(mkfifo((dir.path / "RIREDARO.TTX").c_str(), 0644), 0);
    loadSettings(session.settings, session.files, session.clock);
    EXPECT_EQ(session.settings.comPort, 1);
}

TEST_F(SettingsTest, NumericLinesFollowTheFileRules) {
    const SettingsCase cases[] = {
        {"halved crystal doubles the wait", "SPEED=4000000\r\n", 1, 4000000, 36},
        {"hex crystal", "SPEED=$7A1200\n", 1, 8000000, 18},
        {"delay as given", "DELAY=20\n", 1, 8000000, 20},
        {"delay scaled", "DELAY=20\nSPEED=16000000\n", 1, 16000000, 10},
        {"key in lower case", "com=2\n", 2, 8000000, 18},
        {"blank after the value", "COM=2 \n", 1, 8000000, 18},
        {"blank before =", "COM =2\n", 2, 8000000, 18},
        {"blank before the key", " COM=2\n", 1, 8000000, 18},
        {"blanks before the value", "COM=  2\n", 2, 8000000, 18},
        {"empty line swallows the next", "COM=2\n\nSPEED=4000000\n", 2, 8000000, 18},
        {"line without = swallows the next", "JUNK\nCOM=2\nCOM=3\n", 3, 8000000, 18},
        {"no line end at the end", "COM=2\nCOM=3", 3, 8000000, 18},
        {"comment makes it text", "COM=2 ; port\n", 1, 8000000, 18},
        {"text value for a number", "COM=two\n", 1, 8000000, 18},
        {"last valid line wins", "COM=2\nCOM=4\nCOM=x\n", 4, 8000000, 18},
        {"Ctrl-Z ends the text", "COM=2\n\x1A" "COM=3\n", 2, 8000000, 18},
        {"low 8 bits of COM", "COM=$101\n", 1, 8000000, 18},
        {"sign and hex digits", "COM=+$0a\n", 10, 8000000, 18},
        {"beyond 32 bits", "SPEED=2147483648\n", 1, 8000000, 18},
        {"equals at the very end", "COM=", 1, 8000000, 18},
        {"crystal 0 leaves the wait", "SPEED=0\nDELAY=20\n", 1, 0, 20},
        {"large product in 64 bits", "DELAY=1000\nSPEED=1000000\n", 1, 1000000, 8000},
        {"low 16 bits of the product", "DELAY=60000\nSPEED=1000000\n", 1, 1000000, 480000 & 0xFFFF},
        {"COM=0 is the virtual board", "COM=0\n", 0, 8000000, 18},
    };
    for (const SettingsCase& c : cases) {
        const Settings& s = load(c.text);
        EXPECT_EQ(s.comPort, c.comPort) << c.name;
        EXPECT_EQ(s.crystalHz, c.crystalHz) << c.name;
        EXPECT_EQ(s.delayMs, c.delayMs) << c.name;
    }
}

TEST_F(SettingsTest, TextLinesAndOurAdditions) {
    std::string longName(300, 'x');
    const Settings& s = load("EDITOR=C:\\TOOLS\\ED.EXE\nBOOT= A:\\URLADER.TCD\nPORT=/dev/ttyUSB0\n"
                             "PRINTER=|lpr -P lab\nBOARDFILE=/tmp/board.bin\nPACING=0\nVCDFILE=/tmp/run.vcd\nDRIVED=" +
                             dir.path.string() + "\nEDITOR=123\nBOOT=" + longName + "\n");
    EXPECT_EQ(s.editorCommand, "C:\\TOOLS\\ED.EXE");  // EDITOR=123 is a number, so ignored
    EXPECT_EQ(s.bootBlockPath, std::string(79, 'x'));
    EXPECT_EQ(s.port, "/dev/ttyUSB0");
    EXPECT_EQ(s.printer, "|lpr -P lab");
    EXPECT_EQ(s.boardFile, "/tmp/board.bin");
    EXPECT_FALSE(s.boardPaced);
    EXPECT_EQ(s.vcdFile, "/tmp/run.vcd");
    EXPECT_EQ(s.driveDirectory[3], dir.path.string());
    EXPECT_TRUE(driveMapped(session.files, 3));

    // Loading again starts from the defaults: a removed key returns to its default.
    const Settings& again = load("COM=2\n");
    EXPECT_EQ(again.editorCommand, "");
    EXPECT_EQ(again.bootBlockPath, "C:\\URLADER.TCD");
    EXPECT_TRUE(again.boardPaced);
    EXPECT_FALSE(driveMapped(session.files, 3));
}

TEST_F(SettingsTest, CalibrationCountsHundredthsAcrossTheMinute) {
    Clock clock;
    clock.simulated = true;
    EXPECT_EQ(calibrateDelay(clock), 18);
    clock.simulatedMicroseconds = 59'800'000;  // 0:59.80, ends at 1:00.30
    EXPECT_EQ(calibrateDelay(clock), 18);
}

namespace {

// Runs check where the program directory is not writable for the user: for an
// ordinary user the directory is made read-only; root may write anywhere, so
// root runs the check in a child that becomes an ordinary user, who owns
// userDirectory (the user's home) but not the program directory.
bool withReadOnlyProgramDirectory(const std::filesystem::path& programDirectory,
                                  const std::filesystem::path& testDirectory,
                                  const std::filesystem::path& userDirectory, const std::function<bool()>& check) {
    namespace fs = std::filesystem;
    if (geteuid() != 0) {
        fs::permissions(programDirectory, fs::perms::owner_read | fs::perms::owner_exec);
        bool passed = check();
        fs::permissions(programDirectory, fs::perms::owner_all);
        return passed;
    }
    constexpr uid_t nobody = 65534;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        fs::permissions(testDirectory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        bool owned = ::chown(userDirectory.c_str(), nobody, nobody) == 0;
        if (!owned || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(SettingsTest, AWritableProgramDirectoryHoldsTheSettingsFile) {
    std::filesystem::path config = dir.path / "home" / ".config" / "tavo";
    EXPECT_EQ(chooseSettingsDirectory(dir.path.string(), config.string()), dir.path.string());
    EXPECT_FALSE(std::filesystem::exists(config)) << "nothing is made for a program directory in use";
}

TEST_F(SettingsTest, AReadOnlyProgramDirectoryKeepsTheSettingsInTheUsersConfigDirectory) {
    namespace fs = std::filesystem;
    fs::path program = dir.path / "lib" / "tavo";
    fs::path home = dir.path / "home";
    fs::path config = home / ".config" / "tavo";
    fs::create_directories(program);
    fs::create_directories(home);
    writeFileBytes(program / "RIREDARO.TTX", "COM=0\n");
    bool passed = withReadOnlyProgramDirectory(program, dir.path, home, [&] {
        // The first start copies the starter; the user's file is theirs from then on.
        bool ok = chooseSettingsDirectory(program.string(), config.string()) == config.string() &&
                  readFileBytes(config / "RIREDARO.TTX") == "COM=0\n";
        writeFileBytes(config / "RIREDARO.TTX", "COM=3\nSPEED=4000000\n");
        ok = ok && chooseSettingsDirectory(program.string(), config.string()) == config.string() &&
             readFileBytes(config / "RIREDARO.TTX") == "COM=3\nSPEED=4000000\n";
        // loadSettings reads that file, under its DOS name through drive C:.
        session.files.programLinuxDirectory = program.string();
        setSettingsDirectory(session.files, config.string());
        loadSettings(session.settings, session.files, session.clock);
        ok = ok && session.files.settingsDirectory == "C:\\HOME\\.CONFIG\\TAVO\\" && session.settings.comPort == 3 &&
             session.settings.delayMs == 36 && session.settings.bootBlockPath == "C:\\LIB\\TAVO\\URLADER.TCD";
        // Without a place of the user's own, the program directory's file is read.
        ok = ok && chooseSettingsDirectory(program.string(), (program / "cfg").string()) == program.string() &&
             chooseSettingsDirectory(program.string(), "") == program.string();
        return ok;
    });
    EXPECT_TRUE(passed);
}

TEST_F(SettingsTest, WithoutAStarterTheUsersConfigDirectoryStartsEmpty) {
    namespace fs = std::filesystem;
    fs::path program = dir.path / "lib" / "tavo";
    fs::path home = dir.path / "home";
    fs::create_directories(program);
    fs::create_directories(home);
    bool passed = withReadOnlyProgramDirectory(program, dir.path, home, [&] {
        fs::path config = home / ".config" / "tavo";
        return chooseSettingsDirectory(program.string(), config.string()) == config.string() &&
               fs::is_directory(config) && fs::is_empty(config);
    });
    EXPECT_TRUE(passed);
}
