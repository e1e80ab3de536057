// Arbitrary bytes and random mixtures of valid and broken lines: the assembler
// must always come to an end, and a code file exists exactly when the run
// reports success.
#include <chrono>
#include <random>

#include "tests/assembler/assembler_fixture.h"

namespace {

const char* const statements[] = {
    " NOP", " LDAA #$12", " LDAA $40", " LDAA $1234", " LDAA 5,X", " LDAA 5,Y", " LDX #L3", " LDY ,X",
    " STY 2,Y", " CPD #1", " CPD ,Y", " JMP L2", " JSR L1", " CLR 3,X", " BRA L1", " BNE L4", " BSR L0",
    " BSET $10,$01", " BCLR 0,Y,$01", " BRSET 5,X #$80 L2", " BRCLR 0,Y $01 *", " BKPT #3", " EOP",
    " TRON", " TROFF", " DB 1,,3", " DB L1", " DW L2,5", " FCC 'abc'", " STR 'hello'", " DS 3",
    " VARD $100", "V1 RMB 2", "V2 VS 1", "C1 EQU $20", " ORG $E000", " IF 0", " IF 1", " ELSE",
    " ENDIF", " INCL PART.TTX", " END", " LISTP", " NOLIST", " PAGE", " ENDASS", "L0 NOP", "L1 ABA",
    "L2", "L3 LDD #L4", "L4 RTS", " LDAA L5+1", " LDAA 7,Z", " STAA #1", " DB 'x", " FCC 'open",
    "L1 NOP", " ORG L9", " DS 60000", " LDAA #'", "; comment", "* star comment", "", " ldab <c1",
};

struct FuzzTest : AssemblerTest {
    std::mt19937 random{0x7A5C0DE};

    std::string randomBytes(std::size_t maximum) {
        std::string bytes(random() % (maximum + 1), '\0');
        for (char& c : bytes) {
            // Mostly printable, with the characters the reader treats specially.
            static const char special[] = {'\r', '\n', '\x1a', '\0', '\t', ' ', ',', '#', '\'', '*', ';', '$', '%'};
            c = random() % 4 == 0 ? special[random() % sizeof special] : static_cast<char>(32 + random() % 95);
            if (random() % 50 == 0) c = static_cast<char>(random() % 256);
        }
        return bytes;
    }

    std::string randomSource() {
        std::string text;
        int lines = static_cast<int>(random() % 40);
        for (int i = 0; i < lines; ++i) {
            switch (random() % 6) {
            case 0: text += randomBytes(30); break;
            case 1: {
                std::string line = statements[random() % std::size(statements)];
                if (!line.empty()) line[random() % line.size()] = static_cast<char>(32 + random() % 95);
                text += line;
                break;
            }
            default: text += statements[random() % std::size(statements)]; break;
            }
            text += random() % 10 == 0 ? "\n" : "\r\n";
        }
        return text;
    }
};

TEST_F(FuzzTest, RunsAlwaysEndAndWriteCodeOnlyOnSuccess) {
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int runs = 0, written = 0, failed = 0;
    for (; runs < 1500 && std::chrono::steady_clock::now() < stop; ++runs) {
        std::string text = random() % 8 == 0 ? randomBytes(400) : randomSource();
        writeFile("PROG.TTX", text);
        writeFile("PART.TTX", random() % 2 ? randomSource() : std::string(" NOP\r\n DB 1\r\n"));
        std::filesystem::remove(directory.path / "PROG.TCD");
        if (random() % 5 == 0) pushKeys(session->console, random() % 2 ? "\x1b" : "q");
        session->shell.textFileName = "C:\\PROG.TTX";
        AssemblerOutcome outcome = assembleTextFile(*session);
        session->console.pendingKeys.clear();
        bool exists = std::filesystem::exists(directory.path / "PROG.TCD");
        ASSERT_EQ(exists, outcome.codeWritten) << "run " << runs << ": " << hexBytes(text);
        ASSERT_EQ(session->shell.codeFileChosen, outcome.codeWritten);
        ++(outcome.codeWritten ? written : failed);
        if (outcome.codeWritten) {
            std::string file = fileText("PROG.TCD");
            uint32_t count = static_cast<uint8_t>(file[2]) | static_cast<uint8_t>(file[3]) << 8;
            ASSERT_EQ(count, outcome.byteCount);
            ASSERT_EQ(file.size(), 128 + (count + 127) / 128 * 128);
            ASSERT_EQ(session->panel.lines[1],
                      "0 Fehler   Codedatei mit " + std::to_string(count) + " Bytes erzeugt");
        } else if (outcome.lineError) {
            ASSERT_EQ(session->panel.lines[0].rfind("Fehler in Zeile ", 0), 0u);
            ASSERT_FALSE(session->panel.lines[5].empty());
        }
        for (const std::string& line : session->panel.lines) ASSERT_LE(line.size(), 76u);
        releaseArena(session->arena);
    }
    EXPECT_GT(runs, 50);
    // Both ends are reached often enough to mean something.
    EXPECT_GT(written, runs / 20);
    EXPECT_GT(failed, runs / 20);
}

TEST_F(FuzzTest, ArbitraryBytesInMemory) {
    for (int i = 0; i < 3000; ++i) {
        std::string text = randomBytes(200);
        MemoryResult result = assembleMemory(text);
        if (!result.noError) {
            ASSERT_FALSE(result.errorMessage.empty());
        }
        releaseArena(session->arena);
    }
}

}  // namespace
