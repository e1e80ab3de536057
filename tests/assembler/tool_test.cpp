// tavo-asm from the shell: the same run as the menu's A, its output, its exit
// status, the compiler-style error line and the listing file.
#include <cstdio>
#include <cstdlib>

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
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " not built";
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
    EXPECT_EQ(err, "bad.ttx:3: Indizierung falsch\n");
    EXPECT_FALSE(std::filesystem::exists(directory.path / "BAD.TCD"));

    // Inside an include file: its name and its line.
    writeFile("part.ttx", source({" NOP", " JMP #1"}));
    writeFile("main.ttx", source({" NOP", " INCL PART.TTX"}));
    runTool("main.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "part.ttx:2: Kein Imm-Modus erlaubt\n");

    // A reference never defined: the line of its first use.
    writeFile("undef.ttx", source({" NOP", " JMP NOWHERE", " JMP NOWHERE"}));
    runTool("undef.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "NOWHERE nicht deklariert\n");
    EXPECT_EQ(err, "undef.ttx:2: NOWHERE nicht deklariert\n");

    runTool("missing.ttx");
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("existiert nicht"), std::string::npos);

    runTool("");
    EXPECT_EQ(status, 2);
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
    EXPECT_EQ(err, "bad.ttx:3: Indizierung falsch\n");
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

}  // namespace
