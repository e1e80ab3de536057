// Long random key sequences on random texts: after every command the buffer
// keeps its invariants and the screen shows what the buffer holds; a save
// writes exactly the buffer's lines.
#include "editor_fixture.h"

#include <random>

#include "platform/arena.h"

namespace {

struct RandomKeys : EditorTest {
    std::mt19937 rng{20261222};

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[uniform(0, static_cast<int>(items.size()) - 1)]; }

    std::string randomLine() {
        static const std::string alphabet = "ABCDLSTXYZabcd0123456789     $#,;.()+-*/<=>'\t_:\x84\x8E";
        int length = uniform(0, 10) == 0 ? uniform(80, 200) : uniform(0, 40);
        if (uniform(0, 8) == 0) length = 79;
        std::string line;
        for (int i = 0; i < length; ++i) line += alphabet[uniform(0, static_cast<int>(alphabet.size()) - 1)];
        return line;
    }

    std::string randomText() {
        std::vector<std::string> lines;
        int count = uniform(0, 4) == 0 ? uniform(0, 3) : uniform(4, 70);
        for (int i = 0; i < count; ++i) lines.push_back(randomLine());
        return joinLines(lines);
    }

    std::string randomWord() {
        static const std::vector<std::string> words = {"A", "LDAA", "ld", "$", " ", "XY", "#$1", "Z", "\x84"};
        return pick(words);
    }

    // One command with every key it reads.
    void queueRandomCommand() {
        int kind = uniform(0, 99);
        if (kind < 40) {
            queue(std::string(1, static_cast<char>(uniform(0, 3) == 0 ? uniform(128, 255) : uniform(32, 126))));
        } else if (kind < 72) {
            static const std::vector<int> controls = {1, 3, 4, 4, 5, 5, 6, 7, 8, 8, 9, 13, 13, 14,
                                                      15, 18, 19, 19, 20, 22, 23, 24, 24, 25, 26, 127, 0, 2};
            queue(std::string(1, static_cast<char>(pick(controls))));
        } else if (kind < 82) {
            static const std::vector<uint8_t> scans = {scan::home, scan::up, scan::pageUp, scan::left, scan::right,
                                                       scan::end, scan::down, scan::pageDown, scan::insert, scan::del,
                                                       scan::ctrlLeft, scan::ctrlRight, scan::ctrlPageDown,
                                                       scan::ctrlPageUp, scan::f7, scan::f8, scan::f1, 25};
            queueScan(pick(scans));
        } else if (kind < 92) {
            static const std::vector<std::string> blockKeys = {"B", "K", "K", "H", "C", "V", "Y", "P", "b", "\x0B", "?"};
            std::string second = pick(blockKeys);
            queue(ctrlKey('K') + second);
        } else if (kind < 95) {
            static const std::vector<std::string> quickKeys = {"B", "C", "D", "E", "K", "R", "S", "X", "Y", "y", "?"};
            queue(ctrlKey('Q') + pick(quickKeys));
        } else if (kind < 97) {
            if (uniform(0, 1)) queue(ctrlKey('Q') + "F" + randomWord() + "\r");
            else queue(ctrlKey('Q') + "A" + randomWord() + "\r" + (uniform(0, 2) ? randomWord() : "") + "\r" +
                       (uniform(0, 1) ? "j" : "n"));
        } else if (kind < 98) {
            queue(ctrlKey('L') + (uniform(0, 1) ? "j" : "n"));
        } else {
            if (uniform(0, 1)) queue(ctrlKey('K') + "W" + "RND\r");
            else queue(ctrlKey('K') + "R" + "RND\r");
        }
    }
};

TEST_F(RandomKeys, InvariantsHoldAfterEveryCommand) {
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        open(randomText());
        ASSERT_TRUE(bufferConsistent(*run));
        for (int command = 0; command < 400; ++command) {
            // Now and then memory runs short for a while.
            if (uniform(0, 60) == 0) session->arena.limitBytes = session->arena.usedBytes + uniform(0, 300);
            if (uniform(0, 30) == 0) session->arena.limitBytes = std::size_t{1} << 30;
            queueRandomCommand();
            while (!console().pendingKeys.empty() && !run->done) {
                editorStep(*run);
                ASSERT_TRUE(bufferConsistent(*run)) << "after command " << command << ", key " << int(run->key);
            }
            console().pendingKeys.clear();
        }
        session->arena.limitBytes = std::size_t{1} << 30;
        // Save, and the file holds exactly the lines without their trailing spaces.
        std::vector<std::string> expected = lines();
        for (std::string& line : expected)
            while (!line.empty() && line.back() == ' ') line.pop_back();
        keys(ctrlKey('K') + "S");
        ASSERT_TRUE(run->done);
        EXPECT_EQ(fileBytes(), joinLines(expected));
        releaseArena(session->arena);
    }
}

}  // namespace
