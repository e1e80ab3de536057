// The serial line to the board: a real device through termios (8N1, raw, no
// flow control), or the built-in virtual board in lock-step with the PC side.
// Owned by the target link; the record lives in the session for the whole run.
#pragma once
#include <cstdint>
#include <string>

struct VirtualBoard;  // board/virtual_board.h

enum class LinkBackend : uint8_t { None, SerialDevice, VirtualBoard };

struct SerialPort {
    LinkBackend backend = LinkBackend::None;
    int fd = -1;                         // SerialDevice
    std::string deviceName;              // for messages
    uint32_t baud = 0;                   // current line speed
    VirtualBoard* board = nullptr;       // VirtualBoard: created on first use, lives for the run
};
