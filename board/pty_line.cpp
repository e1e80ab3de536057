// termios2 (TCGETS2) carries the speed as a number, so arbitrary rates set
// with BOTHER are read as they are. It lives in its own file because the
// kernel's termbits.h and the C library's termios.h cannot meet.
#include "board/pty_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

uint32_t terminalLineSpeed(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
    return settings.c_ospeed;
}
