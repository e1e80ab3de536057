// The symbol file beside the code file: labels (EQU ones too) and the source
// line of every instruction, main and include file alike, on both of the
// assembler's paths through a line; none after a failed run.
#include <filesystem>

#include "assembler/assembler.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

struct SymbolOutput : AssemblerTest {
    AssemblerOutcome assemble(std::string_view text) {
        writeFile("PROG.TTX", text);
        session->shell.textFileName = "C:\\PROG.TTX";
        session->shell.textFileChosen = true;
        return runAssembler(*session);
    }
};

TEST_F(SymbolOutput, LabelsConstantsAndTheLinesOfMainAndIncludeFile) {
    std::filesystem::create_directory(directory.path / "LIB");
    // The include file's last line has no line end.
    writeFileBytes(directory.path / "LIB" / "UP.TTX", "UP       INCA\r\n         RTS");
    const std::string body = source({"CR       EQU 13", "         ORG $8000", "START    LDAA #CR", "LOOP     DECA",
                                     "         BNE LOOP", "         INCL LIB\\UP.TTX", "         LDX #TEXT",
                                     "         STAA 0,Y", "TEXT     DB 1,2"});
    // Plain lines take the direct path; with the listing on every line goes
    // through the scanner, one line further down.
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "scanner" : "direct");
        ASSERT_TRUE(assemble((listed ? std::string(" LISTP\r\n") : std::string()) + body).codeWritten);
        auto at = [&](int line) { return std::to_string(line + (listed ? 1 : 0)); };
        EXPECT_EQ(fileText("PROG.SYM"),
                  "000D CR\r\n8000 START\r\n8002 LOOP\r\n8005 UP\r\n800D TEXT\r\n"
                  "8000 PROG.TTX:" + at(3) + "\r\n8002 PROG.TTX:" + at(4) + "\r\n8003 PROG.TTX:" + at(5) + "\r\n"
                  "8005 C:\\LIB\\UP.TTX:1\r\n8006 C:\\LIB\\UP.TTX:2\r\n"
                  "8007 PROG.TTX:" + at(7) + "\r\n800A PROG.TTX:" + at(8) + "\r\n");
    }
}

TEST_F(SymbolOutput, AFailedRunLeavesTheSymbolFileAsItWas) {
    ASSERT_TRUE(assemble(source({" ORG $8000", "A NOP"})).codeWritten);
    EXPECT_EQ(fileText("PROG.SYM"), "8000 A\r\n8000 PROG.TTX:2\r\n");
    for (const char* broken : {" LDAA", " BRA NOWHERE"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(assemble(source({" ORG $8000", "B NOP", broken})).codeWritten);
        EXPECT_EQ(fileText("PROG.SYM"), "8000 A\r\n8000 PROG.TTX:2\r\n");
    }
    // A symbol file that cannot be written is a warning; the code file stands.
    std::filesystem::remove(directory.path / "PROG.SYM");
    std::filesystem::create_directory(directory.path / "PROG.SYM");
    AssemblerOutcome outcome = assemble(source({" ORG $8000", "C NOP"}));
    EXPECT_TRUE(outcome.codeWritten);
    EXPECT_EQ(session->panel.lines[5].rfind("Warnung: Symboldatei nicht geschrieben", 0), 0u) << session->panel.lines[5];
}

}  // namespace
