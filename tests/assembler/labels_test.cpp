// The label table under load: names in ascending and in random order stay
// quick to find and keep the name order and the first definition.
#include <cmath>
#include <random>
#include <vector>

#include "platform/arena.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

using LabelTableTest = AssemblerTest;

// The longest way from a label's home slot to the slot that holds it: names
// that differ in one digit must not pile up in one stretch of the table.
uint32_t longestProbe(const AssemblerRun& run) {
    uint32_t longest = 0, mask = run.slotCount - 1;
    for (uint32_t i = 0; i < run.slotCount; ++i) {
        if (run.slotTags[i] != 0) {
            uint32_t home = hashLabelName(run.symbols[run.symbolSlots[i]].name);
            longest = std::max(longest, (i - home) & mask);
        }
    }
    return longest;
}

TEST_F(LabelTableTest, AscendingAndRandomNamesStayShortToFindAndOrdered) {
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "random");
        auto run = std::make_unique<AssemblerRun>(*session);
        initAssemblerRun(*run);
        const int count = 100000;
        std::vector<int> order(count);
        for (int i = 0; i < count; ++i) order[i] = i;
        if (!ascending) std::shuffle(order.begin(), order.end(), std::mt19937(42));
        char name[16];
        for (int i : order) {
            std::snprintf(name, sizeof name, "LOOP%05d", i);
            ASSERT_TRUE(addSymbol(*run, makeLabelName(name), labelKindJump, static_cast<uint16_t>(i)));
        }
        EXPECT_EQ(run->symbolCount, static_cast<uint32_t>(count));
        EXPECT_LE(longestProbe(*run), 64u);

        int visited = 0;
        LabelName previous;
        forEachSymbol(*run, [&](const Symbol& symbol) {
            if (visited > 0) {
                EXPECT_LT(compareLabelNames(previous, symbol.name), 0);
            }
            previous = symbol.name;
            ++visited;
        });
        EXPECT_EQ(visited, count);
        // In name order for the list, the labels are still found.
        EXPECT_EQ(findSymbol(*run, makeLabelName("LOOP00123"))->value, 123);
        EXPECT_EQ(findSymbol(*run, makeLabelName("LOOP0012")), nullptr);

        // A second definition leaves the first; look-ups by the first nine characters.
        ASSERT_TRUE(addSymbol(*run, makeLabelName("LOOP00007"), labelKindJump, 0xBEEF));
        EXPECT_EQ(findSymbol(*run, makeLabelName("LOOP00007"))->value, 7);
        EXPECT_EQ(findSymbol(*run, makeLabelName("LOOP00123XYZ"))->value, 123);
        EXPECT_EQ(findSymbol(*run, makeLabelName("LOOP")), nullptr);
        releaseArena(session->arena);
    }
}

TEST_F(LabelTableTest, SortOrderOfNames) {
    // Digits before @, @ before the letters, _ after them; a prefix first.
    const char* names[] = {"X_", "B", "XA", "A2", "X@", "A10", "X1", "A1", "A"};
    auto run = std::make_unique<AssemblerRun>(*session);
    initAssemblerRun(*run);
    for (const char* name : names) ASSERT_TRUE(addSymbol(*run, makeLabelName(name), labelKindJump, 0));
    std::string sorted;
    forEachSymbol(*run, [&](const Symbol& symbol) { sorted += std::string(symbol.name.view()) + " "; });
    EXPECT_EQ(sorted, "A A1 A10 A2 B X1 X@ XA X_ ");
}

TEST_F(LabelTableTest, RunningOutOfMemoryEndsTheRunWithoutCode) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "L" + std::to_string(i) + " BRA L" + std::to_string(i + 1) + "\r\n";
    writeFile("PROG.TTX", text);
    session->shell.textFileName = "C:\\PROG.TTX";
    session->arena.limitBytes = session->arena.usedBytes + 100000;
    AssemblerOutcome outcome = runAssembler(*session);
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(session->panel.lines[5], "Speicher voll");
    EXPECT_EQ(session->panel.lines[0].rfind("Fehler in Zeile : ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "PROG.TCD"));
}

}  // namespace

namespace {

TEST_F(LabelTableTest, ForwardReferencesGetTheirBytesWhateverCameBetween) {
    // Each label is waited for by several references of every kind; the
    // records of the first ones are used again for the later labels.
    MemoryResult result = assembleMemory(source({
        " BRA L", " JMP L", " LDAA L,X", " DB L", "L NOP",
        " BNE M", " DW M", "M BRA M", " BRA L",
    }));
    ASSERT_TRUE(result.noError) << result.errorMessage;
    EXPECT_EQ(hexBytes(result.bytes), "20 06 7E 00 08 A6 08 08 01 26 02 00 0D 20 FE 20 F7");
}

}  // namespace

namespace {

// Names whose hashes agree in the bits that choose the slot of the recently
// named label: a look-up of one must never take the other's entry.
TEST_F(LabelTableTest, NamesSharingARecentSlotAreToldApart) {
    std::vector<std::string> names;
    uint32_t slot = hashLabelName(makeLabelName("A")) & (recentSymbolSlots - 1);
    for (int i = 0; names.size() < 3; ++i) {
        std::string name = "N" + std::to_string(i);
        if ((hashLabelName(makeLabelName(name)) & (recentSymbolSlots - 1)) == slot) names.push_back(name);
    }
    const std::string& a = names[0];
    const std::string& b = names[1];
    const std::string& never = names[2];
    std::string text = source({" ORG $E000", " LDX #" + a, " LDX #" + b, a + " NOP", " LDX #" + a, b + " NOP",
                               " LDX #" + b, " LDX #" + a, " LDAA " + never});
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct path" : "scanner");
        MemoryResult result = assembleMemory(text, direct);
        releaseArena(session->arena);
        EXPECT_EQ(result.errorMessage, never + " nicht deklariert");
        EXPECT_EQ(hexBytes(result.bytes), "CE E0 06 CE E0 0A 01 CE E0 06 01 CE E0 0A CE E0 06 B6 00 00");
    }
    auto run = std::make_unique<AssemblerRun>(*session);
    initAssemblerRun(*run);
    ASSERT_TRUE(addSymbol(*run, makeLabelName(b), labelKindJump, 2));
    ASSERT_TRUE(addSymbol(*run, makeLabelName(a), labelKindJump, 1));
    EXPECT_EQ(findSymbol(*run, makeLabelName(never)), nullptr);
    EXPECT_EQ(findSymbol(*run, makeLabelName(b))->value, 2);
    // In name order the entries change their numbers: the recent slot still names a's old one.
    orderSymbols(*run);
    EXPECT_EQ(findSymbol(*run, makeLabelName(a))->value, 1);
    EXPECT_EQ(findSymbol(*run, makeLabelName(b))->value, 2);
    EXPECT_EQ(findSymbol(*run, makeLabelName(never)), nullptr);
}

}  // namespace
