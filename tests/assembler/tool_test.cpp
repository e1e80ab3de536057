// tavo-asm from the shell: the same run as the menu's A, its output, its exit
// status, the compiler-style error line and the listing file.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "assembler/assembler.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

struct ToolTest : AssemblerTest {
    std::string tool = std::string(TAVO_BUILD_DIR) + "/tavo-asm";
    int status = 0;
    std::string out, err;

    // Runs tavo-asm with arguments in the test directory.
    void runTool(const std::string& arguments) {
        std::string d = directory.path.string();
        std::string command = "cd '" + d + "' && '" + tool + "' " + arguments + " >out.txt 2>err.txt";
        int code = std::system(command.c_str());
        status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
        out = fileText("out.txt");
        err = fileText("err.txt");
    }
    void SetUp() override {
        if (!std::filesystem::exists(tool)) FAIL() << tool << " is not built, which the build always makes";
    }
};

TEST_F(ToolTest, SameCodeFileAsTheMenuCommand) {
    std::string text = source({" ORG $E000", "START LDX #DATA", " BRSET 0,X $01 START", "DATA DB 1,2,3", " STR 'ok'"});
    writeFile("prog.ttx", text);
    runTool("prog.ttx");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "0 Fehler   Codedatei mit 13 Bytes erzeugt\n");
    EXPECT_EQ(err, "");
    std::string fromTool = fileText("PROG.TCD");
    ASSERT_EQ(fromTool.size(), 256u);

    std::filesystem::remove(directory.path / "PROG.TCD");
    session->shell.textFileName = "C:\\PROG.TTX";
    runAssembler(*session);
    EXPECT_EQ(fileText("PROG.TCD"), fromTool);
}

TEST_F(ToolTest, ErrorsAsPanelAndCompilerLine) {
    writeFile("bad.ttx", source({" NOP", " NOP", " LDAA 7,Z"}));
    runTool("bad.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Fehler in Zeile : 3\n\n NOP\n NOP\n LDAA 7,Z\nIndizierung falsch\n");
    EXPECT_EQ(err, "bad.ttx:3:9: error: Indizierung falsch\n");
    EXPECT_FALSE(std::filesystem::exists(directory.path / "BAD.TCD"));

    // Inside an include file: its name and its line.
    writeFile("part.ttx", source({" NOP", " JMP #1"}));
    writeFile("main.ttx", source({" NOP", " INCL PART.TTX"}));
    runTool("main.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "part.ttx:2:6: error: Kein Imm-Modus erlaubt\n");

    // A reference never defined: the line of its first use.
    writeFile("undef.ttx", source({" NOP", " JMP NOWHERE", " JMP NOWHERE"}));
    runTool("undef.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "NOWHERE nicht deklariert\n");
    EXPECT_EQ(err, "undef.ttx:2:6: error: NOWHERE nicht deklariert\n");

    runTool("missing.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("existiert nicht"), std::string::npos);

    runTool("");
    EXPECT_EQ(status, 2);
}

TEST_F(ToolTest, IncludeFoldersAndTheNameOfAMissingFile) {
    std::filesystem::create_directories(directory.path / "lib");
    std::filesystem::create_directories(directory.path / "src");
    writeFile("src/main.ttx", source({" NOP", " INCL IO.TTX ; the library"}));
    // Panel and error line on one stream: each stands on a line of its own.
    std::string both = "2>&1 | cat >both.txt; true";
    runTool("src/main.ttx " + both);
    EXPECT_EQ(fileText("both.txt"), "Fehler in Zeile : 2\n\n\n NOP\n INCL IO.TTX\nIncludefile nicht gefunden\n"
                                    "src/main.ttx:2:13: error: Includefile nicht gefunden: IO.TTX\n");
    writeFile("lib/io.ttx", source({" DB 7"}));
    runTool("-I lib src/main.ttx");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(hexBytes(fileText("src/MAIN.TCD").substr(128, 2)), "01 07");
    // Beside the source comes before the folders.
    writeFile("src/io.ttx", source({" DB 8"}));
    runTool("-I lib src/main.ttx");
    EXPECT_EQ(hexBytes(fileText("src/MAIN.TCD").substr(128, 2)), "01 08");
    runTool("-I nowhere src/main.ttx");
    EXPECT_EQ(status, 2);
}

TEST_F(ToolTest, AFifoAsSourceIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((directory.path / "pipe.ttx").c_str(), 0644), 0);
    std::string command = "cd '" + directory.path.string() + "' && timeout 20 '" + tool + "' pipe.ttx >out.txt";
    int code = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(code) ? WEXITSTATUS(code) : -1, 1);  // timeout's 124: it waited in open()
    out = fileText("out.txt");
    EXPECT_NE(out.find("existiert nicht"), std::string::npos);
}

TEST_F(ToolTest, SourceWithLineFeedsOnly) {
    // As a Linux editor writes it: the same code file as with CR LF.
    writeFile("unix.ttx", " ORG $E000\nSTART LDAA #1\n\n BRA START\n");
    runTool("unix.ttx");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "0 Fehler   Codedatei mit 4 Bytes erzeugt\n");
    EXPECT_EQ(hexBytes(fileText("UNIX.TCD").substr(0, 4)), "00 E0 04 00");
    EXPECT_EQ(hexBytes(fileText("UNIX.TCD").substr(128, 4)), "86 01 20 FC");

    writeFile("bad.ttx", " NOP\n NOP\n LDAA 7,Z\n NOP\n");
    runTool("bad.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Fehler in Zeile : 3\n\n NOP\n NOP\n LDAA 7,Z\nIndizierung falsch\n");
    EXPECT_EQ(err, "bad.ttx:3:9: error: Indizierung falsch\n");
}

TEST_F(ToolTest, ListingFileAndUmlauts) {
    writeFile("list.ttx", source({" ORG $FFFE", " LISTP", " NOP", "A NOP ; für", " NOP"}));
    runTool("--listing list.txt list.ttx");
    EXPECT_EQ(status, 0) << err;
    // The wrap warning comes out in UTF-8, without the bell.
    EXPECT_EQ(out, "0 Fehler   Codedatei mit 3 Bytes erzeugt\n\nWarnung: Überlauf $FFFF..$0000\n");
    std::string listing = fileText("list.txt");
    EXPECT_NE(listing.find("FFFF: 01             A          NOP             ; f"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Sprunglabel:\r\nA         $FFFF   \r\n"), std::string::npos) << listing;
    // A second run starts the listing file afresh.
    runTool("--listing list.txt list.ttx");
    EXPECT_EQ(fileText("list.txt"), listing);
}

TEST_F(ToolTest, ListingFileHoldsEverythingWhenTheProgramEnds) {
    // Far more listing than the printer collects before it writes.
    std::string text = " LISTP\r\n";
    for (int i = 0; i < 3000; ++i) text += "L" + std::to_string(i) + " NOP ; a comment to make the line long\r\n";
    const std::string lastNop = "0BB7: 01             L2999      NOP             ; a comment to make the line long\r\n";
    writeFile("long.ttx", text);
    runTool("--listing list.txt long.ttx");
    EXPECT_EQ(status, 0) << err;
    std::string listing = fileText("list.txt");
    EXPECT_GT(listing.size(), 2 * printerBufferBytes);
    EXPECT_NE(listing.find(lastNop), std::string::npos);
    EXPECT_TRUE(listing.ends_with("L999      $03E7   \r\n\r\nVariable:\r\n")) << listing.substr(listing.size() - 100);

    // A run that ends with an error leaves its listing up to the faulty line.
    writeFile("long.ttx", text + " LDAA 7,Z\r\n NOP\r\n");
    runTool("--listing list.txt long.ttx");
    EXPECT_EQ(status, 1);
    listing = fileText("list.txt");
    EXPECT_TRUE(listing.ends_with(lastNop + "0BB8:" + std::string(27, ' ') + "LDAA  7,Z       \r\n"))
        << listing.substr(listing.size() - 200);
}

TEST_F(ToolTest, DeepDirectoriesBeyondTheNameLength) {
    std::filesystem::path deep = directory.path;
    for (int i = 0; i < 8; ++i) deep /= "a_rather_long_directory_name";
    std::filesystem::create_directories(deep);
    writeFileBytes(deep / "deep.ttx", source({" NOP"}));
    writeFileBytes(deep / "inc.ttx", source({" NOP"}));
    runTool("'" + (deep / "deep.ttx").string() + "'");
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_EQ(readFileBytes(deep / "DEEP.TCD").size(), 256u);
}

TEST_F(ToolTest, ErrorLinesMatchTheCompilerProblemMatcher) {
    // The pattern editors and CI use for GCC's messages.
    const std::regex gcc(R"(^(.*):(\d+):(\d+):\s+(?:fatal\s+)?(warning|error):\s+(.*)$)");
    writeFile("bad.ttx", source({" NOP", " LDAA 7,Z"}));
    runTool("bad.ttx");
    std::smatch match;
    std::string line = err.substr(0, err.find('\n'));
    ASSERT_TRUE(std::regex_match(line, match, gcc)) << err;
    EXPECT_EQ(match[1], "bad.ttx");
    EXPECT_EQ(match[2], "2");
    EXPECT_EQ(match[4], "error");
    EXPECT_EQ(match[5], "Indizierung falsch");
    // A warning names the file in the same form.
    writeFile("wrap.ttx", source({" ORG $FFFF", " NOP", " NOP"}));
    runTool("wrap.ttx");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "wrap.ttx:3:5: warning: Überlauf $FFFF..$0000\n");
}

TEST_F(ToolTest, StandardInputOutputFileAndFormats) {
    writeFile("in.ttx", source({" ORG $8000", "START LDAA #1", " BRA START"}));
    runTool("-o out.s19 - <in.ttx");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(fileText("out.s19"), "S0080000737464696ED5\r\nS1078000860120FCD5\r\nS90380007C\r\n");
    EXPECT_EQ(out, "0 Fehler   Codedatei mit 4 Bytes erzeugt\n");
    EXPECT_FALSE(std::filesystem::exists(directory.path / "IN.TCD"));
    // The symbol file beside the output; the lines of a source from standard
    // input would name a file that is gone, so only the labels are there.
    EXPECT_EQ(fileText("out.sym"), "8000 START\r\n");
    struct Case { const char* arguments; const char* file; std::string content; };
    const Case cases[] = {
        {"-o out.hex in.ttx", "out.hex", ":04800000860120FCD9\r\n:00000001FF\r\n"},
        {"-o code.dat --format ihex in.ttx", "code.dat", ":04800000860120FCD9\r\n:00000001FF\r\n"},
        {"-o out.bin in.ttx", "out.bin", "\x86\x01\x20\xFC"},
        {"-o OUT.TCD in.ttx", "OUT.TCD", std::string("\x00\x80\x04\x00", 4) + std::string(124, '\0') +
                                             std::string("\x86\x01\x20\xFC") + std::string(124, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        runTool(c.arguments);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(hexBytes(fileText(c.file)), hexBytes(c.content));
        std::string symbols = fileText(std::filesystem::path(c.file).replace_extension(".sym").string());
        if (std::string_view(c.file) == "OUT.TCD") symbols = fileText("OUT.SYM");
        EXPECT_EQ(symbols.substr(0, 12), "8000 START\r\n");
        EXPECT_NE(symbols.find(":2\r\n"), std::string::npos) << symbols;
    }
    // The code on standard output: the panel lines go to standard error.
    runTool("-o - in.ttx");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hexBytes(out.substr(0, 4)), "00 80 04 00");
    EXPECT_NE(err.find("0 Fehler"), std::string::npos);
    for (const char* bad : {"-o out.xyz in.ttx", "--format elf -o x in.ttx", "--format s19 in.ttx", "-", "--bogus in.ttx",
                            "in.ttx more.ttx", "-o"}) {
        SCOPED_TRACE(bad);
        runTool(bad);
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("Aufruf: tavo-asm"), std::string::npos);
        EXPECT_EQ(out, "");
    }
}

TEST_F(ToolTest, NoListingWithoutTheListingOption) {
    writeFile("list.ttx", source({" LISTP", " NOP"}));
    runTool("list.ttx");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "LPT1.TXT"));
}

bool haveGnuTools() {
    return std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1 && "
                       "command -v m68hc11-objcopy >/dev/null 2>&1") == 0;
}

// The memory image of an S-record file: address -> byte.
std::map<unsigned, unsigned> sRecordImage(const std::string& text) {
    std::map<unsigned, unsigned> image;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 4 || line[0] != 'S' || line[1] != '1') continue;
        unsigned count = std::stoul(line.substr(2, 2), nullptr, 16);
        unsigned address = std::stoul(line.substr(4, 4), nullptr, 16);
        for (unsigned i = 0; i + 3 < count; ++i) image[address + i] = std::stoul(line.substr(8 + 2 * i, 2), nullptr, 16);
    }
    return image;
}

TEST_F(ToolTest, SRecordsHoldTheImageObjcopyGives) {
    if (!haveGnuTools()) GTEST_SKIP() << "binutils-m68hc1x not installed";
    std::string ours = source({" ORG $E000", "START LDX #DATA", "LOOP LDAA 0,X", " BEQ START", " INX", " BRA LOOP",
                               "DATA FCC 'eine Zeile, laenger als zweiunddreissig Bytes'", " DB 0"});
    writeFile("prog.ttx", ours);
    runTool("-o prog.s19 prog.ttx");
    ASSERT_EQ(status, 0) << err;
    writeFile("gnu.s", "_start: ldx #data\nloop: ldaa 0,x\n beq _start\n inx\n bra loop\n"
                       "data: .ascii \"eine Zeile, laenger als zweiunddreissig Bytes\"\n .byte 0\n");
    std::string command = "cd '" + directory.path.string() +
                          "' && m68hc11-as -o gnu.o gnu.s && m68hc11-ld -Ttext 0xE000 -e _start -o gnu.elf gnu.o"
                          " && m68hc11-objcopy -O srec gnu.elf gnu.s19";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string gnu = fileText("gnu.s19");
    std::map<unsigned, unsigned> theirs = sRecordImage(gnu);
    ASSERT_FALSE(theirs.empty()) << gnu;
    EXPECT_EQ(sRecordImage(fileText("prog.s19")), theirs);
    // The end record names the same start.
    std::string mine = fileText("prog.s19");
    EXPECT_NE(mine.find("S903E000"), std::string::npos) << mine;
    EXPECT_NE(gnu.find("S903E000"), std::string::npos) << gnu;
}

}  // namespace
