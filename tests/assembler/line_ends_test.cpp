// Line ends: CR LF, a carriage return alone and a line feed alone each end a
// line, and LF CR is two. A source gives the same code, listing, line numbers,
// activity marker and error panel whichever of them it uses, in the main file,
// in an include file and where a line end falls between two pieces the reader
// reads.
#include "assembler/assembler.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

struct LineEndForm {
    std::string_view name;
    std::vector<std::string_view> separators;  // after each line, in turn
};

// Line 2 of every program below is empty: the mixed form makes it with a line
// feed followed by a carriage return.
const LineEndForm forms[] = {
    {"CR LF", {"\r\n"}},
    {"LF", {"\n"}},
    {"CR", {"\r"}},
    {"mixed", {"\n", "\r", "\r\n", "\n", "\r", "\r\n", "\n"}},
};

std::string joined(const std::vector<std::string_view>& lines, const LineEndForm& form) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        text += form.separators[i % form.separators.size()];
    }
    return text;
}

struct LineEndTest : AssemblerTest {
    AssemblerOutcome assemble(std::string_view text) {
        writeFile("PROG.TTX", text);
        std::filesystem::remove(directory.path / "PROG.TCD");
        closePrinter(session->printer);
        std::filesystem::remove(directory.path / "LPT1.TXT");
        session->shell.textFileName = "C:\\PROG.TTX";
        session->shell.textFileChosen = true;
        return runAssembler(*session);
    }
    const std::array<std::string, 6>& panel() { return session->panel.lines; }
};

TEST_F(LineEndTest, EveryFormGivesTheSameRun) {
    const std::vector<std::string_view> program = {
        "* line ends", "", " LISTP", " ORG $E000", "START LDAA #1 ; load", " DB 1,2",
        "; a comment line", " FCC 'ab'", " BNE START", "LATER LDX #START", " BRA LATER",
    };
    struct ErrorCase {
        std::vector<std::string_view> lines;
        std::array<std::string, 6> panel;
    };
    const ErrorCase errors[] = {
        // found inside the line
        {{" NOP", "", " LDAA 7,Z ; far", " NOP"},
         {"Fehler in Zeile : 3", "", " NOP", "", " LDAA 7,Z", "Indizierung falsch"}},
        // found at the line's end, after its line end was read
        {{" NOP", "", " LDAA", " NOP", " NOP"},
         {"Fehler in Zeile : 3", " NOP", "", " LDAA", "", "Operand fehlt"}},
    };
    std::string firstListing;
    for (const LineEndForm& form : forms) {
        SCOPED_TRACE(std::string(form.name));
        std::string text = joined(program, form);
        uint8_t markerBefore = session->spinner.position;
        AssemblerOutcome outcome = assemble(text);
        ASSERT_TRUE(outcome.codeWritten) << outcome.message;
        EXPECT_EQ(panel()[1], "0 Fehler   Codedatei mit 13 Bytes erzeugt");
        EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 14)), "86 01 01 02 61 62 26 F8 CE E0 00 20 FB 00");
        EXPECT_EQ((session->spinner.position - markerBefore + 128) % 128, 2);  // main lines 5 and 10
        std::string listing = fileText("LPT1.TXT");
        if (firstListing.empty()) firstListing = listing;
        EXPECT_EQ(listing, firstListing);
        std::string dataLine = "E002: 01 02" + std::string(21, ' ') + "DB    1,2" + std::string(7, ' ') + "\r\n";
        EXPECT_NE(listing.find(dataLine), std::string::npos) << listing;

        // The same text from memory: the same code, and the caller's text untouched.
        const std::string copy = text;
        MemoryResult fromMemory = assembleMemory(text);
        EXPECT_EQ(text, copy);
        EXPECT_EQ(hexBytes(fromMemory.bytes), "86 01 01 02 61 62 26 F8 CE E0 00 20 FB");
        releaseArena(session->arena);

        for (const ErrorCase& error : errors) {
            SCOPED_TRACE(std::string(error.lines[2]));
            outcome = assemble(joined(error.lines, form));
            EXPECT_TRUE(outcome.lineError);
            EXPECT_EQ(panel(), error.panel);
            EXPECT_EQ(outcome.place.line, 3);
            EXPECT_EQ(session->shell.editorStartLine, 3);
        }
    }
}

TEST_F(LineEndTest, IncludeFilesInEveryForm) {
    for (const LineEndForm& form : forms) {
        SCOPED_TRACE(std::string(form.name));
        writeFile("PART.TTX", joined({"INNER LDAA #2", "", " DW AFTER"}, form));
        AssemblerOutcome outcome = assemble(joined({" NOP", "", " INCL PART.TTX ; comment", "AFTER BRA INNER"}, form));
        ASSERT_TRUE(outcome.codeWritten) << outcome.message;
        EXPECT_EQ(hexBytes(fileText("PROG.TCD").substr(128, 8)), "01 86 02 00 05 20 FA 00");

        writeFile("PART.TTX", joined({"P1 NOP", "", " LDAA #", " NOP"}, form));
        outcome = assemble(joined({" NOP", "", " NOP", " INCL PART.TTX", " NOP"}, form));
        EXPECT_EQ(panel(), (std::array<std::string, 6>{"Fehler in Zeile (Include): 3", "P1 NOP", "", " LDAA #", "",
                                                       "Operand fehlt"}));
        EXPECT_EQ(outcome.place.line, 3);
        EXPECT_EQ(session->shell.editorStartLine, 4);
    }
}

TEST_F(LineEndTest, LineEndsBetweenTwoPiecesOfTheFile) {
    // The first piece the reader takes holds 32 KB; the line end under test
    // starts at its last byte.
    struct Case {
        std::string_view separator;
        int errorLine;
    };
    const Case cases[] = {
        {"\r\n", 3},    // one pair across the two pieces
        {"\n\n", 4},    // two line feeds alone
        {"\n\r", 4},    // LF then CR: two
        {"\r\r\n", 4},  // CR alone, then a pair in the next piece
        {"\n\r\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexBytes(c.separator));
        std::string text = "*" + std::string(sourceBufferBytes - 2, '-');
        text += c.separator;
        text += " NOP\n LDAA 7,Z\r\n NOP\n";
        assemble(text);
        EXPECT_EQ(panel()[0], "Fehler in Zeile : " + std::to_string(c.errorLine));
        EXPECT_EQ(panel()[4], " LDAA 7,Z");
        EXPECT_EQ(panel()[3], " NOP");
    }
}

}  // namespace
