// Helpers for the assembler tests: a session on a test directory, sources run
// from memory or from files, bytes written as "86 34".
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "assembler/assembler_run.h"
#include "platform/cp437.h"
#include "support/test_session.h"

// "86 34 ..." for a byte string.
inline std::string hexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// What a run over an in-memory source left.
struct MemoryResult {
    std::string bytes;          // the code image
    uint16_t startAddress = 0;
    bool noError = true;        // no line error and no failed fix-up
    std::string errorMessage;   // line 6 of the error panel, or the fix-up message
    std::string errorPanel[6];
    uint16_t locationCounter = 0;
    uint16_t variableCounter = 0;
    bool addressWrapped = false;
    int32_t errorLine = 0;      // the line error's line, or the failed fix-up's
    int32_t errorColumn = 0;    // ... and its column
    int32_t linesRead = 0;      // the main file's line counter at the end
    uint32_t byteCount = 0;
};

struct AssemblerTest : ::testing::Test {
    TestDirectory directory;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    AssemblerTest() { initTestSession(*session, directory.path); }

    // Lines joined with CR LF; a final line end is added.
    static std::string source(std::initializer_list<std::string_view> lines) {
        std::string text;
        for (std::string_view line : lines) {
            text += line;
            text += "\r\n";
        }
        return text;
    }

    // The line loop and the fix-ups over text, as a run does them, without files.
    // directLines off: every line through the scanner (see assembleSimpleLine).
    MemoryResult assembleMemory(std::string_view text, bool directLines = true) {
        auto run = std::make_unique<AssemblerRun>(*session);
        initAssemblerRun(*run);
        run->directLines = directLines;
        openSourceText(*run, run->reader.mainFile, text);
        assembleSource(*run);
        MemoryResult result;
        if (run->reader.noError) {
            std::string message;
            resolveFixups(*run, message);
            result.errorLine = run->fixupFailure.line;
            result.errorColumn = run->fixupFailure.column;
            result.noError = run->reader.noError;
            result.errorMessage = message;
        } else {
            result.noError = false;
            result.errorLine = run->reader.errorLine;
            result.errorColumn = run->reader.errorColumn;
            result.errorMessage = run->reader.errorPanel[5];
            for (int i = 0; i < 6; ++i) result.errorPanel[i] = run->reader.errorPanel[i];
        }
        result.bytes = codeImageBytes(run->codeImage, run->codeImage.byteCount);
        result.startAddress = run->codeImage.startAddress;
        result.locationCounter = run->locationCounter;
        result.variableCounter = run->variableCounter;
        result.addressWrapped = run->codeImage.addressWrapped;
        result.linesRead = run->reader.mainLine;
        result.byteCount = run->codeImage.byteCount;
        closeSourceFiles(*run);
        return result;
    }

    // Bytes of one statement (indented), or the error message.
    std::string bytesOf(std::string_view statement) {
        std::string line = " ";
        line += statement;
        MemoryResult result = assembleMemory(source({line}));
        return result.noError ? hexBytes(result.bytes) : result.errorMessage;
    }

    std::string fileText(std::string_view name) { return readFileBytes(directory.path / name); }
    void writeFile(std::string_view name, std::string_view bytes) { writeFileBytes(directory.path / name, bytes); }
};
