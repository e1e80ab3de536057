// tavo-asm: the Assem command of the menu, from the shell.
//
//   tavo-asm [--listing FILE] [-o OUT [--format tcd|s19|ihex|bin]] SOURCE
//
// Runs the same assembler run as menu key A on SOURCE ("-": standard input)
// and writes SOURCE.TCD next to it, or OUT in the format of OUT's extension
// (.TCD, .S19/.S1/.SREC, .HEX, .BIN) or of --format ("-o -": standard output).
// Prints the message panel's lines as the menu would show them (UTF-8; on
// standard error with "-o -") and, for an error, one line
// "FILE:LINE:COLUMN: error: message" on standard error, as compilers write it.
// Exit status 0 when the code file was written, 1 otherwise, 2 for a bad
// command line. The listing (LISTP/NOLIST/PAGE) goes to FILE with --listing;
// without it, nowhere.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "assembler/assembler_run.h"
#include "link/code_formats.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/safe_replace.h"
#include "shell/session.h"

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-asm [--listing DATEI] [-o AUSGABE [--format tcd|s19|ihex|bin]] QUELLE\n"
    "        tavo-asm --help | --version\n"
    "\n"
    "  QUELLE             Quelltext (.TTX); - liest die Standardeingabe\n"
    "  -o AUSGABE         Codedatei AUSGABE statt QUELLE.TCD; - schreibt sie auf die Standardausgabe\n"
    "  --format FORMAT    tcd, s19, ihex oder bin (Vorgabe: nach der Endung von AUSGABE)\n"
    "  --listing DATEI    Listing (LISTP) in DATEI; ohne diese Angabe kein Listing\n"
    "  -h, --help         diese Hilfe\n"
    "  -V, --version      Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-asm", usageText, reason); }

// The column of an error: the characters of the faulty line read when the
// assembler stopped (the panel's last source line ends there).
int errorColumn(const std::string& panelLine) {
    std::size_t end = panelLine.find_last_not_of(' ');
    return end == std::string::npos ? 1 : static_cast<int>(end + 1);
}

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::filesystem::path programDirectory() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    std::string listingPath;
    std::string outputPath;
    bool formatGiven = false;
    CodeFormat format = CodeFormat::Tcd;
    const option options[] = {
        {"listing", required_argument, nullptr, 'l'},
        {"output", required_argument, nullptr, 'o'},
        {"format", required_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, "o:hV", options, nullptr)) != -1;) {
        switch (choice) {
        case 'l': listingPath = optarg; break;
        case 'o': outputPath = optarg; break;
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
    initDosFiles(session->files, current.string(), programDirectory().string());
    initSpinner(session->spinner);
    session->spinner.drawn = false;  // no screen: the panel's lines are printed
    // No listing unless asked for: a LISTP in the source prints to nowhere.
    session->printer.defaultTarget = "/dev/null";
    SafeReplace listing;
    if (!listingPath.empty()) {
        // A listing file holds this run's listing only; it replaces an old one
        // as a saved text does, once the run is over.
        std::string path = std::filesystem::absolute(listingPath).string();
        if (!beginSafeReplace(path, listing)) {
            std::fprintf(stderr, "%s: Listing kann nicht geschrieben werden: %s\n", listingPath.c_str(),
                         cp437ToUtf8(fileErrorText(listing.error)).c_str());
            return 1;
        }
        session->printer.target = path;
        session->printer.fd = listing.fd;
    }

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

    CodeOutput output;
    if (!outputPath.empty()) {
        output.linuxPath = outputPath == "-" ? outputPath : std::filesystem::absolute(outputPath).string();
        output.format = static_cast<int>(format);
        output.headerName = fromInput ? "stdin" : source.filename().string();
    }
    AssemblerOutcome outcome = assembleTextFile(*session, outputPath.empty() ? nullptr : &output);
    if (!listingPath.empty()) {
        flushPrinter(session->printer);
        bool printed = !session->printer.failed;
        session->printer.fd = -1;  // the replacement closes it
        if (!printed) listing.error = EIO;
        if (!printed || !commitSafeReplace(listing)) {
            abandonSafeReplace(listing);
            std::fprintf(stderr, "%s: Listing kann nicht geschrieben werden: %s\n", listingPath.c_str(),
                         cp437ToUtf8(fileErrorText(listing.error)).c_str());
            return 1;
        }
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

    if (!outcome.codeWritten) {
        std::string file = shownName;
        if (outcome.includeError) {
            std::string linux;
            if (dosToLinuxPath(session->files, outcome.errorFile, linux)) {
                std::error_code error;
                std::filesystem::path relative = std::filesystem::relative(linux, current, error);
                file = error || relative.empty() ? linux : relative.string();
            }
        }
        std::string message = cp437ToUtf8(outcome.message);
        // GCC's form, which editors and CI problem matchers read.
        int column = outcome.lineError ? errorColumn(lines[4]) : 1;
        if (outcome.errorLine > 0)
            std::fprintf(stderr, "%s:%d:%d: error: %s\n", file.c_str(), outcome.errorLine, column, message.c_str());
        else
            std::fprintf(stderr, "%s: error: %s\n", file.c_str(), message.c_str());
        return 1;
    }
    for (const std::string& line : lines) {
        std::string text = trimRight(line);
        if (text.starts_with("Warnung: ")) {
            if (text.back() == '\a') text.pop_back();
            std::fprintf(stderr, "%s: warning: %s\n", shownName.c_str(), cp437ToUtf8(text.substr(9)).c_str());
        }
    }
    return 0;
}
