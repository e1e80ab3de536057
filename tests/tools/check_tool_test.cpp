// tavo-check: folders of programs as test cases, their verdicts, the summary,
// the JUnit file, bad inputs and Ctrl-C.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_session.h"

namespace {

namespace fs = std::filesystem;

ProgramRun check(const fs::path& directory, const std::string& arguments) {
    // A run that does not end is cut off, so that it fails here instead of hanging.
    return runProgram("cd '" + directory.string() + "' && timeout 60 '" + std::string(TAVO_BUILD_DIR) +
                      "/tavo-check' " + arguments);
}

// The lines of the output without the summary's time, which varies.
std::string withoutTime(std::string out) {
    return std::regex_replace(out, std::regex(" \\([0-9.]+ s\\)\n"), "\n");
}

const char* const helloSource =
    "         ORG $8000\n         LDX #TEXT\n         JSR OUTSTR\n         EOP\n"
    "TEXT     FCC 'Hallo'\n         DB 13,10\n         FCC 'Welt'\n         DB 0\n         INCL TAVOIO.TTX\n";
// SCSR and SCDR only: echoes up to a full stop, then "!".
const char* const echoSource =
    "         ORG $8000\nLOOP     LDAA $102E\n         BITA #$20\n         BEQ LOOP\n         LDAB $102F\n"
    "         BSR PUT\n         CMPB #'.'\n         BNE LOOP\n         LDAB #'!'\n         BSR PUT\n         EOP\n"
    "PUT      TST $102E\n         BPL PUT\n         STAB $102F\n         RTS\n";

void writeTavoio(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(TAVO_SOURCE_DIR) / "board/programs/TAVOIO.TTX", folder / "TAVOIO.TTX",
                  fs::copy_options::overwrite_existing);
}

// Passing, failing, erroring and endless cases side by side, and the include
// file they share, which is no case of its own.
void writeMixedCases(const fs::path& folder) {
    writeTavoio(folder);
    writeFileBytes(folder / "HELLO.TTX", helloSource);
    writeFileBytes(folder / "HELLO.OUT", "Hallo\nWelt\n");
    writeFileBytes(folder / "ECHO.TTX", echoSource);
    writeFileBytes(folder / "ECHO.IN", "abc.");
    writeFileBytes(folder / "ECHO.OUT", "abc.!");
    writeFileBytes(folder / "ECHO.RAW", "");
    writeFileBytes(folder / "QUIET.S19", "S10480004E2D\nS90380007C\n");  // EOP at $8000, no output expected
    writeFileBytes(folder / "WRONG.TTX", helloSource);
    writeFileBytes(folder / "WRONG.OUT", "Hallo\nWald\n");
    writeFileBytes(folder / "BAD.TTX", "         ORG $8000\n         LDAA #1\n         FOO  1\n");
    writeFileBytes(folder / "ENDLESS.TTX", "         ORG $8000\nSTAY     BRA STAY\n");
    writeFileBytes(folder / "TRAP.TTX", "         ORG $8000\n         DB $41\n");
}

}  // namespace

TEST(CheckTool, FolderOfPassingFailingErroringAndEndlessCases) {
    TestDirectory directory;
    writeMixedCases(directory.path / "cases");
    ProgramRun run = check(directory.path, "--timeout 0.5 --junit result.xml cases");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(withoutTime(run.out),
              "ERROR   cases/BAD.TTX:3:16: error: unbekannte Anweisung\n"
              "PASS    cases/ECHO.TTX\n"
              "TIMEOUT cases/ENDLESS.TTX: Zeitgrenze von 0.5 s erreicht\n"
              "PASS    cases/HELLO.TTX\n"
              "PASS    cases/QUIET.S19\n"
              "FAIL    cases/TRAP.TTX: Illegaler Opcode bei $8000\n"
              "FAIL    cases/WRONG.TTX: Zeile 2: erwartet \"Wald\", erhalten \"Welt\"\n"
              "7 Fälle: 3 PASS, 2 FAIL, 1 ERROR, 1 TIMEOUT\n");
    EXPECT_FALSE(fs::exists(directory.path / "cases/HELLO.TCD")) << "nothing is written beside the cases";

    // The JUnit file read back: the suite's counts and each case's verdict.
    std::string xml = readFileBytes(directory.path / "result.xml");
    EXPECT_NE(xml.find("<testsuite name=\"tavo-check\" tests=\"7\" failures=\"3\" errors=\"1\" skipped=\"0\""),
              std::string::npos) << xml;
    std::regex testcase("<testcase classname=\"([^\"]*)\" name=\"([^\"]*)\" time=\"[0-9.]+\""
                        "(/>|>\\s*(<(failure|error) type=\"([A-Z]+)\" message=\"([^\"]*)\")?)");
    std::vector<std::string> verdicts;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), testcase); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        verdicts.push_back(m[1].str() + "/" + m[2].str() + " " + (m[5].matched ? m[6].str() + ": " + m[7].str() : "ok"));
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{
                            "cases/BAD.TTX ERROR: cases/BAD.TTX:3:16: error: unbekannte Anweisung",
                            "cases/ECHO.TTX ok",
                            "cases/ENDLESS.TTX TIMEOUT: Zeitgrenze von 0.5 s erreicht",
                            "cases/HELLO.TTX ok",
                            "cases/QUIET.S19 ok",
                            "cases/TRAP.TTX FAIL: Illegaler Opcode bei $8000",
                            "cases/WRONG.TTX FAIL: Zeile 2: erwartet &quot;Wald&quot;, erhalten &quot;Welt&quot;",
                        }));
    EXPECT_NE(xml.find("<system-out>Hallo\r\nWelt</system-out>"), std::string::npos) << "the output goes with its case";
    EXPECT_TRUE(xml.ends_with("    </testcase>\n  </testsuite>\n</testsuites>\n")) << xml;
}

// Each bad input is one line of its own; the good case beside them still runs.
TEST(CheckTool, BadInputsAreOneLineEachAndTheOtherCasesRun) {
    TestDirectory directory;
    fs::create_directories(directory.path / "empty");
    writeFileBytes(directory.path / "empty/NOTES.TXT", "no program here\n");
    fs::create_directories(directory.path / "orphan");
    writeFileBytes(directory.path / "orphan/ZAHL.IN", "1\n");
    writeFileBytes(directory.path / "orphan/ZAHL.OUT", "2\n");
    writeTavoio(directory.path / "unreadable");
    writeFileBytes(directory.path / "unreadable/HELLO.TTX", helloSource);
    fs::create_directories(directory.path / "unreadable/HELLO.IN");
    writeTavoio(directory.path / "good");
    writeFileBytes(directory.path / "good/HELLO.TTX", helloSource);
    ProgramRun run = check(directory.path, "empty orphan unreadable good missing.TTX");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(withoutTime(run.out),
              "ERROR   empty: keine Fälle im Ordner (keine Quelle .TTX und keine Codedatei)\n"
              "ERROR   orphan/ZAHL.OUT: kein Programm dazu (ZAHL.TTX oder eine Codedatei)\n"
              "ERROR   unreadable/HELLO.TTX: Eingabe unreadable/HELLO.IN nicht lesbar: ist ein Verzeichnis\n"
              "PASS    good/HELLO.TTX\n"
              "ERROR   missing.TTX: nicht gefunden\n"
              "5 Fälle: 1 PASS, 0 FAIL, 4 ERROR, 0 TIMEOUT\n");
    ProgramRun none = check(directory.path, "");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("Aufruf: tavo-check"), std::string::npos);
}

// All passing: exit 0, one job at a time gives the same lines; --raw does for
// every case what NAME.RAW does for one (without it the echo program waits
// in vain: host mode feeds nothing to its receiver).
TEST(CheckTool, AllPassingExitsZeroWithAnyNumberOfJobs) {
    TestDirectory directory;
    fs::path folder = directory.path / "echo";
    fs::create_directories(folder);
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        writeFileBytes(folder / (std::string(name) + ".TTX"), echoSource);
        writeFileBytes(folder / (std::string(name) + ".IN"), std::string(name) + ".");
        writeFileBytes(folder / (std::string(name) + ".OUT"), std::string(name) + ".!\n");
    }
    const char* expected = "PASS    echo/ONE.TTX\nPASS    echo/THREE.TTX\nPASS    echo/TWO.TTX\n3 Fälle: 3 PASS, 0 FAIL, 0 ERROR, 0 TIMEOUT\n";
    for (const char* jobs : {"", "--jobs 1 ", "-j 2 "}) {
        ProgramRun run = check(directory.path, std::string(jobs) + "--raw echo");
        EXPECT_EQ(run.exitCode, 0) << jobs << run.err;
        EXPECT_EQ(withoutTime(run.out), expected) << jobs;
    }
    ProgramRun hostMode = check(directory.path, "--max-cycles 2000000 echo/ONE.TTX");
    EXPECT_EQ(hostMode.exitCode, 1);
    EXPECT_EQ(withoutTime(hostMode.out), "TIMEOUT echo/ONE.TTX: Zyklengrenze erreicht; Zeile 1: erwartet \"ONE.!\", die Ausgabe endet vorher\n"
              "1 Fall: 0 PASS, 0 FAIL, 0 ERROR, 1 TIMEOUT\n");
}

// Ctrl-C ends every board at once: the cases that ended keep their lines,
// the summary says how far it came, the JUnit file marks the rest skipped.
TEST(CheckTool, CtrlCEndsEveryBoardAndPrintsTheSummarySoFar) {
    TestDirectory directory;
    fs::path folder = directory.path / "cases";
    writeTavoio(folder);
    writeFileBytes(folder / "AAA.TTX", helloSource);
    for (const char* name : {"LOOP1", "LOOP2", "LOOP3"})
        writeFileBytes(folder / (std::string(name) + ".TTX"), "         ORG $8000\nSTAY     BRA STAY\n");
    // One SIGINT, as a terminal's Ctrl-C gives each process: without
    // --foreground timeout signals the child and then its whole group again,
    // and the second one ends the tool at once, as it should.
    ProgramRun run = runProgram("cd '" + directory.path.string() + "' && timeout --foreground -s INT --preserve-status 1 '" +
                                std::string(TAVO_BUILD_DIR) + "/tavo-check' --timeout 30 --junit r.xml cases");
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_EQ(withoutTime(run.out),
              "PASS    cases/AAA.TTX\nabgebrochen nach 1 von 4 Fällen: 1 PASS, 0 FAIL, 0 ERROR, 0 TIMEOUT\n");
    std::string xml = readFileBytes(directory.path / "r.xml");
    EXPECT_NE(xml.find("tests=\"4\" failures=\"0\" errors=\"0\" skipped=\"3\""), std::string::npos) << xml;
}
