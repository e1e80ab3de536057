// Expressions, operand forms, directives, labels and fix-ups: source in, bytes
// or the message out.
#include "tests/assembler/assembler_fixture.h"

namespace {

using StatementTest = AssemblerTest;

struct Evaluated {
    uint16_t value = 0;
    bool wide = false;
    bool forwardRef = false;
    bool operatorSeen = false;
    std::string error;
    uint8_t cur = 0;
    std::string operandText;
};

// evaluateOperand on text, with the line at $4000 and the label DEFINED = $0010.
Evaluated evaluate(Session& session, std::string_view text) {
    auto run = std::make_unique<AssemblerRun>(session);
    initAssemblerRun(*run);
    addSymbol(*run, makeLabelName("DEFINED"), labelKindJump, 0x0010);
    addSymbol(*run, makeLabelName("LONGNAME1"), labelKindJump, 0x0321);
    openSourceText(*run, run->reader.mainFile, text);
    run->line.lineStart = 0x4000;
    run->line.wide = true;
    nextChar(*run);
    Evaluated result;
    evaluateOperand(*run, result.value);
    result.wide = run->line.wide;
    result.forwardRef = run->line.forwardRef;
    result.operatorSeen = run->line.operatorSeen;
    result.error = run->reader.noError ? "" : run->reader.errorPanel[5];
    result.cur = run->line.cur;
    result.operandText = run->line.operandText.view();
    return result;
}

TEST_F(StatementTest, ExpressionValuesAndWidth) {
    struct Case {
        std::string_view operand;
        uint16_t value;
        bool wide;
        char left;  // the character left at cur for the caller
    };
    const Case cases[] = {
        {",X\r", 0, false, ','},
        {"2+3*4\r", 14, false, '\r'},
        {"10/3\r", 3, false, '\r'},
        {"7-9\r", 0xFFFE, true, '\r'},
        {"$FFFE/2\r", 0xFFFF, true, '\r'},
        {"10/$FFFF\r", 0, false, '\r'},
        {"$8000/$8000\r", 0xFFFF, true, '\r'},
        {"%1010\r", 10, false, '\r'},
        {"%\r", 0, false, '\r'},
        {"$\r", 0, false, '\r'},
        {"'A'\r", 65, false, '\r'},
        {"'A\r", 65, false, '\r'},
        {"'a'\r", 97, false, '\r'},
        {"' '\r", 32, false, '\r'},
        {"$100\r", 256, true, '\r'},
        {"$FF\r", 255, false, '\r'},
        {"$ff\r", 255, false, '\r'},
        {"$1FF-$100\r", 255, false, '\r'},
        {"0-1\r", 0xFFFF, true, '\r'},
        {"*\r", 0x4000, true, '\r'},
        {"*+1\r", 0x4000, true, '+'},
        {"5+ 3\r", 8, false, '\r'},
        {"5 +3\r", 5, false, ' '},
        {"70000\r", 4464, true, '\r'},
        {"$12345\r", 0x2345, true, '\r'},
        {"defined*2\r", 0x20, false, '\r'},
        {"<DEFINED\r", 0x10, false, '\r'},
        {"  DEFINED+1\r", 0x11, false, '\r'},
        {"LONGNAME1XYZ\r", 0x321, true, '\r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operand));
        Evaluated e = evaluate(*session, c.operand);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.wide, c.wide);
        EXPECT_EQ(e.cur, static_cast<uint8_t>(c.left));
    }
    EXPECT_EQ(evaluate(*session, "$1f+'x'\r").operandText, "$1F+'x'");
}

TEST_F(StatementTest, ForwardReferencesInExpressions) {
    Evaluated alone = evaluate(*session, "LATER\r");
    EXPECT_TRUE(alone.forwardRef);
    EXPECT_FALSE(alone.operatorSeen);
    EXPECT_TRUE(alone.wide);
    Evaluated mixed = evaluate(*session, "LATER+DEFINED\r");
    EXPECT_TRUE(mixed.forwardRef);
    EXPECT_TRUE(mixed.operatorSeen);
    Evaluated after = evaluate(*session, "DEFINED+LATER\r");
    EXPECT_TRUE(after.forwardRef);
}

TEST_F(StatementTest, ExpressionErrors) {
    struct Case {
        std::string_view operand;
        std::string_view message;
    };
    const Case cases[] = {
        {"-1\r", "Operand nicht erlaubt"},       {"(1)\r", "Operand nicht erlaubt"},
        {"5+\r", "Operand nicht erlaubt"},       {"5/0\r", "Division durch 0 verboten"},
        {"\r", "Operand fehlt"},                 {"", "Operand fehlt"},
        {"5+", "Rechenausdruck oder Operand fehlerhaft"}, {"#5\r", "Operand nicht erlaubt"},
        {"'\r\n NOP\r\n", "Operand nicht erlaubt"},  // a quote at the line end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operand));
        EXPECT_EQ(evaluate(*session, c.operand).error, c.message);
    }
}

TEST_F(StatementTest, OperandFormsAndBytes) {
    struct Case {
        std::string_view statement;
        std::string_view result;  // bytes, or the message
    };
    const Case cases[] = {
        {"LDAA #$1234", "86 34"},      {"LDAA $40", "96 40"},        {"LDAA $1234", "B6 12 34"},
        {"LDAA ,X", "A6 00"},          {"LDAA 5,Y", "18 A6 05"},     {"LDAA 256,X", "Adresse zu gross"},
        {"LDX 2,Y", "CD EE 02"},       {"LDY ,X", "1A EE 00"},       {"LDY #1", "18 CE 00 01"},
        {"CPD ,Y", "CD A3 00"},        {"CPD #1", "1A 83 00 01"},    {"CPX 0,Y", "CD AC 00"},
        {"STY $10", "18 DF 10"},       {"JMP $10", "7E 00 10"},      {"CLR 3,X", "6F 03"},
        {"BRA *", "20 FE"},            {"BSET $10,$01", "14 10 01"}, {"BSET $10 #$01", "14 10 01"},
        {"BSET 5,X #$80", "1C 05 80"}, {"BCLR 0,Y,$01", "18 1D 00 01"},
        {"BRCLR 0,Y $01 *", "18 1F 00 01 FB"},                       {"BKPT #3", "4B 03"},
        {"STAA #5", "Kein Imm-Modus erlaubt"},                        {"JMP #5", "Kein Imm-Modus erlaubt"},
        {"STY #5", "kein Imm-Modus erlaubt"},                         {"LDAA 7,Z", "Indizierung falsch"},
        {"LDAA 5 ,X", "96 05"},        {"BKPT", "# erwartet"},       {"BKPT 3", "# erwartet"},
        {"BSET $100,$01", "Adresse zu gross"},                       {"BSET $10 $100", "Maske zu gross"},
        {"BSET LATER,$01", "Adresse zu gross"},
        {"LDD #$12", "CC 00 12"},      {"LDAB #$1FF", "C6 FF"},      {"STX 5,Y", "CD EF 05"},
        {"ABY", "18 3A"},              {"XGDY", "18 8F"},            {"TEST", "00"},
        {"EOP", "4E"},                 {"TRON", "87"},               {"TROFF", "C7"},
        {"LDAA #LATER+1", "kein Rechenausdruck mit unbekanntem Label erlaubt"},
        {"nop", "01"},                 {"NOP any words here", "01"},
        {"LDAAX #1", "unbekannte Anweisung"},                         {"NOPS 1", "unbekannte Anweisung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement));
        EXPECT_EQ(bytesOf(c.statement), c.result);
    }
}

TEST_F(StatementTest, BranchReach) {
    // A branch at 0 counts from 2: +126 is the last reachable offset, -128 the first.
    EXPECT_EQ(hexBytes(assembleMemory(source({"T EQU 128", " BRA T"})).bytes), "20 7E");
    EXPECT_EQ(assembleMemory(source({"T EQU 129", " BRA T"})).errorMessage, "Branch zu lang");
    EXPECT_EQ(hexBytes(assembleMemory(source({"T EQU $FF82", " BRA T"})).bytes), "20 80");
    EXPECT_EQ(assembleMemory(source({"T EQU $FF81", " BRA T"})).errorMessage, "Branch zu lang");
    // The same through a fix-up.
    EXPECT_TRUE(assembleMemory(source({" BRA T", " DS 126", "T NOP"})).noError);
    EXPECT_EQ(assembleMemory(source({" BRA T", " DS 127", "T NOP"})).errorMessage, "Branch auf T zu lang");
    // A bit branch counts from its fourth byte, the fifth on the Y page.
    EXPECT_EQ(hexBytes(assembleMemory(source({"T EQU 130", " BRSET 0,X #1 T"})).bytes), "1E 00 01 7E");
    EXPECT_EQ(assembleMemory(source({"T EQU 131", " BRSET 0,X #1 T"})).errorMessage, "Branch zu lang");
    EXPECT_EQ(hexBytes(assembleMemory(source({"T EQU 131", " BRCLR 0,Y #1 T"})).bytes), "18 1F 00 01 7E");
    EXPECT_EQ(assembleMemory(source({"T EQU 132", " BRCLR 0,Y #1 T"})).errorMessage, "Branch zu lang");
}

TEST_F(StatementTest, ForwardReferencesArePatched) {
    MemoryResult result = assembleMemory(source({
        " ORG $1000",
        " LDAA LATER",     // extended even though the label ends up ...
        " LDAB #LOW",      // 8-bit immediate through a Direct fix-up
        " LDX #LATER",
        " LDAA LOW,X",     // Indexed fix-up
        " BNE LATER",
        " BRSET 0,X $01 LATER",
        " DB LOW,2",
        " DW LATER",
        "LOOP BRA LOOP",   // a statement that refers to its own label
        "LATER NOP",
        "LOW EQU $42",
    }));
    ASSERT_TRUE(result.noError) << result.errorMessage;
    EXPECT_EQ(hexBytes(result.bytes),
              "B6 10 16 C6 42 CE 10 16 A6 42 26 0A 1E 00 01 06 42 02 10 16 20 FE 01");
}

TEST_F(StatementTest, FixupMessages) {
    struct Case {
        std::initializer_list<std::string_view> lines;
        std::string_view message;
    };
    const Case cases[] = {
        {{" LDAA NOWHERE"}, "NOWHERE nicht deklariert"},
        {{" JMP FIRST", " JMP SECOND"}, "FIRST nicht deklariert"},
        {{" ORG $1000", " LDAA #BIG", "BIG NOP"}, "Adresse von BIG nicht DIR"},
        {{" ORG $1000", " DB BIG", "BIG NOP"}, "Adresse von BIG nicht DIR"},
        {{" ORG $1000", " BSET 0,X BIG", "BIG NOP"}, "Adresse von BIG nicht DIR"},
        {{" ORG $1000", " LDAA BIG,X", "BIG NOP"}, "Adresse von BIG nicht IND,X bzw IND,Y"},
        {{" BRA FAR", " DS 200", "FAR NOP"}, "Branch auf FAR zu lang"},
        // The failing reference that stands first in the source names the
        // message, whether its label is defined further down or nowhere.
        {{" LDAA NOWHERE", " LDAA #BIG", "BIG EQU $1234"}, "NOWHERE nicht deklariert"},
        {{" LDAA #BIG", " JMP NOWHERE", "BIG EQU $1234"}, "Adresse von BIG nicht DIR"},
        {{" ORG $1000", " LDAA #FAR", " BRA FAR", " DS 200", "FAR NOP"}, "Adresse von FAR nicht DIR"},
        {{" ORG $1000", " BRA FAR", " LDAA #FAR", " DS 200", "FAR NOP"}, "Branch auf FAR zu lang"},
        {{"COUNTER_1 NOP", "COUNTER_10 NOP"}, "Label COUNTER_1 bereits deklariert"},
        {{"TWICE NOP", "TWICE NOP"}, "Label TWICE bereits deklariert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message));
        MemoryResult result = assembleMemory(source(c.lines));
        EXPECT_FALSE(result.noError);
        EXPECT_EQ(result.errorMessage, c.message);
    }
    // The first definition stands; the second is reported with its own line.
    MemoryResult twice = assembleMemory(source({"A NOP", " NOP", "A NOP"}));
    EXPECT_EQ(twice.errorPanel[0], "Fehler in Zeile : 3");
}

TEST_F(StatementTest, Directives) {
    struct Case {
        std::initializer_list<std::string_view> lines;
        std::string_view result;
    };
    const Case cases[] = {
        {{" DB 1,,3"}, "01 00 03"},
        {{" DB 'A',$42,300"}, "41 42 2C"},
        {{" FCB 7"}, "07"},
        {{" DW $1234,5"}, "12 34 00 05"},
        {{" FDB 1", " FCW 2"}, "00 01 00 02"},
        {{" FCC 'abc'"}, "61 62 63"},
        {{" ASC 'it''s'"}, "69 74"},
        {{" FCC ''"}, ""},
        {{" STR 'abc'"}, "03 61 62 63"},
        {{" STR ''"}, "00"},
        {{" DS 3"}, "FF FF FF"},
        {{" DS 0", " NOP"}, "01"},
        {{" IF 0", " DB 1", " ELSE", " DB 2", " ENDIF"}, "02"},
        {{" IF 1", " DB 1", " ELSE", " DB 2", " ENDIF", " DB 3"}, "01 03"},
        {{" IF 0", " DB 1", " ELSE", " DB 2", " ELSE", " DB 3", " ENDIF"}, "02"},
        {{" IF 0", " BOGUS WORDS", " LDAA 7,Z", " END", " INCL NOFILE", "X X X", " ENDIF", " NOP"}, "01"},
        // A labelled ELSE or ENDIF is seen in a skipped branch too; its label
        // is defined when the line leaves lines assembled.
        {{" IF 0", " DB 1", "E ELSE", " DB 2", "F ENDIF", " DB F"}, "02 01"},
        {{" IF 0", " DB 1", "X ENDIF", " DB 2"}, "02"},
        {{" IF 1", " DB 1", "E ELSE", " DB 2", " ENDIF", " DB E"}, "E nicht deklariert"},
        {{" IF 0", "I IF 1"}, "keine IF-Schachtelung erlaubt"},
        {{" NOP", " END", " LDAA", " NOP"}, "01"},
        {{" ENDASS", " NOP"}, "01"},
        {{"ALONE", " DB ALONE"}, "00"},
        {{"L EQU 5", " DB L"}, "05"},
        {{" FCC abc"}, "Hochkomma erwartet"},
        {{" FCC 'abc"}, "Hochkomma fehlt"},
        {{" STR 'abc"}, "Hochkomma fehlt"},
        {{" EQU 5"}, "Labelname fehlt"},
        {{" RMB 2"}, "Label erwartet"},
        {{"L EQU LATER", "LATER NOP"}, "keine FORWARD-Referenz erlaubt"},
        {{"L RMB LATER", "LATER NOP"}, "keine FORWARD-Referenz erlaubt"},
        {{" VARD LATER", "LATER NOP"}, "keine FORWARD-Referenz erlaubt"},
        {{" ORG LATER", "LATER NOP"}, "keine FORWARD-Referenz erlaubt"},
        // The code file is one run of bytes: after the first byte ORG may only
        // name the address the code has reached.
        {{" NOP", " ORG $E000", " NOP"}, "ORG nach dem ersten Codebyte nicht erlaubt"},
        {{" ORG $E000", " DS 2", " ORG $E100"}, "ORG nach dem ersten Codebyte nicht erlaubt"},
        {{" ORG $E000", " ORG $F000", " NOP", " ORG $F001", " DW *"}, "01 F0 01"},
        {{" IF LATER", " ENDIF", "LATER NOP"}, "keine FORWARD-Referenz erlaubt"},
        {{" DS LATER", "LATER NOP"}, "unbekanntes Label"},
        {{" IF 1", " IF 1"}, "keine IF-Schachtelung erlaubt"},
        {{" ELSE"}, "ELSE ohne IF"},
        {{" ENDIF"}, "ENDIF ohne IF"},
        {{" INCL"}, "INCL-Name fehlt"},
        {{" INCL NOFILE.TTX"}, "Includefile nicht gefunden"},
        {{" DB #1"}, "Operand nicht erlaubt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(*c.lines.begin()));
        MemoryResult result = assembleMemory(source(c.lines));
        EXPECT_EQ(result.noError ? hexBytes(result.bytes) : result.errorMessage, c.result);
    }
}

TEST_F(StatementTest, CountedStringsUpToTheLengthByte) {
    std::string text(255, 'x');
    MemoryResult longest = assembleMemory(source({" STR '" + text + "'"}));
    ASSERT_TRUE(longest.noError);
    EXPECT_EQ(longest.bytes.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(longest.bytes[0]), 255);
    MemoryResult tooLong = assembleMemory(source({" STR '" + text + "x'"}));
    EXPECT_EQ(tooLong.errorMessage, "String zu lang (höchstens 255 Zeichen)"_cp);
}

TEST_F(StatementTest, LocationAndVariableCounters) {
    MemoryResult vars = assembleMemory(source({" VARD $100", "A RMB 2", "B VS 1", " DB A,B"}));
    ASSERT_TRUE(vars.noError);
    EXPECT_EQ(hexBytes(vars.bytes), "00 02");  // low bytes of $0100 and $0102
    EXPECT_EQ(vars.variableCounter, 0x0103);
    EXPECT_EQ(vars.locationCounter, 2);

    MemoryResult org = assembleMemory(source({" ORG $8000", "FIRST NOP", " DW FIRST"}));
    EXPECT_EQ(org.startAddress, 0x8000);
    EXPECT_EQ(hexBytes(org.bytes), "01 80 00");

    EXPECT_EQ(assembleMemory(source({" ORG $E000", " ORG $F000", " NOP", " ORG $F001", " NOP"})).startAddress,
              0xF000);

    MemoryResult wrap = assembleMemory(source({" ORG $FFFE", " NOP", " NOP", " NOP"}));
    EXPECT_TRUE(wrap.addressWrapped);
    EXPECT_FALSE(assembleMemory(source({" ORG $FFFE", " NOP", " NOP"})).addressWrapped);
}

TEST_F(StatementTest, LineStructure) {
    struct Case {
        std::string_view text;
        std::string_view result;
    };
    const Case cases[] = {
        {"nop\r\n", "01"},                       // a mnemonic in the first column
        {"ABA\r\n", "1B"},                       // never a label
        {" NOP\t; comment\r\n", ""},   // NOP<tab> is a label: no byte
        {"  LBL   NOP ; c\r\n", "01"},
        {"LBL ; only a label\r\n DB LBL\r\n", "00"},
        {"loop NOP\r\n BRA LOOP\r\n", "01 20 FD"},  // labels ignore case
        {"; comment\r\n* star comment\r\n NOP", "01"},  // the last line without a line end
        {" NOP\r\n\x1A NOP\r\n", "01"},           // Ctrl-Z ends the source
        {" NOP\n NOP\r\n", "01 01"},              // a line feed alone ends a line too
        {std::string_view(" NOP\r\n\0 NOP\r\n", 13), "Zeichen 0 in der Quelldatei"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        MemoryResult result = assembleMemory(c.text);
        EXPECT_EQ(result.noError ? hexBytes(result.bytes) : result.errorMessage, c.result);
    }
}

}  // namespace
