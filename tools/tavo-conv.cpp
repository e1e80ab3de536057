// tavo-conv: a code file from one format into another.
//
//   tavo-conv [--base ADDR] [--format tcd|s19|ihex|bin] IN OUT
//
// IN is a .TCD, S-record, Intel HEX or ELF file (known by its content), or with
// --base a raw binary image that belongs at ADDR. OUT gets the format of its
// extension (.TCD, .S19/.S1/.S28/.S37/.SREC, .HEX, .BIN) or of --format; "-"
// stands for standard input or output. A .TCD and a binary image are one run
// of bytes: the gaps between several segments are filled with FFh (a warning
// says so), and a start other than the run's first address is lost (a
// warning says that too); a .TCD's run may go on past $FFFF at $0000.
// Exit status 0, 1 when IN cannot be read or OUT not written, 2 for a bad
// command line.
#include <cstdio>
#include <filesystem>
#include <getopt.h>
#include <memory>
#include <string>

#include "formats/code_program.h"
#include "platform/arena.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-conv [--base ADR] [--format tcd|s19|ihex|bin] EINGABE AUSGABE\n"
    "        tavo-conv --help | --version\n"
    "\n"
    "  EINGABE           .TCD, S19, Intel-HEX oder ELF (am Inhalt erkannt); - liest die Standardeingabe\n"
    "  AUSGABE           Format nach der Endung (.TCD, .S19, .S1, .SREC, .HEX, .BIN); - schreibt auf die Standardausgabe\n"
    "  --base ADR        EINGABE ist ein Binärabbild, das bei ADR liegt (hexadezimal)\n"
    "  --format FORMAT   Format der AUSGABE: tcd, s19, ihex oder bin\n"
    "  -h, --help        diese Hilfe\n"
    "  -V, --version     Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-conv", usageText, reason); }

}  // namespace

int main(int argc, char** argv) {
    const option options[] = {
        {"base", required_argument, nullptr, 'b'},
        {"format", required_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bool binaryInput = false, formatGiven = false;
    unsigned long base = 0;
    CodeFormat outputFormat = CodeFormat::Tcd;
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, "hV", options, nullptr)) != -1;) {
        switch (choice) {
        case 'b':
            if (!parseToolNumber(optarg, 16, base) || base > 0xFFFF)
                return badUsage(std::string("--base ") + optarg + "?");
            binaryInput = true;
            break;
        case 'f':
            if (!codeFormatOfOption(optarg, outputFormat)) return badUsage(std::string("unbekanntes Format ") + optarg);
            formatGiven = true;
            break;
        case 'h': std::fputs(usageText, stdout); return 0;
        case 'V': printToolVersion("tavo-conv"); return 0;
        default: return badUsage("unbekannte Option oder fehlender Wert: " + refusedOption(argc, argv));
        }
    }
    if (argc - optind != 2) return badUsage("EINGABE und AUSGABE angeben");
    std::string input = argv[optind], output = argv[optind + 1];
    CodeFormat inputByName = CodeFormat::Tcd;
    if (!binaryInput && codeFormatOfName(input, inputByName) && inputByName == CodeFormat::Binary)
        return badUsage("ein Binärabbild braucht --base ADR");
    if (!formatGiven && (output == "-" || !codeFormatOfName(output, outputFormat) || outputFormat == CodeFormat::Elf))
        return badUsage("Format von " + output + " unbekannt, --format angeben");

    auto arena = std::make_unique<Arena>();
    CodeProgram program;
    std::string failure;
    const CodeFormat binary = CodeFormat::Binary;
    if (!readProgramPath(input, binaryInput ? &binary : nullptr, static_cast<uint16_t>(base), program, *arena, failure)) {
        std::fprintf(stderr, "tavo-conv: %s\n", cp437ToUtf8(failure).c_str());
        return 1;
    }
    if (!program.warning.empty()) std::fprintf(stderr, "tavo-conv: warning: %s\n", cp437ToUtf8(program.warning).c_str());
    std::string header = input == "-" ? "stdin" : std::filesystem::path(input).filename().string();
    FormattedProgram formatted;
    if (!formatProgram(program, outputFormat, header, formatted, failure)) {
        std::fprintf(stderr, "tavo-conv: %s: %s\n", output.c_str(), cp437ToUtf8(failure).c_str());
        return 1;
    }
    bool oneRun = outputFormat == CodeFormat::Tcd || outputFormat == CodeFormat::Binary;
    if (formatted.gapsFilled)
        std::fprintf(stderr, "tavo-conv: warning: %d Segmente, die Lücken dazwischen mit FF gefüllt\n",
                     program.segmentCount);
    if (formatted.runWraps)
        std::fprintf(stderr, "tavo-conv: warning: %s beginnt bei $%04X und läuft über $FFFF hinaus bei $0000 weiter\n",
                     output.c_str(), formatted.runStart);
    if (oneRun && program.entryAddress != formatted.runStart)
        std::fprintf(stderr, "tavo-conv: warning: Startadresse $%04X geht verloren, %s beginnt bei $%04X\n",
                     program.entryAddress, output.c_str(), formatted.runStart);
    if (!writeBytesToPath(output, formatted.bytes, failure)) {
        std::fprintf(stderr, "tavo-conv: %s: %s\n", output.c_str(), cp437ToUtf8(failure).c_str());
        return 1;
    }
    return 0;
}
