// Random sources: arbitrary bytes and mixtures of valid and broken lines
// always come to an end, with a code file exactly when the run reports
// success; and on any mixture of lines the direct path for plain lines gives
// what the scanner gives.
#include <chrono>
#include <random>
#include <vector>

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

struct RandomSourceTest : AssemblerTest {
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

TEST_F(RandomSourceTest, RunsAlwaysEndAndWriteCodeOnlyOnSuccess) {
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int runs = 0, written = 0, failed = 0;
    for (; runs < 1500 && std::chrono::steady_clock::now() < stop; ++runs) {
        std::string text = random() % 8 == 0 ? randomBytes(400) : randomSource();
        writeFile("PROG.TTX", text);
        writeFile("PART.TTX", random() % 2 ? randomSource() : std::string(" NOP\r\n DB 1\r\n"));
        std::filesystem::remove(directory.path / "PROG.TCD");
        if (random() % 5 == 0) pushKeys(session->console, random() % 2 ? "\x1b" : "q");
        session->shell.textFileName = "C:\\PROG.TTX";
        AssemblerOutcome outcome = runAssembler(*session);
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

// Plain instruction lines in every spelling the scanner accepts, and now and
// then a near miss it must report or take itself: operators, tabs, wide
// values, branches out of reach, labels defined twice, directives, lower case.
// Data lines too: DB and DW lists (long ones, forward labels, empty items) and
// FCC strings (with commas, blanks, semicolons, an open quote), EQU lines.
std::string randomPlainLine(std::mt19937& random, int number) {
    // By operand form: none, any, no immediate, extended or indexed only,
    // branch, bit set, bit branch.
    static const std::vector<std::vector<const char*>> groups = {
        {"NOP", "ABY", "INY", "RTS", "xgdy", "TSTA"},
        {"LDAA", "ldab", "LDD", "LDX", "ldy", "CPD", "CPX", "ADDD", "SUBD", "LDS", "CPY", "LdaB", "ORAA"},
        {"STAA", "STY", "STX", "STS", "JSR"},
        {"JMP", "CLR", "inc", "TST"},
        {"BNE", "bra", "BSR", "BCC"},
        {"BSET", "bclr"},
        {"BRSET", "brclr"},
        {"DB", "fcb", "DW", "FDB", "FCW", "FCC", "asc", "EQU", "equ"},
    };
    static const char* const rare[] = {"DB", "EQU", "ORG", "BKPT", "FOO", "ELSE", "FCC"};
    auto rareCase = [&] { return random() % 30 == 0; };
    auto label = [&](int n) {
        n = std::max(n, 0);
        static const char* const spellings[] = {"L%d", "l%d", "LNG_%d", "@%d", "LABELNM%03d"};
        char text[32];
        std::snprintf(text, sizeof text, spellings[n % 5 == 4 && !rareCase() ? 0 : n % 5], n);
        return std::string(text);
    };
    auto smallValue = [&]() -> std::string {
        if (rareCase()) {
            static const char* const odd[] = {"$FFFF0", "70000", "$", "$1ff", "300", "'a'", "%101", "*", "<L1"};
            return odd[random() % std::size(odd)];
        }
        switch (random() % 3) {
        case 0: return "$" + std::to_string(random() % 100);
        case 1: return "$1f";
        default: return std::to_string(random() % 256);
        }
    };
    auto value = [&]() -> std::string {
        return random() % 2 ? smallValue() : label(std::max(0, number + static_cast<int>(random() % 9) - 4));
    };
    auto spaces = [&] { return std::string(1 + random() % 3, ' '); };
    std::string line;
    if (random() % 3 == 0) line += rareCase() ? label(number - 1) : label(number);
    line += spaces();
    std::size_t group = random() % groups.size();
    line += rareCase() ? rare[random() % std::size(rare)] : groups[group][random() % groups[group].size()];
    if (rareCase()) group = random() % groups.size();  // an operand of another form
    std::string index = random() % 2 ? "X" : "y";
    switch (group) {
    case 0: if (random() % 3 == 0) line += spaces() + value(); break;
    case 1:
    case 2:
    case 3:
        switch (random() % (group == 1 ? 5 : 4)) {
        case 0: line += spaces() + smallValue() + "," + index; break;
        case 1: line += spaces() + "," + index; break;
        case 2: line += spaces() + value(); break;
        case 3: line += spaces() + smallValue(); break;
        default: line += spaces() + (random() % 2 ? "#" : "# ") + value(); break;
        }
        break;
    case 4: line += spaces() + (random() % 8 ? label(number + static_cast<int>(random() % 9) - 4) : value()); break;
    case 5:
    case 6:
        if (random() % 2) line += spaces() + smallValue() + "," + index + (random() % 4 ? spaces() : ",") + (random() % 3 ? "#" : "");
        else line += spaces() + smallValue() + spaces() + (random() % 3 ? "#" : "");
        line += smallValue();
        if (group == 6) line += (random() % 4 ? spaces() : ",") + label(number + static_cast<int>(random() % 9) - 4);
        break;
    case 7:
        if (line.back() == 'C' || line.back() == 'c') {
            static const char* const texts[] = {"abc", "", "a, b", " ; x ", "HALLO WELT", "it", "\x81\xe1"};
            line += spaces() + "'" + texts[random() % std::size(texts)] + (rareCase() ? "" : "'");
        } else {
            int items = random() % 4 ? 1 + static_cast<int>(random() % 4) : 1 + static_cast<int>(random() % 20);
            line += spaces();
            for (int k = 0; k < items; ++k) {
                if (k) line += random() % 6 ? "," : ", ";
                if (!rareCase()) line += value();
            }
        }
        break;
    }
    if (rareCase()) line += random() % 2 ? "+1" : "*2";
    switch (random() % 8) {
    case 0: line += " ; comment"; break;
    case 1: line += ";x"; break;
    case 2: if (rareCase()) line += "\t tab"; break;
    case 3: line += " words after it"; break;
    default: break;
    }
    if (random() % 40 == 0) line = "* star comment";
    if (random() % 40 == 0) line = label(number);
    return line;
}

// The direct path for plain lines is a shortcut only: on any mixture of lines
// it leaves the same code, labels, messages and line numbers as the scanner.
TEST_F(RandomSourceTest, PlainLinesGiveWhatTheScannerGives) {
    std::mt19937 lines{0x51A7E};
    int compared = 0, failed = 0, reachedEnd = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text = random() % 10 == 0 ? randomSource() : std::string(" ORG $E000\r\n");
        int count = static_cast<int>(lines() % 30);
        for (int k = 0; k < count; ++k) {
            text += random() % 40 == 0 ? statements[random() % std::size(statements)] : randomPlainLine(lines, k);
            switch (random() % 12) {
            case 0: text += "\n"; break;
            case 1: text += "\r"; break;
            default: text += "\r\n"; break;
            }
        }
        MemoryResult direct = assembleMemory(text, true);
        releaseArena(session->arena);
        MemoryResult scanned = assembleMemory(text, false);
        releaseArena(session->arena);
        std::string context = "source:\n" + text;
        ASSERT_EQ(hexBytes(direct.bytes), hexBytes(scanned.bytes)) << context;
        ASSERT_EQ(direct.noError, scanned.noError) << context;
        ASSERT_EQ(direct.errorMessage, scanned.errorMessage) << context;
        ASSERT_EQ(direct.errorLine, scanned.errorLine) << context;
        ASSERT_EQ(direct.errorColumn, scanned.errorColumn) << context;
        for (int k = 0; k < 6; ++k) ASSERT_EQ(direct.errorPanel[k], scanned.errorPanel[k]) << context;
        ASSERT_EQ(direct.locationCounter, scanned.locationCounter) << context;
        ASSERT_EQ(direct.linesRead, scanned.linesRead) << context;
        ASSERT_EQ(direct.byteCount, scanned.byteCount) << context;
        ASSERT_EQ(direct.startAddress, scanned.startAddress) << context;
        ++compared;
        failed += !direct.noError;
        // A line error stops the run; a failed fix-up is found after the last line.
        reachedEnd += direct.noError || direct.errorPanel[0].empty();
    }
    // Most runs go through every line, and errors are common enough to mean something.
    EXPECT_GT(failed, compared / 10);
    EXPECT_GT(reachedEnd, compared / 4);
}

// Statements that straddle the image's 512-byte blocks or run over the end of
// memory (a byte at $FFFF, then $0000): where the direct path puts a line's
// bytes in at once and where it goes byte by byte, the same code, fix-ups and
// warning as the scanner's.
TEST_F(RandomSourceTest, PlainLinesAcrossCodeBlocksAndTheEndOfMemory) {
    const char* const forms[] = {" LDX #F%d", " BRSET 5,Y #$80 F%d", " BNE F%d", " JMP F%d", " STY F%d",
                                 " LDAA 3,X", " CPD #B%d", " BSET 2,X $10", " NOP"};
    for (const char* origin : {"$E000", "$FF00", "$FFF8", "$FFFE"}) {
        for (int lead = 0; lead < 5; ++lead) {
            std::string text = std::string(" ORG ") + origin + "\r\n";
            for (int k = 0; k < lead; ++k) text += " NOP\r\n";
            for (int n = 0; n < 240; ++n) {
                char line[48];
                std::snprintf(line, sizeof line, forms[(n * 7 + lead) % std::size(forms)], n / 3);
                if (n % 3 == 0) text += "B" + std::to_string(n / 3);
                text += line;
                text += "\r\n";
                if (n % 3 == 2) text += "F" + std::to_string(n / 3 - 1) + " NOP\r\n";
            }
            text += "F79 RTS\r\n";
            MemoryResult direct = assembleMemory(text, true);
            releaseArena(session->arena);
            MemoryResult scanned = assembleMemory(text, false);
            releaseArena(session->arena);
            std::string context = std::string("origin ") + origin + ", lead " + std::to_string(lead);
            ASSERT_EQ(hexBytes(direct.bytes), hexBytes(scanned.bytes)) << context;
            ASSERT_EQ(direct.noError, scanned.noError) << context;
            ASSERT_EQ(direct.errorMessage, scanned.errorMessage) << context;
            ASSERT_EQ(direct.errorLine, scanned.errorLine) << context;
            ASSERT_EQ(direct.addressWrapped, scanned.addressWrapped) << context;
            ASSERT_EQ(direct.locationCounter, scanned.locationCounter) << context;
            ASSERT_GT(direct.byteCount, 600u) << context;
        }
    }
}

TEST_F(RandomSourceTest, ArbitraryBytesInMemory) {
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
