// Every command-line tool behaves like a Linux tool: --help on standard output
// with exit 0, --version, and a bad command line with the usage on standard
// error and exit 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "platform/version.h"
#include "tests/support/test_session.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun run(const std::string& tool, const std::string& arguments, const std::filesystem::path& directory) {
    std::string command = "cd '" + directory.string() + "' && '" + std::string(TAVO_BUILD_DIR) + "/" + tool + "' " +
                          arguments + " >out.txt 2>err.txt </dev/null";
    int code = std::system(command.c_str());
    ToolRun result;
    result.status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    result.out = readFileBytes(directory / "out.txt");
    result.err = readFileBytes(directory / "err.txt");
    return result;
}

TEST(CommandLine, HelpVersionAndBadOptionsOfEveryTool) {
    TestDirectory directory;
    for (const char* tool : {"tavo-asm", "tavo-dis", "tavo-board", "tavo-conv", "tavo-check"}) {
        SCOPED_TRACE(tool);
        std::string usage = std::string("Aufruf: ") + tool;
        for (const char* help : {"--help", "-h"}) {
            ToolRun result = run(tool, help, directory.path);
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(result.out.starts_with(usage)) << result.out;
            EXPECT_EQ(result.err, "");
        }
        ToolRun version = run(tool, "--version", directory.path);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, versionLine(tool) + "\n");
        for (const char* bad : {"--no-such-option", "-q", "--help=x"}) {
            SCOPED_TRACE(bad);
            ToolRun result = run(tool, bad, directory.path);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(usage), std::string::npos) << result.err;
        }
    }
}

TEST(CommandLine, ConvertsBetweenTheFormats) {
    TestDirectory directory;
    writeFileBytes(directory.path / "in.s19", "S1058100AABB14\nS1048000CCAF\nS90381007B\n");
    ToolRun hex = run("tavo-conv", "in.s19 out.hex", directory.path);
    EXPECT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(readFileBytes(directory.path / "out.hex"),
              ":01800000CCB3\r\n:02810000AABB18\r\n:040000030000810078\r\n:00000001FF\r\n");
    // Into one run: the gap as FFh, and warnings for the gap and the lost start.
    ToolRun tcd = run("tavo-conv", "out.hex out.tcd", directory.path);
    EXPECT_EQ(tcd.status, 0);
    EXPECT_NE(tcd.err.find("warning:"), std::string::npos);
    std::string file = readFileBytes(directory.path / "out.tcd");
    ASSERT_EQ(file.size(), 128u + 384u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x00\x80\x02\x01", 4));
    EXPECT_EQ(file.substr(128, 3), "\xCC\xFF\xFF");
    // A binary image at a base, and back.
    writeFileBytes(directory.path / "raw.bin", "\x86\x01");
    ToolRun s19 = run("tavo-conv", "--base E000 raw.bin - ", directory.path);
    EXPECT_EQ(s19.status, 2);  // standard output needs --format
    s19 = run("tavo-conv", "--base E000 --format s19 raw.bin -", directory.path);
    EXPECT_EQ(s19.status, 0) << s19.err;
    EXPECT_NE(s19.out.find("\r\nS105E000860193\r\nS903E0001C\r\n"), std::string::npos) << s19.out;
    EXPECT_EQ(run("tavo-conv", "raw.bin x.s19", directory.path).status, 2);  // a binary needs its base
    writeFileBytes(directory.path / "bad.s19", "S1058100AABB15\nS9030000FC\n");
    ToolRun bad = run("tavo-conv", "bad.s19 x.hex", directory.path);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tavo-conv: bad.s19 Zeile 1: Prüfsumme falsch\n");
    EXPECT_FALSE(std::filesystem::exists(directory.path / "x.hex"));
}

}  // namespace
