// tavo-asm: the Assem command of the menu, from the shell.
//
//   tavo-asm [--listing FILE] [-I DIR]... [-o OUT [--format tcd|s19|ihex|bin]] SOURCE
//
// Runs the same assembler run as menu key A on SOURCE ("-": standard input)
// and writes SOURCE.TCD next to it, or OUT in the format of OUT's extension
// (.TCD, .S19/.S1/.SREC, .HEX, .BIN) or of --format ("-o -": standard output).
// Prints the message panel's lines as the menu would show them (UTF-8; on
// standard error with "-o -") and, for an error, one line
// "FILE:LINE:COLUMN: error: message" on standard error, as compilers write it.
// Exit status 0 when the code file was written, 1 otherwise, 2 for a bad
// command line. The listing (LISTP/NOLIST/PAGE) goes to FILE with --listing;
// without it, nowhere. An INCL name not found in the current directory or in
// the source's folder is looked for in each -I DIR in turn.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "assembler/assembler.h"
#include "formats/code_program.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/safe_replace.h"
#include "shell/session.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-asm [--listing DATEI] [-I ORDNER]... [-o AUSGABE [--format tcd|s19|ihex|bin]] QUELLE\n"
    "        tavo-asm --help | --version\n"
    "\n"
    "  QUELLE             Quelltext (.TTX); - liest die Standardeingabe\n"
    "  -o AUSGABE         Codedatei AUSGABE statt QUELLE.TCD; - schreibt sie auf die Standardausgabe\n"
    "  --format FORMAT    tcd, s19, ihex oder bin (Vorgabe: nach der Endung von AUSGABE)\n"
    "  --listing DATEI    Listing (LISTP) in DATEI; ohne diese Angabe kein Listing\n"
    "  -I ORDNER          Includedateien auch in ORDNER suchen (nach dem aktuellen Ordner\n"
    "                     und dem der Quelle; mehrere -I in ihrer Reihenfolge)\n"
    "  -h, --help         diese Hilfe\n"
    "  -V, --version      Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-asm", usageText, reason); }

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listingPath;
    std::string outputPath;
    std::vector<std::string> includeFolders;
    bool formatGiven = false;
    CodeFormat format = CodeFormat::Tcd;
    const option options[] = {
        {"listing", required_argument, nullptr, 'l'},
        {"output", required_argument, nullptr, 'o'},
        {"format", required_argument, nullptr, 'f'},
        {"include", required_argument, nullptr, 'I'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, "o:I:hV", options, nullptr)) != -1;) {
        switch (choice) {
        case 'l': listingPath = optarg; break;
        case 'o': outputPath = optarg; break;
        case 'I': includeFolders.push_back(optarg); break;
        case 'f':
            if (!codeFormatOfOption(optarg, format)) return badUsage(std::string("unbekanntes Format ") + optarg);
            formatGiven = true;
            break;
        case 'h': std::fputs(usageText, stdout); return 0;
        case 'V': printToolVersion("tavo-asm"); return 0;
        default: return badUsage("unbekannte Option oder fehlender Wert: " + refusedOption(argc, argv));
        }
    }
    if (argc - optind != 1) return badUsage(argc - optind < 1 ? "keine Quelle angegeben" : "zu viele Argumente");
    std::string sourcePath = argv[optind];
    bool fromInput = sourcePath == "-";
    if (fromInput && outputPath.empty()) return badUsage("mit - als Quelle ist -o AUSGABE nötig");
    if (formatGiven && outputPath.empty()) return badUsage("--format nur mit -o");
    if (!outputPath.empty() && !formatGiven && outputPath != "-" &&
        (!codeFormatOfName(outputPath, format) || format == CodeFormat::Elf))
        return badUsage("Format von " + outputPath + " unbekannt, --format angeben");
    // With the code on standard output the panel lines go to standard error.
    std::FILE* report = outputPath == "-" ? stderr : stdout;

    // Standard input is assembled from a file of its own; include files are
    // still looked up in the current directory.
    std::string inputCopy;
    if (fromInput) {
        std::string text;
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
        inputCopy = (std::filesystem::temp_directory_path() / "tavo-asm-XXXXXX.TTX").string();
        int fd = ::mkstemps(inputCopy.data(), 4);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::fprintf(stderr, "tavo-asm: Standardeingabe nicht zwischenzuspeichern\n");
            return 1;
        }
        ::close(fd);
    }
    struct RemoveCopy {
        const std::string& path;
        ~RemoveCopy() {
            if (!path.empty()) std::remove(path.c_str());
        }
    } removeCopy{inputCopy};
    std::string shownName = fromInput ? "<stdin>" : sourcePath;

    auto session = std::make_unique<Session>();
    session->console.live = false;
    std::filesystem::path current = std::filesystem::current_path();
    // An assembler run reads no file of the program directory (no settings,
    // no board-side code): the current directory stands for it, so that its
    // DOS name is not worked out from the directories above the program.
    initDosFiles(session->files, current.string(), current.string());
    // One run: no file of its folders comes or goes but the code file's own.
    rememberDosNames(session->files);
    initSpinner(session->spinner);
    session->spinner.drawn = false;  // no screen: the panel's lines are printed
    // No listing unless asked for: a LISTP in the source prints to nowhere.
    session->printer.defaultTarget = "/dev/null";
    std::filesystem::path source = std::filesystem::absolute(fromInput ? inputCopy : sourcePath).lexically_normal();
    std::string dosName;
    if (!linuxToDosPath(session->files, source.string(), dosName)) {
        std::fprintf(stderr, "%s: kein DOS-Name für diese Datei\n", shownName.c_str());
        return 1;
    }
    if (dosName.size() > maxDosNameLength) {
        // The system keeps file names of at most 79 characters: work in the
        // source's directory instead, as a user of the menu would.
        std::string directory;
        if (linuxToDosPath(session->files, source.parent_path().string(), directory) &&
            changeDirectory(session->files, directory)) {
            dosName = dosNameOfFile(session->files, source.filename().string()).substr(directory.size());
            while (!dosName.empty() && dosName[0] == '\\') dosName.erase(0, 1);
        }
    }
    session->shell.textFileName = dosName;
    session->shell.textFileChosen = true;

    AssemblerOptions run;
    for (const std::string& folder : includeFolders) {
        std::string dosFolder;
        std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
        if (!std::filesystem::is_directory(path) || !linuxToDosPath(session->files, path.string(), dosFolder)) {
            std::fprintf(stderr, "%s: kein Ordner für Includedateien\n", folder.c_str());
            return 2;
        }
        run.includeFolders.push_back(dosFolder);
    }
    if (!outputPath.empty()) {
        run.codePath = outputPath == "-" ? outputPath : std::filesystem::absolute(outputPath).string();
        run.codeFormat = static_cast<int>(format);
        run.codeHeaderName = fromInput ? "stdin" : source.filename().string();
        run.sourceLines = !fromInput;
    }
    // A listing file holds this run's listing only; it replaces an old one as
    // a saved text does, once the run is over.
    if (!listingPath.empty()) run.listingPath = std::filesystem::absolute(listingPath).string();
    AssemblerOutcome outcome = runAssembler(*session, run);
    if (outcome.listingError != 0) {
        std::fprintf(stderr, "%s: Listing kann nicht geschrieben werden: %s\n", listingPath.c_str(),
                     cp437ToUtf8(fileErrorText(outcome.listingError)).c_str());
        return 1;
    }
    const auto& lines = session->panel.lines;
    int first = 0, last = 5;
    while (first < 6 && trimRight(lines[first]).empty()) ++first;
    while (last >= first && trimRight(lines[last]).empty()) --last;
    for (int i = first; i <= last; ++i) {
        std::string text = trimRight(lines[i]);
        if (!text.empty() && text.back() == '\a') text.pop_back();  // the bell stays in the menu
        std::fprintf(report, "%s\n", cp437ToUtf8(text).c_str());
    }
    std::fflush(report);

    // A file of the run by the name the user knows it: the source as given, any
    // other relative to the current directory where it lies below it.
    auto shownFile = [&](const std::string& dosName) {
        if (dosName.empty() || dosName == session->shell.textFileName) return shownName;
        std::string linux;
        if (!dosToLinuxPath(session->files, dosName, linux)) return dosName;
        std::error_code error;
        std::filesystem::path relative = std::filesystem::relative(linux, current, error);
        return error || relative.empty() ? linux : relative.string();
    };
    // GCC's form, which editors and CI problem matchers read.
    auto printPlace = [&](const SourcePlace& place, const char* kind, const std::string& message) {
        std::string file = shownFile(place.file);
        std::string text = cp437ToUtf8(message);
        if (place.line > 0)
            std::fprintf(stderr, "%s:%d:%d: %s: %s\n", file.c_str(), place.line, std::max(place.column, 1), kind,
                         text.c_str());
        else
            std::fprintf(stderr, "%s: %s: %s\n", file.c_str(), kind, text.c_str());
    };
    if (!outcome.codeWritten) {
        std::string message = outcome.message;
        if (!outcome.missingFile.empty()) message += ": " + outcome.missingFile;
        printPlace(outcome.place, "error", message);
        return 1;
    }
    for (const AssemblerWarning& warning : outcome.warnings) printPlace(warning.place, "warning", warning.message);
    return 0;
}
