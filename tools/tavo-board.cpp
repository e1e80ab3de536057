// tavo-board: the virtual TAVO board outside the PC program.
//
//   tavo-board [--state FILE] [--crystal HZ]
//       The board on a pseudo-terminal, in real time. Prints the terminal's
//       path; give it to tavo as PORT= in RIREDARO.TTX. The line model takes
//       the PC side's speed from the terminal settings. Commands on standard
//       input: b (reset into bootstrap mode), s (reset into single-chip mode),
//       e (reset into expanded mode), q (quit). EEPROM and CONFIG are kept in
//       FILE (default VBOARD.EEP in the current directory).
//
//   tavo-board --run FILE [--max-cycles N] [--trace] [--dump ADDR:COUNT]
//              [--fill BYTE] [--crystal HZ] [--vcd VCD]
//       Runs a user program headless (a code file of any format: .TCD, S19,
//       Intel HEX, ELF) on the chip as the monitor leaves it (special test
//       mode, chip selects and DDRA set as URLADER sets them): each segment
//       loaded at its address, started at the file's entry with SP = $03FF.
//       Its terminal requests are served here: its characters go to standard
//       output, key requests are answered from standard input, cursor
//       positions are ignored. Ends at =eop (exit 0), at an illegal opcode,
//       an uninitialised interrupt or =bkpt (exit 2, register line and
//       instruction on standard error), after N E cycles (exit 3), or at TEST
//       ($00), which hangs a real chip in this mode until reset (exit 4, with
//       its address). --trace writes one line per instruction to standard
//       error; --dump prints COUNT bytes from ADDR (hexadecimal) at the end;
//       --fill gives the byte external RAM holds at power-up (hexadecimal,
//       default 41, an undefined opcode). --vcd writes the pins of the run
//       to VCD as a Value Change Dump (board/vcd.h); a file that cannot be
//       written stops it before the run (exit 1).
//
//   --crystal HZ: the board's crystal (decimal, 1000000 to 20000000, default
//       8000000); E is a quarter of it, and every speed on the board with it.
//
//   tavo-board --list-ports | --help | --version
//       The serial adapters under /dev/serial/by-id; the usage; the version.
//       A bad command line gives the usage on standard error and exit 2.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/hc11.h"
#include "board/pty_line.h"
#include "board/virtual_board.h"
#include "board/vcd.h"
#include "board/virtual_board_internal.h"
#include "link/code_formats.h"
#include "monitor/disassembler.h"
#include "platform/arena.h"
#include "platform/console.h"
#include "platform/command_line.h"
#include "platform/safe_replace.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-board [--state DATEI] [--crystal HZ]\n"
    "        tavo-board --run PROGRAMM [--max-cycles N] [--trace] [--dump ADR:ANZAHL]\n"
    "                   [--fill BYTE] [--crystal HZ] [--vcd DATEI]\n"
    "        tavo-board --list-ports | --help | --version\n"
    "        (N und HZ dezimal, ADR, ANZAHL und BYTE hexadezimal)\n"
    "\n"
    "  --state DATEI       EEPROM und CONFIG des virtuellen Boards (Vorgabe VBOARD.EEP)\n"
    "  --run PROGRAMM      Codedatei ohne PC-Programm ausführen\n"
    "  --max-cycles N      nach N E-Takten abbrechen (Ende 3)\n"
    "  --trace             jeden Befehl auf der Fehlerausgabe zeigen\n"
    "  --dump ADR:ANZAHL   am Ende ANZAHL Bytes ab ADR zeigen\n"
    "  --fill BYTE         Inhalt des externen RAM beim Einschalten (Vorgabe 41)\n"
    "  --crystal HZ        Quarzfrequenz des Boards (Vorgabe 8000000)\n"
    "  --vcd DATEI         die Pins des Laufs als Value Change Dump in DATEI\n"
    "  --list-ports        serielle Adapter unter /dev/serial/by-id zeigen\n"
    "  -h, --help          diese Hilfe\n"
    "  -V, --version       Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-board", usageText, reason); }

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string registerLine(const hc11::Cpu& cpu) {
    std::string line = "PC=" + hex4(cpu.pc) + "  A=" + hex4(static_cast<unsigned>(cpu.a << 8 | cpu.b)) +
                       "  X=" + hex4(cpu.x) + "  Y=" + hex4(cpu.y) + "  S=" + hex4(cpu.sp) + "   ";
    const char letters[] = "SXHINZVC";
    for (int bit = 7; bit >= 0; --bit) {
        line += ' ';
        line += letters[7 - bit];
        line += (cpu.ccr >> bit) & 1 ? '1' : '0';
    }
    return line;
}

std::string instructionLine(const hc11::Board& board, uint16_t address) {
    uint8_t bytes[5];
    for (int i = 0; i < 5; ++i) bytes[i] = hc11::peekByte(board, static_cast<uint16_t>(address + i));
    int length = 0;
    std::string line = formatDisassembly(address, std::span<const uint8_t>(bytes, 5), length);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// --- --run --------------------------------------------------------------------------

bool stdinReady() {
    pollfd entry{0, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP));
}

int readKey() {
    unsigned char key = 0;
    ssize_t got = ::read(0, &key, 1);
    return got == 1 ? key : -1;
}

void writeDump(const hc11::Board& board, unsigned address, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (i % 16 == 0) std::printf("%s%s:", i ? "\n" : "", hex4(address + i).c_str());
        std::printf(" %02X", hc11::peekByte(board, static_cast<uint16_t>(address + i)));
    }
    if (count) std::printf("\n");
}

struct RunOptions {
    uint64_t maxCycles = 0;
    bool trace = false;
    bool dump = false;
    unsigned dumpAddress = 0, dumpCount = 0;
    uint8_t fill = hc11::externalFillByte;
    uint32_t crystalHz = hc11::crystalHz;
    std::string vcdPath;  // --vcd: the pins of the run as a Value Change Dump
};

int runProgram(const std::string& path, const RunOptions& run) {
    const uint64_t maxCycles = run.maxCycles;
    const bool trace = run.trace, dump = run.dump;
    const unsigned dumpAddress = run.dumpAddress, dumpCount = run.dumpCount;
    Arena arena;
    CodeProgram program;
    std::string failure;
    if (!readProgramPath(path, nullptr, 0, program, arena, failure)) {
        std::fprintf(stderr, "tavo-board: %s\n", cp437ToUtf8(failure).c_str());
        return 1;
    }
    hc11::Board board;
    board.crystalHz = run.crystalHz;
    hc11::powerUp(board, hc11::ResetMode::Bootstrap, run.fill);
    hc11::PinDump pins;
    if (!run.vcdPath.empty()) {
        int error = 0;
        if (!hc11::startPinDump(pins, board, run.vcdPath, error)) {
            std::fprintf(stderr, "tavo-board: VCD-Datei %s kann nicht geschrieben werden: %s\n", run.vcdPath.c_str(),
                         cp437ToUtf8(fileErrorText(error)).c_str());
            return 1;
        }
    }
    // The chip as the monitor leaves it for a program: special test mode with
    // the boot ROM's vectors, the chip selects as URLADER sets them (CSPROG:
    // 32 KB at $8000, no stretch; the general-purpose one off), PA3 an output
    // for OC5, SCI at BAUD $30 (9615 baud at 8 MHz), timer at E/1.
    const uint8_t setUp[][2] = {{0x3C, 0xE5}, {0x5C, 0x00}, {0x5D, 0x05}, {0x5E, 0x00}, {0x5F, 0x07},
                                {0x01, 0x08}, {0x2B, 0x30}, {0x2D, 0x0C}};
    for (const auto& entry : setUp)
        hc11::writeSlow(board, static_cast<uint16_t>(0x1000 | entry[0]), entry[1], board.cpu.cycles);
    hc11::setPcBaud(board, hc11::eClock(board) / (16 * 13));  // the PC at the board's own rate
    // Every segment where it belongs; the memory between them stays as it is.
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) hc11::pokeByte(board, static_cast<uint16_t>(address + i), bytes[i]);
    });
    board.cpu.pc = program.entryAddress;
    board.cpu.sp = 0x03FF;
    board.cpu.ccr = 0xD0;

    auto stop = [&](int code, const char* why) {
        std::fflush(stdout);
        if (why) {
            std::fprintf(stderr, "%s\n%s\n%s\n", why, registerLine(board.cpu).c_str(),
                         instructionLine(board, board.cpu.pc).c_str());
        }
        if (dump) writeDump(board, dumpAddress, dumpCount);
        std::fflush(stdout);
        int error = 0;
        if (!hc11::finishPinDump(pins, board, error)) {
            std::fprintf(stderr, "tavo-board: VCD-Datei %s nicht vollständig geschrieben: %s\n", run.vcdPath.c_str(),
                         cp437ToUtf8(fileErrorText(error)).c_str());
            return 1;
        }
        return code;
    };

    int cursorBytes = 0;  // row and column still to come after a cursor request
    const uint64_t limit = maxCycles ? board.cpu.cycles + maxCycles : UINT64_MAX;
    // The core stops before an undefined code runs (the pseudo-instructions
    // among them), at an interrupt that nobody handles and when a byte
    // reaches the PC.
    const unsigned stops = hc11::stopAtTrap | hc11::stopAtUnhandled | hc11::stopAtPcByte;
    for (;;) {
        if (board.cpu.cycles >= limit) return stop(3, "Zyklengrenze erreicht");
        hc11::RunStop why;
        if (trace) {
            // One instruction at a time; its line is written once it has run.
            uint64_t cycles = board.cpu.cycles;
            std::string instruction = instructionLine(board, board.cpu.pc), registers = registerLine(board.cpu);
            why = hc11::runUntil(board, cycles + 1, stops);
            if (why != hc11::RunStop::Trap)
                std::fprintf(stderr, "%-60s %s  %llu\n", instruction.c_str(), registers.c_str(),
                             static_cast<unsigned long long>(cycles));
        } else {
            why = hc11::runUntil(board, limit, stops);
        }
        if (why == hc11::RunStop::Test) {
            // A real chip in this mode now counts on its address bus until
            // reset: nothing more would come from it.
            std::string text = "TEST-Befehl bei $" + hex4(board.testAddress) + ": das Board hängt bis zum Reset";
            return stop(4, text.c_str());
        }
        if (why == hc11::RunStop::Trap) {
            uint8_t opcode = hc11::peekByte(board, board.cpu.pc);
            if (opcode == 0x4E) return stop(0, nullptr);
            if (opcode == 0x87 || opcode == 0xC7) {
                board.cpu.pc = static_cast<uint16_t>(board.cpu.pc + 1);  // =tron / =troff: nothing to trace here
                continue;
            }
            return stop(2, opcode == 0x4B ? "Haltepunkt" : "Illegaler Opcode");
        }
        // An interrupt whose pseudo-vector holds no jump: nobody handles it.
        if (why == hc11::RunStop::Unhandled) return stop(2, "nicht initialisierter Interrupt");
        while (!board.pcInbox.empty()) {
            uint8_t byte = board.pcInbox.front();
            board.pcInbox.pop_front();
            int64_t now = static_cast<int64_t>(board.cpu.cycles) * hc11::subCycles;
            if (cursorBytes > 0) {
                --cursorBytes;
                hc11::pcTransmit(board, byte, now);
            } else if (byte == 1) {
                std::fflush(stdout);
                hc11::pcTransmit(board, stdinReady() ? 1 : 0, now);
            } else if (byte == 2) {
                std::fflush(stdout);
                int key = readKey();
                hc11::pcTransmit(board, static_cast<uint8_t>(key < 0 ? 0 : key), now);
            } else if (byte == 30) {
                cursorBytes = 2;
                hc11::pcTransmit(board, 30, now);
            } else {
                hc11::pcTransmit(board, byte, now);
                std::putchar(byte);
            }
        }
    }
}

// --- the board on a pseudo-terminal -------------------------------------------------------

uint32_t speedFromTermios(int fd) {
    uint32_t speed = terminalLineSpeed(fd);
    if (speed) return speed;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return 0;
    switch (cfgetospeed(&settings)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    default: return 0;
    }
}

int runTerminal(const std::string& stateFile, uint32_t crystalHz) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("tavo-board: Pseudoterminal");
        return 1;
    }
    const char* slaveName = ptsname(master);
    {
        // Raw from the start, so that the bytes pass unchanged even before the
        // PC side sets the line up.
        int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            termios settings{};
            tcgetattr(slave, &settings);
            cfmakeraw(&settings);
            cfsetspeed(&settings, B1200);
            tcsetattr(slave, TCSANOW, &settings);
            ::close(slave);
        }
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::printf("%s\n", slaveName);
    std::printf("Virtuelles TAVO-System an %s (PORT=%s). Befehle: b = Reset Bootstrap, s = Reset Single-Chip, "
                "e = Reset Expanded, q = Ende\n",
                slaveName, slaveName);
    std::fflush(stdout);

    VirtualBoardOptions options;
    options.paced = false;  // paced here against the wall clock
    options.stateFile = stateFile;
    options.crystalHz = crystalHz;
    VirtualBoard* board = createVirtualBoard(options);
    hc11::Board& chip = virtualBoardChip(*board);
    uint32_t speed = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point startWall = Clock::now();
    uint64_t startCycle = chip.cpu.cycles;
    Clock::time_point lastSpeedCheck{};
    std::string command;
    bool quit = false;
    while (!quit) {
        pollfd entries[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
        int ready = ::poll(entries, 2, 1);
        bool peerAbsent = ready > 0 && (entries[0].revents & POLLHUP);
        if (peerAbsent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Clock::time_point now = Clock::now();
        if (now - lastSpeedCheck > std::chrono::milliseconds(20)) {
            lastSpeedCheck = now;
            uint32_t current = speedFromTermios(master);
            if (current && current != speed) {
                speed = current;
                setPcLineBaud(*board, speed);
            }
        }
        if (entries[0].revents & POLLIN) {
            uint8_t buffer[256];
            ssize_t count = ::read(master, buffer, sizeof buffer);
            int64_t wireNow = static_cast<int64_t>(chip.cpu.cycles) * hc11::subCycles;
            for (ssize_t i = 0; i < count; ++i) hc11::pcTransmit(chip, buffer[i], wireNow);
        }
        if (entries[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            ssize_t count = ::read(0, buffer, sizeof buffer);
            if (count <= 0) {
                entries[1].fd = -1;
            }
            for (ssize_t i = 0; i < count; ++i) {
                char key = buffer[i];
                if (key == '\n') {
                    if (command == "b") resetVirtualBoard(*board, BoardResetMode::Bootstrap);
                    if (command == "s") resetVirtualBoard(*board, BoardResetMode::SingleChip);
                    if (command == "e") resetVirtualBoard(*board, BoardResetMode::Expanded);
                    if (command == "q") quit = true;
                    if (!command.empty()) std::printf("ok\n");
                    std::fflush(stdout);
                    command.clear();
                } else if (key != '\r' && key != ' ') {
                    command += key;
                }
            }
            if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Board time follows the wall clock; a host that fell behind does not race.
        uint64_t wallCycles = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - startWall).count()) *
                              hc11::eClock(chip) / 1000000;
        uint64_t target = startCycle + wallCycles;
        if (target > chip.cpu.cycles + 100000) {
            startCycle = chip.cpu.cycles - wallCycles + 100000;
            target = chip.cpu.cycles + 100000;
        }
        runBoardTo(*board, target);
        while (!chip.pcInbox.empty()) {
            uint8_t byte = chip.pcInbox.front();
            if (::write(master, &byte, 1) == 1) {
                chip.pcInbox.pop_front();
                continue;
            }
            // Nobody has the terminal open: what the board sends is lost, as
            // on a cable that leads nowhere. A PC that does not read keeps
            // the last 64 KB.
            if (errno != EAGAIN) chip.pcInbox.clear();
            while (chip.pcInbox.size() > 65536) chip.pcInbox.pop_front();
            break;
        }
    }
    destroyVirtualBoard(board);
    ::close(master);
    return 0;
}

// The serial adapters the system names by their make and serial number, so
// that PORT= in RIREDARO.TTX stays right when the adapters are plugged in
// another order.
int listPorts() {
    const std::filesystem::path byId = "/dev/serial/by-id";
    std::error_code error;
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(byId, error)) {
        std::filesystem::path target = std::filesystem::canonical(entry.path(), error);
        lines.push_back(entry.path().string() + (error ? std::string() : "  -> " + target.string()));
    }
    std::sort(lines.begin(), lines.end());
    if (lines.empty()) std::printf("Keine seriellen Adapter unter %s gefunden\n", byId.c_str());
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string runFile;
    std::string stateFile = "VBOARD.EEP";
    RunOptions run;

    enum Option { Run = 256, MaxCycles, Trace, Dump, State, ListPorts, Fill, Crystal, Vcd };
    const option options[] = {
        {"run", required_argument, nullptr, Run},
        {"max-cycles", required_argument, nullptr, MaxCycles},
        {"trace", no_argument, nullptr, Trace},
        {"dump", required_argument, nullptr, Dump},
        {"state", required_argument, nullptr, State},
        {"list-ports", no_argument, nullptr, ListPorts},
        {"fill", required_argument, nullptr, Fill},
        {"crystal", required_argument, nullptr, Crystal},
        {"vcd", required_argument, nullptr, Vcd},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the complaint is ours, in German
    for (;;) {
        int choice = getopt_long(argc, argv, "hV", options, nullptr);
        if (choice == -1) break;
        switch (choice) {
        case Run: runFile = optarg; break;
        case MaxCycles: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 10, value)) return badUsage(std::string("--max-cycles ") + optarg + "?");
            run.maxCycles = value;
            break;
        }
        case Trace: run.trace = true; break;
        case Fill: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 16, value) || value > 0xFF) return badUsage(std::string("--fill ") + optarg + "?");
            run.fill = static_cast<uint8_t>(value);
            break;
        }
        case Crystal: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 10, value) || value < hc11::minimumCrystalHz || value > hc11::maximumCrystalHz)
                return badUsage(std::string("--crystal ") + optarg + "? (1000000 bis 20000000 Hz)");
            run.crystalHz = static_cast<uint32_t>(value);
            break;
        }
        case Dump: {
            std::string_view text = optarg;
            std::size_t colon = text.find(':');
            unsigned long address = 0, count = 0;
            if (colon == std::string_view::npos || !parseToolNumber(text.substr(0, colon), 16, address) ||
                !parseToolNumber(text.substr(colon + 1), 16, count) || address > 0xFFFF || count > 0x10000)
                return badUsage(std::string("--dump ") + optarg + "?");
            run.dump = true;
            run.dumpAddress = static_cast<unsigned>(address);
            run.dumpCount = static_cast<unsigned>(count);
            break;
        }
        case State: stateFile = optarg; break;
        case Vcd: run.vcdPath = optarg; break;
        case ListPorts: return listPorts();
        case 'h': std::fputs(usageText, stdout); return 0;
        case 'V': printToolVersion("tavo-board"); return 0;
        default: return badUsage("unbekannte Option oder fehlender Wert: " + refusedOption(argc, argv));
        }
    }
    if (optind < argc) return badUsage(std::string("unerwartetes Argument ") + argv[optind]);
    if (!run.vcdPath.empty() && runFile.empty()) return badUsage("--vcd nur mit --run");
    if (!runFile.empty()) return runProgram(runFile, run);
    return runTerminal(stateFile, run.crystalHz);
}
