// tavo's command line: --help and --version answer on stdout and end; anything
// else is refused with the usage on stderr and never starts the menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/version.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome runTavo(const std::string& arguments) {
    std::filesystem::path errFile = std::filesystem::temp_directory_path() / ("tavo_cmdline_" + std::to_string(getpid()));
    // stdin from /dev/null: a menu started by mistake fails at once instead of waiting for keys.
    std::string command = std::string(TAVO_BUILD_DIR) + "/tavo " + arguments + " </dev/null 2>" + errFile.string();
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[512];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, got);
    int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::filesystem::remove(errFile);
    return outcome;
}

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* arguments : {"--help", "-h"}) {
        Outcome help = runTavo(arguments);
        EXPECT_EQ(help.exitCode, 0) << arguments;
        EXPECT_TRUE(help.out.starts_with("Aufruf: tavo")) << help.out;
        EXPECT_EQ(help.err, "") << arguments;
    }
    for (const char* arguments : {"--version", "-V"}) {
        Outcome version = runTavo(arguments);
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
        Outcome outcome = runTavo(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments;
        EXPECT_EQ(outcome.out, "") << c.arguments;
        EXPECT_TRUE(outcome.err.starts_with(c.complaint)) << c.arguments << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("Aufruf: tavo"), std::string::npos) << c.arguments;
    }
}
