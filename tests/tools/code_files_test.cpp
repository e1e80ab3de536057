// The tools on code files as other tools write them, and on files that are
// none: tavo-conv, tavo-dis and tavo-board --run read alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/cp437.h"
#include "tests/support/run_program.h"
#include "tests/support/test_session.h"

namespace {

ProgramRun tool(const TestDirectory& directory, const std::string& arguments) {
    return runProgram("cd '" + directory.path.string() + "' && timeout 60 '" + std::string(TAVO_BUILD_DIR) + "'/" +
                      arguments);
}

bool have(const char* command) { return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

// The S-records of a file as one line each, the S0 header left out (each
// tool names its source there).
std::string recordsWithoutHeader(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && !line.starts_with("S0")) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// A .TCD counts its bytes in 16 bits: a program at both ends of memory
// became a file that counted none, with exit status 0.
TEST(CodeFiles, ConversionToTcdNeverCountsAFullRunAsNone) {
    TestDirectory directory;
    writeFileBytes(directory.path / "ends.s19", "S1040000AA51\nS104FFFFBB42\nS903FFFFFE\n");
    ProgramRun ends = tool(directory, "tavo-conv ends.s19 ends.tcd");
    EXPECT_EQ(ends.exitCode, 0) << ends.err;
    EXPECT_NE(ends.err.find("ends.tcd beginnt bei $FFFF und läuft über $FFFF hinaus bei $0000 weiter"),
              std::string::npos) << ends.err;
    std::string tcd = readFileBytes(directory.path / "ends.tcd");
    ASSERT_EQ(tcd.size(), 256u);
    EXPECT_EQ(tcd.substr(0, 4), std::string("\xFF\xFF\x02\x00", 4));
    EXPECT_EQ(tcd.substr(128, 2), "\xBB\xAA");
    ProgramRun back = tool(directory, "tavo-conv ends.tcd -  --format s19");
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(recordsWithoutHeader(back.out), "S104FFFFBB42\nS1040000AA51\nS903FFFFFE\n");

    writeFileBytes(directory.path / "all.bin", std::string(0x10000, '\x01'));
    ProgramRun all = tool(directory, "tavo-conv --base 0 all.bin all.tcd");
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(all.err, "tavo-conv: all.tcd: Programm füllt alle 65536 Bytes, TCD fasst höchstens 65535 "
                       "($0000-$FFFE oder $0001-$FFFF)\n");
    EXPECT_FALSE(std::filesystem::exists(directory.path / "all.tcd"));
}

// An end record alone, an ELF cut after its header: no byte to load. Read as
// an empty program, such a file started the board wherever the start said.
TEST(CodeFiles, FileWithoutABytePutIsRefusedByEveryTool) {
    TestDirectory directory;
    writeFileBytes(directory.path / "start.s19", "S9031234B6\n");
    for (const char* run : {"tavo-conv start.s19 start.hex", "tavo-dis start.s19", "tavo-board --run start.s19"}) {
        SCOPED_TRACE(run);
        ProgramRun result = tool(directory, run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("start.s19: kein Programm in der Datei"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(directory.path / "start.hex"));
}

// A source text is no image: tavo-dis listed its letters as code and
// tavo-board --run ran them.
TEST(CodeFiles, SourceTextIsNoCodeFileForAnyTool) {
    TestDirectory directory;
    writeFileBytes(directory.path / "ZAEHLER.TTX", std::string(130, 'A') + "\r\n LDAA #1\r\n");
    for (const char* run : {"tavo-dis ZAEHLER.TTX", "tavo-board --run ZAEHLER.TTX", "tavo-conv ZAEHLER.TTX z.s19"}) {
        SCOPED_TRACE(run);
        ProgramRun result = tool(directory, run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("ZAEHLER.TTX: keine Codedatei (TCD, S19, Intel-HEX oder ELF)"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// srec_cat's data-only files (no end record), its other line ends and its
// records of 24 and 32 bits: read to the same bytes, a missing end record
// said once.
TEST(CodeFiles, SrecCatFilesOfEveryKindReadToTheSameBytes) {
    if (!have("srec_cat")) GTEST_SKIP() << "srec_cat (srecord) not installed";
    TestDirectory directory;
    writeFileBytes(directory.path / "in.s19", "S1078000860120FCD5\nS1048010AAC1\nS90380007C\n");
    ProgramRun plain = tool(directory, "tavo-conv in.s19 - --format s19");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string expected = recordsWithoutHeader(plain.out);
    struct Case { const char* file; const char* options; bool endMissing; };
    const Case cases[] = {
        {"data.s19", "-o data.s19 -data-only", true},
        {"noexec.s19", "-o noexec.s19 -disable=exec-start-address", true},
        {"cr.s19", "-o cr.s19 -line-termination=cr", false},
        {"crlf.s19", "-o crlf.s19 -line-termination=crlf", false},
        {"prog.S28", "-o prog.S28 -address-length=3", false},
        {"prog.S37", "-o prog.S37 -address-length=4", false},
        {"prog.s2", "-o prog.s2 -address-length=3 -data-only", true},
        {"data.hex", "-o data.hex -intel -data-only", true},
        {"cr.hex", "-o cr.hex -intel -line-termination=cr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string make = "cd '" + directory.path.string() + "' && srec_cat in.s19 " + c.options;
        ASSERT_EQ(std::system(make.c_str()), 0);
        ProgramRun read = tool(directory, std::string("tavo-conv ") + c.file + " - --format s19");
        EXPECT_EQ(read.exitCode, 0) << read.err;
        std::string records = recordsWithoutHeader(read.out);
        // Without its end record the file names no start: the lowest address.
        EXPECT_EQ(records, expected);
        EXPECT_EQ(read.err.find("warning: " + std::string(c.file) + ": Endesatz") != std::string::npos, c.endMissing)
            << read.err;
        ProgramRun listed = tool(directory, std::string("tavo-dis ") + c.file + " 8000 1");
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_TRUE(listed.out.starts_with("8000: 86 01")) << listed.out;
    }
    // Cut in the middle of its last record: refused.
    std::string cut = readFileBytes(directory.path / "data.s19");
    writeFileBytes(directory.path / "cut.s19", cut.substr(0, cut.size() - 5));
    ProgramRun refused = tool(directory, "tavo-conv cut.s19 cut.hex");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Datei endet mitten im Satz"), std::string::npos) << refused.err;
}

// tavo-conv is a converter of files: it carries neither the emulator nor
// the monitor's dialogue.
TEST(CodeFiles, ConverterLinksNoBoardAndNoMonitor) {
    if (!have("nm")) GTEST_SKIP() << "nm (binutils) not installed";
    ProgramRun symbols = runProgram("nm -C --defined-only '" + std::string(TAVO_BUILD_DIR) + "/tavo-conv'");
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    for (const char* foreign : {"hc11::", "downloadProgram", "runMonitorLoop", "formatDisassembly"})
        EXPECT_EQ(symbols.out.find(foreign), std::string::npos) << foreign;
}

}  // namespace
