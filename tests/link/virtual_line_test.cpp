// The bootstrap dialogue over the virtual board's bit-level line: its boot ROM
// takes our block at 1200 baud and runs it; the block answers at 9600 baud.
#include "board/virtual_board.h"
#include "link/bootstrap.h"
#include "tests/link/link_script_support.h"

namespace {

struct VirtualLine : ScriptedLink {
    void SetUp() override {
        ScriptedLink::SetUp();
        detachLinkScript(session.serial);  // the real virtual board
        session.settings.boardFile = (directory.path / "VBOARD.EEP").string();
    }
    void TearDown() override {
        if (session.board) destroyVirtualBoard(session.board);
    }
};

TEST_F(VirtualLine, BootBlockRunsAndAnswersAtTheMonitorSpeed) {
    // Monitor speed, about 200 ms of waiting (the PC drains its input meanwhile), then 'Z'.
    writeCode("URLADER.TCD", 0x0000,
              {0x86, 0x30, 0xB7, 0x10, 0x2B, 0x86, 0x0C, 0xB7, 0x10, 0x2D, 0xCE, 0xFF, 0xFF, 0x09, 0x26,
               0xFD, 0xB6, 0x10, 0x2E, 0x84, 0x80, 0x27, 0xF9, 0x86, 0x5A, 0xB7, 0x10, 0x2F, 0x20, 0xFE});
    beginLinkCommand(session);
    ASSERT_TRUE(bootTarget(session)) << session.panel.lines[4];
    EXPECT_EQ(session.serial.backend, LineBackend::Peer);
    EXPECT_EQ(session.serial.peer.context, &session);
    EXPECT_EQ(session.serial.baud, 9600u);
    EXPECT_EQ(receiveByte(session), 'Z');
    EXPECT_FALSE(linkAborted(session));
    // A board that stays silent from then on: the test console gives up.
    EXPECT_EQ(receiveByte(session), 0);
    EXPECT_TRUE(linkAborted(session));
}

}  // namespace
