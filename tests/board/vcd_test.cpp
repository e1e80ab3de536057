// tavo-board --run --vcd: the pins of a run as a Value Change Dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "board_fixture.h"
#include "tests/support/run_program.h"

using namespace boardtest;

namespace {

ProgramRun runTool(const std::string& arguments) {
    std::string input;
    return runProgram("timeout 60 " + buildFile("tavo-board").string() + " " + arguments, &input);
}

std::filesystem::path scratchFile(const std::string& name) { return std::filesystem::temp_directory_path() / name; }

std::string codeFile(const std::string& name, uint16_t start, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = scratchFile(name);
    std::vector<char> data(128 + (bytes.size() + 127) / 128 * 128, 0);
    data[0] = static_cast<char>(start);
    data[1] = static_cast<char>(start >> 8);
    data[2] = static_cast<char>(bytes.size());
    data[3] = static_cast<char>(bytes.size() >> 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) data[128 + i] = static_cast<char>(bytes[i]);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path.string();
}

// A dump read back: the timescale, the signals by name, and every change of
// each (time, value), the initial values at the first time.
struct Dump {
    std::string timescale;
    std::map<std::string, std::vector<std::pair<long long, char>>> changes;
};

Dump readDump(const std::filesystem::path& path) {
    Dump dump;
    std::ifstream in(path);
    std::map<std::string, std::string> nameOf;
    std::string word;
    long long time = -1;
    while (in >> word) {
        if (word == "$timescale") {
            std::string unit;
            while (in >> unit && unit != "$end") dump.timescale += (dump.timescale.empty() ? "" : " ") + unit;
        } else if (word == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            nameOf[id] = name;
            dump.changes[name];
        } else if (word[0] == '#') {
            long long next = std::stoll(word.substr(1));
            EXPECT_GE(next, time) << "time runs back";
            time = next;
        } else if (word[0] != '$' && time >= 0 && nameOf.count(word.substr(1))) {
            dump.changes[nameOf[word.substr(1)]].push_back({time, word[0]});
        }
    }
    return dump;
}

}  // namespace

// PA0 as an output, toggled by LDAB PORTA / EORB #1 / STAB PORTA / BRA:
// 4 + 2 + 4 + 3 = 13 E cycles a pass, so every change of PA0 lies 13 E
// cycles after the one before, 6.5 us at an 8 MHz crystal (E = 2 MHz),
// 13 us at 4 MHz; the dump counts in 10 ns.
TEST(VcdFile, PortAPinTogglesAtTheCyclesOfTheProgramsLoop) {
    std::string program = codeFile("tavo_vcd_loop.TCD", 0x8000,
                                   {0x86, 0x09, 0xB7, 0x10, 0x01,    // LDAA #$09, STAA DDRA (PA3 and PA0 out)
                                    0xF6, 0x10, 0x00, 0xC8, 0x01,    // LOOP LDAB PORTA, EORB #1
                                    0xF7, 0x10, 0x00, 0x20, 0xF6});  // STAB PORTA, BRA LOOP
    std::filesystem::path vcd = scratchFile("tavo_vcd_loop.vcd");
    for (auto [crystal, unitsPerPass] : {std::pair{8000000, 650LL}, std::pair{4000000, 1300LL}}) {
        ProgramRun run = runTool("--run " + program + " --max-cycles 20000 --crystal " + std::to_string(crystal) +
                                 " --vcd " + vcd.string());
        ASSERT_EQ(run.exitCode, 3) << run.err;
        Dump dump = readDump(vcd);
        EXPECT_EQ(dump.timescale, "10 ns");
        const auto& pa0 = dump.changes["PA0"];
        ASSERT_GT(pa0.size(), 1000u) << crystal;
        EXPECT_EQ(pa0[0].second, 'z');  // an input until DDRA is written
        // The first store comes LDAB, EORB and STAB (10 cycles) after DDRA's.
        EXPECT_EQ(pa0[2].first - pa0[1].first, unitsPerPass * 10 / 13);
        for (std::size_t i = 3; i < pa0.size(); ++i) {
            ASSERT_EQ(pa0[i].first - pa0[i - 1].first, unitsPerPass) << crystal << " Hz, change " << i;
            ASSERT_NE(pa0[i].second, pa0[i - 1].second);
        }
        // The other pins of the port stand still; every pin of A, D, E, G is there.
        EXPECT_EQ(dump.changes["PA1"].size(), 1u);
        for (const char* pin : {"PA7", "PD0_RXD", "PD1_TXD", "PD5_SS", "PE7", "PG0", "PG7", "XIRQ", "IRQ"})
            EXPECT_EQ(dump.changes.count(pin), 1u) << pin;
        EXPECT_EQ(dump.changes.size(), 32u);
    }
}

// Output compare 2 toggles PA6 at every match of TOC2, which the free-running
// TCNT reaches every 65536 E cycles: the pin changes that far apart, at the
// cycle of the match, also while the CPU only branches to itself.
TEST(VcdFile, OutputCompareDrivesItsPortAPinAtTheMatch) {
    std::string program = codeFile("tavo_vcd_oc2.TCD", 0x8000,
                                   {0x86, 0x40, 0xB7, 0x10, 0x20,  // LDAA #$40, STAA TCTL1 (OC2 toggles PA6)
                                    0x20, 0xFE});                  // BRA *
    std::filesystem::path vcd = scratchFile("tavo_vcd_oc2.vcd");
    ProgramRun run = runTool("--run " + program + " --max-cycles 300000 --vcd " + vcd.string());
    ASSERT_EQ(run.exitCode, 3) << run.err;
    Dump dump = readDump(vcd);
    const auto& pa6 = dump.changes["PA6"];
    ASSERT_GE(pa6.size(), 5u);
    EXPECT_EQ(pa6[0].second, 'z');
    for (std::size_t i = 3; i < pa6.size(); ++i) {
        EXPECT_EQ(pa6[i].first - pa6[i - 1].first, 65536LL * 50) << i;
        EXPECT_NE(pa6[i].second, pa6[i - 1].second) << i;
    }
}

// The UART decoder of sigrok reads the dump's TxD line back as the bytes the
// program sent, and RxD as the PC's echo of them (9615 baud: BAUD = $30 at E = 2 MHz).
TEST(VcdFile, SerialLinesDecodeAsTheBytesOnTheLine) {
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed (apt-get install sigrok-cli)";
    std::filesystem::path vcd = scratchFile("tavo_vcd_hello.vcd");
    ProgramRun run = runTool("--run " + buildFile("examples/HELLO.TCD").string() + " --vcd " + vcd.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.out, "Hallo, hier ist das TAVO-System!\r\n");
    for (const char* line : {"PD1_TXD", "PD0_RXD"}) {
        std::string input;
        ProgramRun decoded = runProgram("sigrok-cli -I vcd -i " + vcd.string() + " -P uart:rx=" + line +
                                            ":baudrate=9615 -B uart=rx",
                                        &input);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decoded.out, run.out) << line;
    }
}

// A dump that cannot be written (no such folder, a folder, a FIFO that
// nobody reads, which must not hang the tool) stops the run before it starts.
TEST(VcdFile, UnwritableFileIsRefusedBeforeTheRun) {
    std::filesystem::path fifo = scratchFile("tavo_vcd_fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::string path : {std::string("/nonexistent/dir/x.vcd"), std::filesystem::temp_directory_path().string(),
                             fifo.string()}) {
        ProgramRun run = runTool("--run " + buildFile("examples/HELLO.TCD").string() + " --vcd " + path);
        EXPECT_EQ(run.exitCode, 1) << path;
        EXPECT_EQ(run.out, "") << path;
        EXPECT_NE(run.err.find("VCD-Datei " + path + " kann nicht geschrieben werden"), std::string::npos) << run.err;
    }
    std::filesystem::remove(fifo);
}
