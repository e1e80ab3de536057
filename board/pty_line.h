// The line speed the PC side has set on a serial device or pseudo-terminal
// (also a rate that termios has no B-constant for).
#pragma once
#include <cstdint>

// The output speed in baud of the terminal fd, or 0 if it cannot be read.
uint32_t terminalLineSpeed(int fd);
