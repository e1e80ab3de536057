// tavo-dis prints the monitor's listing lines for a code file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

#include "monitor/disassembler.h"
#include "platform/console.h"
#include "tests/support/test_session.h"

namespace {

std::string run(const std::string& arguments, int& status) {
    std::string command = std::string(TAVO_BUILD_DIR) + "/tavo-dis " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
    status = pipe ? pclose(pipe) : -1;
    return output;
}

TEST(TavoDis, ListsTheFileWithTheMonitorsLines) {
    TestDirectory directory;
    const std::vector<uint8_t> code = {0x86, 0x41, 0xCE, 0x10, 0x00, 0x18, 0x1E, 0x10, 0x01, 0xF0, 0x4B, 0x07, 0x80};
    writeFileBytes(directory.path / "PROG.TCD", tcdFile(0x8000, std::string(code.begin(), code.end())));
    std::string expected;
    for (std::size_t offset : {0u, 2u, 5u, 10u, 12u}) {
        int length = 0;
        std::vector<uint8_t> rest(code.begin() + static_cast<long>(offset), code.end());
        expected += cp437ToUtf8(formatDisassembly(static_cast<uint16_t>(0x8000 + offset), rest, length)) + "\n";
    }
    int status = 0;
    std::string path = (directory.path / "PROG.TCD").string();
    EXPECT_EQ(run(path, status), expected);
    EXPECT_EQ(status, 0);
    std::string output = run(path + " 8005 2", status);
    EXPECT_EQ(output.substr(0, 5), "8005:");
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2);
    EXPECT_NE(run(path + "X", status).find("nicht vorhanden"), std::string::npos);
    EXPECT_NE(status, 0);
    // A FIFO is no code file: refused at once, never waited for in open().
    std::string fifo = (directory.path / "PIPE.TCD").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_NE(run("--version >/dev/null; timeout 20 " + std::string(TAVO_BUILD_DIR) + "/tavo-dis " + fifo, status)
                  .find("nicht vorhanden"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 124);
    // Help and malformed numbers give the usage line, never a listing from 0.
    EXPECT_EQ(run("--help", status).rfind("Aufruf: tavo-dis", 0), 0u);
    EXPECT_EQ(status, 0);
    for (const char* arguments : {" 80G0", " 8000 2x", " $", " 8000 '$2'"}) {
        SCOPED_TRACE(arguments);
        std::string output = run(path + arguments, status);
        EXPECT_NE(output.find("Aufruf: tavo-dis"), std::string::npos) << output;
        EXPECT_EQ(output.find("8000:"), std::string::npos) << output;
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
