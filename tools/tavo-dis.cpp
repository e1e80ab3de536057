// tavo-dis: the monitor's Z listing of a code file, without a board.
//
//   tavo-dis [--base ADDR] [--no-names] FILE [START [COUNT]]
//
// FILE is a code file of any format (.TCD, S19, Intel HEX, ELF; a raw binary
// image with --base). Lists COUNT instructions (default: up to the end of the
// file's bytes) from START (hexadecimal, "$" or "0x" allowed; default: every
// segment of the file from its first byte) with exactly the lines of the
// monitor's Z command. Bytes outside the file read as 00. Exit status 0, 1
// when the file cannot be read, 2 for a bad command line.
//
// The program's names (an ELF's symbol table, else the symbol file beside
// FILE, PROG.SYM) stand in a line "NAME:" before each labelled address and
// beside the lines as in the monitor; --no-names leaves them out.
#include <algorithm>
#include <cstdio>
#include <getopt.h>
#include <memory>
#include <string>

#include "disasm/disassembler.h"
#include "disasm/named_lines.h"
#include "formats/code_names.h"
#include "formats/code_program.h"
#include "platform/arena.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-dis [--base ADR] [--no-names] DATEI [START [ANZAHL]]\n"
    "        tavo-dis --help | --version\n"
    "\n"
    "  DATEI        Codedatei: .TCD, S19, Intel-HEX oder ELF; mit --base ein Binärabbild\n"
    "  START        erste Adresse (hexadezimal, $ oder 0x erlaubt; Vorgabe: jedes Segment)\n"
    "  ANZAHL       Zahl der Befehle (dezimal; Vorgabe: bis zum Ende der Bytes)\n"
    "  --base ADR   DATEI ist ein Binärabbild, das bei ADR liegt (hexadezimal)\n"
    "  --no-names   keine Namen aus ELF oder Symboldatei (DATEI.SYM) zeigen\n"
    "  -h, --help   diese Hilfe\n"
    "  -V, --version  Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-dis", usageText, reason); }

}  // namespace

int main(int argc, char** argv) {
    const option options[] = {
        {"base", required_argument, nullptr, 'b'},
        {"no-names", no_argument, nullptr, 'n'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bool binary = false, names = true;
    unsigned long base = 0;
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, "hV", options, nullptr)) != -1;) {
        switch (choice) {
        case 'b':
            if (!parseToolNumber(optarg, 16, base) || base > 0xFFFF) return badUsage(std::string("--base ") + optarg + "?");
            binary = true;
            break;
        case 'n': names = false; break;
        case 'h': std::fputs(usageText, stdout); return 0;
        case 'V': printToolVersion("tavo-dis"); return 0;
        default: return badUsage("unbekannte Option oder fehlender Wert: " + refusedOption(argc, argv));
        }
    }
    int positional = argc - optind;
    if (positional < 1 || positional > 3) return badUsage(positional < 1 ? "keine Datei angegeben" : "zu viele Argumente");
    const char* fileName = argv[optind];
    unsigned long start = 0, count = 0;
    bool startGiven = positional >= 2, countGiven = positional == 3;
    if (startGiven && (!parseToolNumber(argv[optind + 1], 16, start) || start > 0xFFFF))
        return badUsage(std::string("Startadresse ") + argv[optind + 1] + "?");
    if (countGiven && !parseToolNumber(argv[optind + 2], 10, count))
        return badUsage(std::string("Anzahl ") + argv[optind + 2] + "?");

    auto arena = std::make_unique<Arena>();
    CodeProgram program;
    std::string failure;
    const CodeFormat binaryFormat = CodeFormat::Binary;
    if (!readProgramPath(fileName, binary ? &binaryFormat : nullptr, static_cast<uint16_t>(base), program, *arena,
                         failure)) {
        std::fprintf(stderr, "%s\n", cp437ToUtf8(failure).c_str());
        return 1;
    }
    if (!program.warning.empty()) std::fprintf(stderr, "tavo-dis: warning: %s\n", cp437ToUtf8(program.warning).c_str());
    // The file's bytes in a 64 KB memory; used marks those the file gives.
    auto memory = std::make_unique<uint8_t[]>(0x10000);
    auto used = std::make_unique<bool[]>(0x10000);
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            memory[address + i] = bytes[i];
            used[address + i] = true;
        }
    });
    auto fetch = [&](uint16_t address) -> uint8_t { return memory[address]; };

    ProgramNames programNames;
    if (names) {
        forEachProgramRun(program, [&](uint16_t address, const uint8_t*, uint32_t n) {
            programNames.ranges.push_back({address, n});
        });
        readNamesOfCodePath(fileName, program.format == CodeFormat::Elf, programNames);
        if (programNames.skippedLines > 0)
            std::fprintf(stderr, "tavo-dis: Symboldatei: %d %s übersprungen\n", programNames.skippedLines,
                         programNames.skippedLines == 1 ? "Zeile" : "Zeilen");
    }
    const ProgramNames* shown = names && !programNamesEmpty(programNames) ? &programNames : nullptr;

    auto list = [&](uint16_t from, bool bounded, unsigned long limit) {
        uint16_t counter = from;
        for (unsigned long listed = 0;; ++listed) {
            // Without a count the listing ends where the file's bytes end.
            if (bounded ? listed >= limit : !used[counter] || listed >= 65536) break;
            DisassemblyLine line;
            uint16_t address = counter;
            if (shown) {
                // Every name of the address on a line of its own, as a label stands in the source.
                auto first = std::lower_bound(programNames.names.begin(), programNames.names.end(), address,
                                              [](const ProgramName& name, uint16_t value) { return name.value < value; });
                for (; first != programNames.names.end() && first->value == address; ++first)
                    if (nameableAddress(programNames, address)) std::printf("%s:\n", cp437ToUtf8(first->name).c_str());
            }
            disassembleWith(counter, line, fetch);
            std::printf("%s\n", cp437ToUtf8(formatNamedLine(line, address, shown, 0, false)).c_str());
        }
    };
    if (startGiven) {
        list(static_cast<uint16_t>(start), countGiven, count);
    } else {
        // Every run of the file from its first byte, in address order.
        forEachProgramRun(program, [&](uint16_t address, const uint8_t*, uint32_t) { list(address, false, 0); });
    }
    return 0;
}
