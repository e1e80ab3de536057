// The boot ROM answers at $BF00-$BFFF only: the external RAM above it, here
// with the chip in special test mode and the boot ROM on as the monitor leaves
// it for a program, reads and writes as RAM, also through the decoded path.
#include "board_fixture.h"

TEST(BoardMemoryMap, ExternalRamAboveTheBootRom) {
    hc11::Board board;
    hc11::powerUp(board, hc11::ResetMode::Bootstrap);
    hc11::writeSlow(board, 0x103C, 0xE5, board.cpu.cycles);  // HPRIO: special test, boot ROM on
    for (uint16_t address : {0xC000, 0xD0F0, 0xFDFF}) {
        hc11::pokeByte(board, address, 0x5A);
        EXPECT_EQ(hc11::peekByte(board, address), 0x5A) << std::hex << address;
        hc11::writeSlow(board, address, 0xA5, board.cpu.cycles);
        EXPECT_EQ(hc11::readSlow(board, address, board.cpu.cycles), 0xA5) << std::hex << address;
    }
    EXPECT_EQ(hc11::peekByte(board, 0xBF00), hc11::readSlow(board, 0xBF00, board.cpu.cycles));
    EXPECT_EQ(hc11::peekByte(board, 0xBF00), 0x8E);  // the boot ROM's first instruction, LDS #
}
