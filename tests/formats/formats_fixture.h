// Helpers for the code file tests: a session on a test directory, files put
// there and read back, bytes written as "86 34".
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "tests/support/test_session.h"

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

struct FormatsTest : ::testing::Test {
    TestDirectory directory;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    FormatsTest() { initTestSession(*session, directory.path); }

    std::string fileText(std::string_view name) { return readFileBytes(directory.path / name); }
    void writeFile(std::string_view name, std::string_view bytes) { writeFileBytes(directory.path / name, bytes); }
    std::string screen() const { return screenToText(session->console.screen); }
};
