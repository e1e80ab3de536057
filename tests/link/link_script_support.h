// Shared pieces of the link and monitor tests: a session talking to a scripted
// peer, code files written byte by byte, and the register exchange as a script.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/line.h"
#include "link/protocol.h"
#include "shell/session.h"
#include "tests/support/link_script.h"
#include "tests/support/test_session.h"

struct ScriptedLink : ::testing::Test {
    TestDirectory directory;
    Session session;
    LinkScript script;

    void SetUp() override {
        initTestSession(session, directory.path);
        attachLinkScript(session.serial, script);
    }

    // A code file as the assembler writes it: header record, data records.
    void writeCode(const std::string& name, uint16_t start, const std::vector<uint8_t>& bytes) {
        writeFileBytes(directory.path / name, tcdFile(start, std::string(bytes.begin(), bytes.end())));
    }

    std::string panelLine(int line) const { return session.panel.lines[line - 1]; }
    std::string screenRow(int row) const {
        std::string text = screenRowText(session.console.screen, row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::string screen() const { return screenToText(session.console.screen); }

    void expectScriptDone() {
        EXPECT_EQ(script.failure, "");
        EXPECT_TRUE(scriptFinished(script)) << "script stopped at step " << script.next << " of "
                                            << script.steps.size();
    }
};

inline std::vector<uint8_t> countingBytes(std::size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The eleven frame bytes in line order: SP-8 high, low, CCR, B, A, X, Y, PC.
inline std::vector<uint8_t> frameLineBytes(const RegisterFrame& frame) {
    uint16_t sp = static_cast<uint16_t>(frame.sp - 8);
    return {static_cast<uint8_t>(sp >> 8), static_cast<uint8_t>(sp), frame.ccr,
            static_cast<uint8_t>(frame.d), static_cast<uint8_t>(frame.d >> 8),
            static_cast<uint8_t>(frame.x >> 8), static_cast<uint8_t>(frame.x),
            static_cast<uint8_t>(frame.y >> 8), static_cast<uint8_t>(frame.y),
            static_cast<uint8_t>(frame.pc >> 8), static_cast<uint8_t>(frame.pc)};
}

// The board hands out its frame; the PC echoes every byte.
inline void scriptRegisterRead(LinkScript& script, const RegisterFrame& board) {
    scriptExpect(script, {0x00});
    for (uint8_t byte : frameLineBytes(board)) {
        scriptReply(script, {byte});
        scriptExpect(script, {byte});
    }
}

// The board asks byte by byte (showing its old frame); the PC answers with the new one.
inline void scriptRegisterWrite(LinkScript& script, const RegisterFrame& board, const RegisterFrame& written) {
    scriptExpect(script, {0x00});
    std::vector<uint8_t> old = frameLineBytes(board), fresh = frameLineBytes(written);
    for (std::size_t i = 0; i < old.size(); ++i) {
        scriptReply(script, {old[i]});
        scriptExpect(script, {fresh[i]});
    }
}

inline void scriptReadByte(LinkScript& script, uint16_t address, uint8_t value) {
    scriptExpect(script, {0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x01});
    scriptReply(script, {value});
}
