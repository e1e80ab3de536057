// A program run from the tests as the shell runs it: its standard output and
// standard error apart, and its exit status.
#pragma once
#include <string>
#include <string_view>

struct ProgramRun {
    int exitCode = -1;  // -1: it did not end by itself (a signal) or could not start
    std::string out, err;
};

// Runs the shell command with these bytes on its standard input, or with
// /dev/null there when input is null (a program that would wait for keys
// fails at once instead).
ProgramRun runProgram(const std::string& command, const std::string* input = nullptr);
