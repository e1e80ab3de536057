// tavo's command line: --help and --version answer on stdout and end; anything
// else is refused with the usage on stderr and never starts the menu.
#include <gtest/gtest.h>

#include <string>

#include "platform/version.h"
#include "tests/support/run_program.h"

namespace {

// stdin from /dev/null: a menu started by mistake fails at once instead of waiting for keys.
ProgramRun runTavo(const std::string& arguments) { return runProgram(std::string(TAVO_BUILD_DIR) + "/tavo " + arguments); }

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* arguments : {"--help", "-h"}) {
        ProgramRun help = runTavo(arguments);
        EXPECT_EQ(help.exitCode, 0) << arguments;
        EXPECT_TRUE(help.out.starts_with("Aufruf: tavo")) << help.out;
        EXPECT_EQ(help.err, "") << arguments;
    }
    for (const char* arguments : {"--version", "-V"}) {
        ProgramRun version = runTavo(arguments);
        EXPECT_EQ(version.exitCode, 0) << arguments;
        EXPECT_EQ(version.out, "tavo (TAVO-Kleinsystem) " + std::string(programVersion()) + "\n");
    }
}

TEST(CommandLine, BadCommandLineExitsTwoWithTheUsageOnStandardError) {
    struct Case {
        const char* arguments;
        const char* complaint;
    };
    for (const Case& c : {Case{"--bogus", "tavo: unbekannte Option \"--bogus\""},
                          Case{"-q", "tavo: unbekannte Option \"-q\""},
                          Case{"-qV", "tavo: unbekannte Option \"-q\""},
                          Case{"--help=x", "tavo: unbekannte Option \"--help=x\""},
                          Case{"PROG.TTX", "tavo: unerwartetes Argument \"PROG.TTX\""}}) {
        ProgramRun outcome = runTavo(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_EQ(outcome.out, "") << c.arguments;
        EXPECT_TRUE(outcome.err.starts_with(c.complaint)) << c.arguments << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("Aufruf: tavo"), std::string::npos) << c.arguments;
    }
}
