// tavo-dis prints the monitor's listing lines for a code file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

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
    // Written out: the monitor's layout, address, bytes to 12, mnemonic to 8,
    // operand to 20, characters to 5 (a five-byte instruction shifts the rest).
    const std::string expected =
        "8000: 86 41         LDAA    #$41                   .A   \n"
        "8002: CE 10 00      LDX     #$1000                 ...  \n"
        "8005: 18 1E 10 01 F0   BRSET   $10,Y $01 $7FFA        .....\n"
        "800A: 4B 07         =bkpt   #$07                   K.   \n"
        "800C: 80 00         SUBA    #$00                   \xC3\x87.   \n";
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

TEST(TavoDis, LabelLinesAndTargetNamesFromTheSymbolFile) {
    TestDirectory directory;
    // 8000 LDAA #$41, 8002 BRA $8000, 8004 LDX #$8001, 8007 JMP $9000 (outside the file).
    std::string file(128, '\0');
    file[1] = static_cast<char>(0x80);
    file[2] = 10;
    std::string data = "\x86\x41\x20\xFC\xCE\x80\x01\x7E\x90\x00";
    data.resize(128, '\0');
    writeFileBytes(directory.path / "PROG.TCD", file + data);
    writeFileBytes(directory.path / "PROG.SYM", "8000 START\r\n8000 BEGIN\r\n8002 BACK\r\n9000 AWAY\r\nbroken\r\n");
    int status = 0;
    std::string path = (directory.path / "PROG.TCD").string();
    EXPECT_EQ(run(path, status),
              "tavo-dis: Symboldatei: 1 Zeile \xC3\xBC" "bersprungen\n"
              "BEGIN:\n"
              "START:\n"
              "8000: 86 41         LDAA    #$41                   .A   \n"
              "BACK:\n"
              "8002: 20 FC         BRA     $8000                   .     BEGIN\n"
              "8004: CE 80 01      LDX     #$8001                 .\xC3\x87.    BEGIN+1\n"
              "8007: 7E 90 00      JMP     $9000                  ~..  \n");
    EXPECT_EQ(status, 0);
    std::string plain = run("--no-names " + path, status);
    EXPECT_EQ(plain.find("BEGIN"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Symboldatei"), std::string::npos) << plain;
    EXPECT_NE(plain.find("8002: 20 FC         BRA     $8000                   .   \n"), std::string::npos) << plain;
}

}  // namespace
