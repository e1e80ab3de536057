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
//   tavo-board --run FILE [--raw] [--max-cycles N] [--timeout SECONDS] [--trace]
//              [--dump ADDR:COUNT] [--fill BYTE] [--crystal HZ] [--vcd VCD]
//       Runs a user program headless (a code file of any format: .TCD, S19,
//       Intel HEX, ELF) as eXec starts it: the boot ROM loads URLADER.TCD from
//       the program directory, the monitor sets the chip up and starts the
//       program at the file's entry; each segment is loaded at its address.
//       Its line is served here, in host mode (its characters go to standard
//       output, key requests are answered from standard input, cursor
//       positions are ignored) or with --raw as a plain wire (every byte it
//       sends goes to standard output, standard input reaches its receiver
//       at its own speed, a character time per byte). Whatever ends the run,
//       the characters still in the transmitter go out first. Ends at =eop
//       (exit 0), at an illegal opcode, an uninitialised interrupt or =bkpt
//       (exit 2, register line and instruction on standard error), after N E
//       cycles (exit 3), at TEST ($00), which hangs a real chip in this mode
//       until reset (exit 4, with its address), at a key request after the
//       end of standard input (exit 5, host mode) or after SECONDS of wall
//       clock (exit 6). --trace writes one line per instruction to standard
//       error; --dump prints COUNT bytes from ADDR (hexadecimal) at the end;
//       --fill gives the byte external RAM holds at power-up (hexadecimal,
//       default 41, an undefined opcode). --vcd writes the pins of the run
//       to VCD as a Value Change Dump (board/vcd.h); a file that cannot be
//       written stops it before the run (exit 1).
//
//   --latency MS: the pseudo-terminal's line as a USB serial adapter, a
//       Bluetooth or network serial line makes it: what the board sends reaches
//       the PC in bursts, as soon as 62 bytes are held or once the first of them
//       has waited MS milliseconds (an FTDI adapter: 16 ms; Bluetooth: 30-100).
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

#include "board/board_run.h"
#include "board/hc11.h"
#include "board/virtual_board.h"
#include "board/vcd.h"
#include "board/virtual_board_internal.h"
#include "link/board_start.h"
#include "disasm/disassembler.h"
#include "disasm/named_lines.h"
#include "formats/code_names.h"
#include "formats/code_program.h"
#include "platform/arena.h"
#include "platform/console.h"
#include "platform/command_line.h"
#include "platform/line_speed.h"
#include "platform/safe_replace.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-board [--state DATEI] [--crystal HZ] [--latency MS]\n"
    "        tavo-board --run PROGRAMM [--raw] [--max-cycles N] [--timeout SEKUNDEN] [--trace]\n"
    "                   [--dump ADR:ANZAHL] [--fill BYTE] [--crystal HZ] [--vcd DATEI]\n"
    "        tavo-board --list-ports | --help | --version\n"
    "        (N und HZ dezimal, ADR, ANZAHL und BYTE hexadezimal)\n"
    "\n"
    "  --state DATEI       EEPROM und CONFIG des virtuellen Boards (Vorgabe VBOARD.EEP)\n"
    "  --run PROGRAMM      Codedatei ohne PC-Programm ausführen\n"
    "  --raw               die SCI als einfache Leitung, ohne Host-Protokoll\n"
    "  --max-cycles N      nach N E-Takten abbrechen (Ende 3)\n"
    "  --timeout SEKUNDEN  nach SEKUNDEN Sekunden Laufzeit abbrechen (Ende 6)\n"
    "  --trace             jeden Befehl auf der Fehlerausgabe zeigen\n"
    "  --dump ADR:ANZAHL   am Ende ANZAHL Bytes ab ADR zeigen\n"
    "  --fill BYTE         Inhalt des externen RAM beim Einschalten (Vorgabe 41)\n"
    "  --crystal HZ        Quarzfrequenz des Boards (Vorgabe 8000000)\n"
    "  --latency MS        Leitung wie ein USB-Adapter: Bytes zum PC in Paketen bis 62 Bytes,\n"
    "                      bis zu MS ms zurückgehalten\n"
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

// The program's names (ELF symbols or the symbol file beside it), if any.
const ProgramNames* programNames = nullptr;

DisassemblyLine disassembleAt(const hc11::Board& board, uint16_t address) {
    auto fetch = [&board](uint16_t at) { return hc11::peekByte(board, at); };
    DisassemblyLine line;
    disassembleWith(address, line, fetch);
    return line;
}

// The monitor's line, with the names of the address and its operand where known.
std::string instructionLine(const hc11::Board& board, uint16_t address) {
    std::string line = formatNamedLine(disassembleAt(board, address), address, programNames, 0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}


// --- --run --------------------------------------------------------------------------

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
    bool raw = false;
    double timeoutSeconds = 0;
    std::string vcdPath;  // --vcd: the pins of the run as a Value Change Dump
};

// Standard input as the far end's input: what has arrived, without waiting
// longer than asked (a wait must not outlast --timeout).
void fetchStandardInput(BoardRunInput& input, int waitMs) {
    pollfd entry{0, POLLIN, 0};
    int ready = ::poll(&entry, 1, waitMs);
    if (ready < 0) {
        if (errno != EINTR) input.ended = true;
        return;
    }
    if (ready == 0) return;
    if (entry.revents & POLLNVAL) {
        input.ended = true;
        return;
    }
    char buffer[4096];
    ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got > 0)
        input.bytes.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        input.ended = true;
}

int runProgram(const std::string& path, const RunOptions& run) {
    hc11::Board board;
    board.crystalHz = run.crystalHz;
    MonitorStart start;
    std::string failure;
    std::vector<uint8_t> monitorBlock;
    Arena arena;
    CodeProgram program;
    if (!readMonitorBlock(toolMonitorBlockPath(), monitorBlock, failure) ||
        !readProgramPath(path, nullptr, 0, program, arena, failure) ||
        !startProgram(board, monitorBlock, program, run.fill, start, failure)) {
        std::fprintf(stderr, "tavo-board: %s\n", cp437ToUtf8(failure).c_str());
        return 1;
    }
    if (!program.warning.empty()) std::fprintf(stderr, "tavo-board: warning: %s\n", cp437ToUtf8(program.warning).c_str());
    // The dump begins where the program does, as URLADER left the pins.
    hc11::PinDump pins;
    if (!run.vcdPath.empty()) {
        int error = 0;
        if (!hc11::startPinDump(pins, board, run.vcdPath, error)) {
            std::fprintf(stderr, "tavo-board: VCD-Datei %s kann nicht geschrieben werden: %s\n", run.vcdPath.c_str(),
                         cp437ToUtf8(fileErrorText(error)).c_str());
            return 1;
        }
    }
    ProgramNames names;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t*, uint32_t count) { names.ranges.push_back({address, count}); });
    readNamesOfCodePath(path, program.format == CodeFormat::Elf, names);
    if (!programNamesEmpty(names)) programNames = &names;
    BoardRunLine line;
    line.input.fetch = fetchStandardInput;
    line.output = [](uint8_t byte) { std::putchar(byte); };
    line.flush = [] { std::fflush(stdout); };
    if (run.trace) {
        // One line per instruction once it has run: the listing line, the
        // registers before it, its first cycle, the names of its address and
        // its target where known.
        line.traced = [&board, &names](const BoardRunStep& step) {
            int length = 0;
            std::string instruction =
                formatDisassembly(step.before.pc, std::span<const uint8_t>(step.code.data(), step.code.size()), length);
            while (!instruction.empty() && instruction.back() == ' ') instruction.pop_back();
            std::string named;
            if (programNames) {
                names.registerBase = board.registerBase;
                DisassemblyLine decoded;
                uint16_t counter = step.before.pc;
                auto fetch = [&step](uint16_t at) {
                    return step.code[static_cast<uint16_t>(at - step.before.pc) % step.code.size()];
                };
                disassembleWith(counter, decoded, fetch);
                named = lineNames(decoded, step.before.pc, names);
                if (!named.empty()) named = "  " + named;
            }
            // The line in the terminal's UTF-8 (padded before it is converted,
            // so that the columns stay where a multi-byte Ç would shift them).
            instruction.resize(std::max<size_t>(instruction.size(), 60), ' ');
            std::fprintf(stderr, "%s %s  %llu%s\n", cp437ToUtf8(instruction).c_str(), registerLine(step.before).c_str(),
                         static_cast<unsigned long long>(step.cycle), cp437ToUtf8(named).c_str());
        };
    }
    BoardRunOptions options;
    options.raw = run.raw;
    options.maxCycles = run.maxCycles;
    options.timeoutSeconds = run.timeoutSeconds;
    BoardRunResult result = runBoardProgram(board, start, options, line);
    std::fflush(stdout);
    names.registerBase = board.registerBase;
    if (!result.message.empty()) {
        std::fprintf(stderr, "%s\n%s\n%s\n", cp437ToUtf8(result.message).c_str(), registerLine(board.cpu).c_str(),
                     cp437ToUtf8(instructionLine(board, board.cpu.pc)).c_str());
    }
    if (run.dump) writeDump(board, run.dumpAddress, run.dumpCount);
    std::fflush(stdout);
    int error = 0;
    if (!hc11::finishPinDump(pins, board, error)) {
        std::fprintf(stderr, "tavo-board: VCD-Datei %s nicht vollständig geschrieben: %s\n", run.vcdPath.c_str(),
                     cp437ToUtf8(fileErrorText(error)).c_str());
        return 1;
    }
    return boardRunExitCode(result.end);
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

// A serial adapter with a latency timer (FTDI and its like) sends what it has
// received to the PC in USB packets of up to 62 bytes: a full packet at once,
// a partial one when the timer runs out.
struct AdapterLatency {
    std::chrono::milliseconds latency{0};
    std::chrono::steady_clock::time_point heldSince{};
    bool holding = false;
};
constexpr std::size_t adapterPacketBytes = 62;

// Whether the bytes waiting for the PC go out now.
bool adapterReleases(AdapterLatency& adapter, std::size_t held, std::chrono::steady_clock::time_point now) {
    if (adapter.latency.count() == 0) return true;
    if (held == 0) {
        adapter.holding = false;
        return false;
    }
    if (!adapter.holding) {
        adapter.holding = true;
        adapter.heldSince = now;
    }
    if (held < adapterPacketBytes && now - adapter.heldSince < adapter.latency) return false;
    adapter.holding = false;
    return true;
}

int runTerminal(const std::string& stateFile, uint32_t crystalHz, unsigned latencyMs) {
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
    AdapterLatency adapter;
    adapter.latency = std::chrono::milliseconds(latencyMs);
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
        if (!adapterReleases(adapter, chip.sci.pcInbox.size(), Clock::now())) continue;
        while (!chip.sci.pcInbox.empty()) {
            uint8_t byte = chip.sci.pcInbox.front();
            if (::write(master, &byte, 1) == 1) {
                chip.sci.pcInbox.pop_front();
                continue;
            }
            // Nobody has the terminal open: what the board sends is lost, as
            // on a cable that leads nowhere. A PC that does not read keeps
            // the last 64 KB.
            if (errno != EAGAIN) chip.sci.pcInbox.clear();
            while (chip.sci.pcInbox.size() > 65536) chip.sci.pcInbox.pop_front();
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

    unsigned latencyMs = 0;
    enum Option { Run = 256, MaxCycles, Trace, Dump, State, ListPorts, Fill, Crystal, Raw, Timeout, Latency, Vcd };
    const option options[] = {
        {"run", required_argument, nullptr, Run},
        {"max-cycles", required_argument, nullptr, MaxCycles},
        {"trace", no_argument, nullptr, Trace},
        {"dump", required_argument, nullptr, Dump},
        {"state", required_argument, nullptr, State},
        {"list-ports", no_argument, nullptr, ListPorts},
        {"fill", required_argument, nullptr, Fill},
        {"crystal", required_argument, nullptr, Crystal},
        {"raw", no_argument, nullptr, Raw},
        {"timeout", required_argument, nullptr, Timeout},
        {"latency", required_argument, nullptr, Latency},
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
        case Latency: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 10, value) || value > 10000) return badUsage(std::string("--latency ") + optarg + "?");
            latencyMs = static_cast<unsigned>(value);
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
        case Raw: run.raw = true; break;
        case Timeout:
            if (!parseToolSeconds(optarg, run.timeoutSeconds)) return badUsage(std::string("--timeout ") + optarg + "?");
            break;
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
    return runTerminal(stateFile, run.crystalHz, latencyMs);
}
