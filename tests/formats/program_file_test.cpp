// Code files read whole, by a DOS name as eXec, L and Speichern read them and
// by a Linux path as the tools do: the format by content and name, the
// reader's lines on the screen.
#include <sys/stat.h>

#include "formats/code_program.h"
#include "tests/formats/formats_fixture.h"

namespace {

using ProgramFileTest = FormatsTest;

// A source text, a listing, a file without a name's kind: none is a .TCD
// image, whatever its bytes; only a .TCD (or bytes of a record format) is.
TEST_F(ProgramFileTest, FileNamedAsNoCodeFileIsNotReadAsAnImage) {
    const std::string source = " ORG $8000\r\nLOOP LDAA #1\r\n BRA LOOP\r\n";
    const std::string image = tcdFile(0x8000, "\x86\x01\x20\xFC");
    struct Case { const char* name; std::string bytes; bool read; };
    const Case cases[] = {
        {"ZAEHLER.TTX", source, false}, {"ZAEHLER.PAS", source, false}, {"PROG.LST", image, false},
        {"PROG", image, false},         {"PROG.BIN", image, false},     {"PROG.TCD", image, true},
        {"PROG.TXT", "S1078000860120FCD5\r\nS9030000FC\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.name, c.bytes);
        CodeProgram program;
        std::string failure;
        EXPECT_EQ(readProgramFile(program, session->arena, session->console, session->files,
                                  std::string("C:\\") + c.name, &failure), c.read);
        if (!c.read) {
            EXPECT_EQ(failure, std::string("File C:\\") + c.name + " keine Codedatei (TCD, S19, Intel-HEX oder ELF)");
            EXPECT_EQ(program.firstSegment, nullptr);
        }
        std::string path = (directory.path / c.name).string();
        EXPECT_EQ(readProgramPath(path, nullptr, 0, program, session->arena, failure), c.read);
        if (!c.read) {
            EXPECT_EQ(failure, path + ": keine Codedatei (TCD, S19, Intel-HEX oder ELF)");
        }
    }
    EXPECT_NE(screen().find("File C:\\ZAEHLER.TTX keine Codedatei (TCD, S19, Intel-HEX oder ELF)"), std::string::npos);
}

TEST_F(ProgramFileTest, WarningOfAFileReadAllTheSameIsALineOfItsOwn) {
    writeFile("DATA.S28", "S1078000860120FCD5\rS1048010AAC1\r");
    CodeProgram program;
    ASSERT_TRUE(readProgramFile(program, session->arena, session->console, session->files, "C:\\DATA.S28"));
    EXPECT_EQ(program.byteCount, 5u);
    EXPECT_EQ(program.warning, "Warnung: File C:\\DATA.S28: Endesatz S9, S8 oder S7 fehlt");
    EXPECT_NE(screen().find("Warnung: File C:\\DATA.S28: Endesatz S9, S8 oder S7 fehlt"), std::string::npos);
    std::string failure;
    std::string path = (directory.path / "DATA.S28").string();
    ASSERT_TRUE(readProgramPath(path, nullptr, 0, program, session->arena, failure)) << failure;
    EXPECT_EQ(program.warning, path + ": Endesatz S9, S8 oder S7 fehlt");
}

// Only a live terminal's Esc leaves a read: keys queued for the dialogues
// after it (a test's keys, typed ahead) stay where they are.
TEST_F(ProgramFileTest, ReadLeavesQueuedKeysAlone) {
    writeFile("PROG.TCD", tcdFile(0x8000, "\x86\x01"));
    pushKeys(session->console, "\x1bN");
    CodeProgram program;
    ASSERT_TRUE(readProgramFile(program, session->arena, session->console, session->files, "C:\\PROG.TCD"));
    CodeImage image;
    ASSERT_TRUE(readCodeFile(image, session->arena, session->console, session->files, "C:\\PROG.TCD"));
    EXPECT_EQ(session->console.pendingKeys.size(), 2u);
}

TEST_F(ProgramFileTest, MissingFileAndFifoAreNotThere) {
    NoHang guard;
    ASSERT_EQ(mkfifo((directory.path / "PIPE.S19").c_str(), 0644), 0);
    CodeProgram program;
    std::string failure;
    for (const char* name : {"PIPE.S19", "NONE.S19"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readProgramFile(program, session->arena, session->console, session->files,
                                     std::string("C:\\") + name, &failure));
        EXPECT_EQ(failure, std::string("File C:\\") + name + " nicht vorhanden");
        std::string path = (directory.path / name).string();
        EXPECT_FALSE(readProgramPath(path, nullptr, 0, program, session->arena, failure));
        EXPECT_EQ(failure, "File " + path + " nicht vorhanden");
    }
}

}  // namespace
