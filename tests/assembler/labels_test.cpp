// The label table under load: names in ascending and in random order keep the
// tree shallow, the name order and the first definition.
#include <cmath>
#include <random>
#include <vector>

#include "platform/arena.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

using LabelTableTest = AssemblerTest;

int treeHeight(const Symbol* root) {
    struct Entry {
        const Symbol* node;
        int depth;
    };
    std::vector<Entry> stack;
    if (root) stack.push_back({root, 1});
    int height = 0;
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        height = std::max(height, entry.depth);
        if (entry.node->left) stack.push_back({entry.node->left, entry.depth + 1});
        if (entry.node->right) stack.push_back({entry.node->right, entry.depth + 1});
    }
    return height;
}

TEST_F(LabelTableTest, AscendingAndRandomNamesStayBalancedAndOrdered) {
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
        EXPECT_LE(treeHeight(run->symbols), static_cast<int>(1.45 * std::log2(count + 2)));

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
    AssemblerOutcome outcome = assembleTextFile(*session);
    EXPECT_FALSE(outcome.codeWritten);
    EXPECT_EQ(session->panel.lines[5], "Speicher voll");
    EXPECT_EQ(session->panel.lines[0].rfind("Fehler in Zeile : ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "PROG.TCD"));
}

}  // namespace
