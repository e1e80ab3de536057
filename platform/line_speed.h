// Line speeds as numbers, also those without a termios B-constant (a 4.9152
// MHz crystal gives 5760 baud at the monitor's divisor): the kernel's termios2
// interface. It lives in a file of its own because the kernel's termbits.h and
// the C library's termios.h cannot meet in one translation unit.
#pragma once
#include <cstdint>

// Sets input and output speed of the terminal fd to baud, the other settings
// left as they are; false if the kernel refuses.
bool setLineSpeedNumber(int fd, uint32_t baud);
// The output speed in baud of the terminal fd (also the far end of a
// pseudo-terminal: the master reports the slave's settings), 0 if unknown.
uint32_t terminalLineSpeed(int fd);
