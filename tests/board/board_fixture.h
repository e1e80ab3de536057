// Shared helpers of the board tests: a chip with bytes loaded, the code files
// of the build folder, and a small PC side that drives the in-process board
// through virtual_board.h exactly as the serial layer does.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "board/boot_rom.h"
#include "board/hc11.h"
#include "board/virtual_board.h"
#include "board/virtual_board_internal.h"

namespace boardtest {

// A chip in special test mode with the chip selects as the monitor sets them
// (CSPROG: 32 KB at $8000, no stretch), PC at 0x8000 with the bytes there.
struct Chip {
    hc11::Board board;
    Chip() {
        hc11::powerUp(board, hc11::ResetMode::SpecialTest);
        hc11::writeSlow(board, 0x105C, 0x00, board.cpu.cycles);  // CSSTRH
        hc11::writeSlow(board, 0x105D, 0x05, board.cpu.cycles);  // CSCTL
        board.cpu.pc = 0x8000;
        board.cpu.sp = 0x03FF;
    }
    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) hc11::pokeByte(board, address++, byte);
    }
    void code(std::initializer_list<uint8_t> bytes) { load(board.cpu.pc, bytes); }
    int step() { return hc11::step(board); }
    hc11::Cpu& cpu() { return board.cpu; }
    uint8_t peek(uint16_t address) { return hc11::peekByte(board, address); }
};

struct CodeFileBytes {
    uint16_t start = 0;
    std::vector<uint8_t> bytes;
};

inline CodeFileBytes readCodeFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CodeFileBytes code;
    if (all.size() < 128) return code;
    code.start = static_cast<uint16_t>(all[0] | all[1] << 8);
    unsigned count = static_cast<unsigned>(all[2] | all[3] << 8);
    for (unsigned i = 0; i < count && 128 + i < all.size(); ++i) code.bytes.push_back(all[128 + i]);
    return code;
}

inline std::filesystem::path buildFile(const std::string& name) { return std::filesystem::path(TAVO_BUILD_DIR) / name; }

// The PC end of the line. Its rates are those of the board's standard 8 MHz
// crystal; at another crystal they scale with it, as the PC's divisors do.
struct Pc {
    VirtualBoard* board = nullptr;
    uint32_t crystalHz = 8000000;
    explicit Pc(const std::string& stateFile = "", uint32_t crystal = 8000000) : crystalHz(crystal) {
        VirtualBoardOptions options;
        options.paced = false;
        options.stateFile = stateFile;
        options.crystalHz = crystal;
        board = createVirtualBoard(options);
    }
    ~Pc() { destroyVirtualBoard(board); }
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    hc11::Board& chip() { return virtualBoardChip(*board); }
    void baud(uint32_t rate) {
        setPcLineBaud(*board, static_cast<uint32_t>(uint64_t{rate} * crystalHz / 8000000));
    }
    void send(uint8_t byte) { sendPcByte(*board, byte); }
    void send(std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) send(byte);
    }
    void sendWord(uint16_t value) {
        send(static_cast<uint8_t>(value >> 8));
        send(static_cast<uint8_t>(value));
    }
    void waitMs(uint32_t milliseconds) { runVirtualBoardMs(*board, milliseconds); }
    bool available() { return pcByteReady(*board); }
    // Waits up to timeoutMs of board time; -1 if nothing came.
    int receive(uint32_t timeoutMs = 3000) {
        uint8_t byte = 0;
        if (takePcByte(*board, byte)) return byte;
        if (!runUntilPcByte(*board, timeoutMs * 1000)) return -1;
        takePcByte(*board, byte);
        return byte;
    }
    void drain() {
        uint8_t byte = 0;
        while (takePcByte(*board, byte)) {
        }
    }

    // The bootstrap dialogue of the Mon and eXec commands: reset, FFh, the block
    // with its echoes, 2 x delay, drain, monitor speed; then the monitor's first byte.
    int boot(const std::vector<uint8_t>& block, uint32_t delayMs = 18) {
        resetVirtualBoard(*board, BoardResetMode::Bootstrap);
        baud(1200);
        drain();
        waitMs(delayMs);
        send(0xFF);
        for (std::size_t i = 0; i < 256; ++i) {
            send(i < block.size() ? block[i] : 0);
            drain();
        }
        waitMs(2 * delayMs);
        drain();
        baud(9600);
        return receive();
    }
    // The register exchange: returns the eleven bytes the board sent; replies
    // with them (read) or with the given ones (write).
    std::vector<uint8_t> exchange(const std::vector<uint8_t>* replacement = nullptr) {
        send(0);
        std::vector<uint8_t> frame;
        for (int i = 0; i < 11; ++i) {
            int byte = receive();
            frame.push_back(static_cast<uint8_t>(byte));
            send(replacement ? (*replacement)[static_cast<std::size_t>(i)] : static_cast<uint8_t>(byte));
        }
        return frame;
    }
    uint8_t readMemory(uint16_t address) {
        send(2);
        sendWord(address);
        send(1);
        return static_cast<uint8_t>(receive());
    }
    void writeMemory(uint16_t address, const std::vector<uint8_t>& bytes) {
        for (std::size_t done = 0; done < bytes.size(); done += 128) {
            std::size_t count = std::min<std::size_t>(128, bytes.size() - done);
            send(1);
            sendWord(static_cast<uint16_t>(address + done));
            send(static_cast<uint8_t>(count));
            for (std::size_t i = 0; i < count; ++i) send(bytes[done + i]);
        }
    }
    // readRegisters, new PC, writeRegisters, Go.
    void startAt(uint16_t address) {
        std::vector<uint8_t> frame = exchange();
        frame[9] = static_cast<uint8_t>(address >> 8);
        frame[10] = static_cast<uint8_t>(address);
        exchange(&frame);
        send(4);
    }
};

}  // namespace boardtest
