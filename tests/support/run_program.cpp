#include "tests/support/run_program.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun runProgram(const std::string& command, const std::string* input) {
    static int runs = 0;
    std::string unique = std::to_string(getpid()) + "_" + std::to_string(++runs);
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::filesystem::path errFile = dir / ("tavo_run_err_" + unique);
    std::filesystem::path inFile = dir / ("tavo_run_in_" + unique);
    if (input) std::ofstream(inFile, std::ios::binary) << *input;
    std::string line = command + " <" + (input ? inFile.string() : "/dev/null") + " 2>" + errFile.string();
    ProgramRun result;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[512];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
        int status = pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(errFile);
    if (input) std::filesystem::remove(inFile);
    return result;
}
