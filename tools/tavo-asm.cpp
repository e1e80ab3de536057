// tavo-asm: the Assem command of the menu, from the shell.
//
//   tavo-asm [--listing FILE] SOURCE.TTX
//
// Runs the same assembler run as menu key A on SOURCE.TTX and writes
// SOURCE.TCD next to it. Prints the message panel's lines as the menu would
// show them (UTF-8) and, for an error, one line "FILE:LINE: message" on
// standard error that editors can jump to. Exit status 0 when the code file
// was written, 1 otherwise. The listing (LISTP/NOLIST/PAGE) goes to the printer
// file LPT1.TXT in the current directory, or to FILE with --listing.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "assembler/assembler_run.h"
#include "shell/session.h"

namespace {

void usage() {
    std::fprintf(stderr, "Aufruf: tavo-asm [--listing DATEI] QUELLE.TTX\n");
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
    std::string sourcePath;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--listing" && i + 1 < argc) {
            listingPath = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            usage();
            return 0;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            usage();
            return 2;
        } else if (sourcePath.empty()) {
            sourcePath = argument;
        } else {
            usage();
            return 2;
        }
    }
    if (sourcePath.empty()) {
        usage();
        return 2;
    }

    auto session = std::make_unique<Session>();
    session->console.live = false;
    std::filesystem::path current = std::filesystem::current_path();
    initDosFiles(session->files, current.string(), programDirectory().string());
    initSpinner(session->spinner);
    session->printer.defaultTarget = (current / "LPT1.TXT").string();
    if (!listingPath.empty()) {
        // A listing file holds this run's listing only.
        std::filesystem::path listing = std::filesystem::absolute(listingPath);
        if (std::FILE* file = std::fopen(listing.c_str(), "wb")) std::fclose(file);
        session->printer.target = listing.string();
    }

    std::filesystem::path source = std::filesystem::absolute(sourcePath).lexically_normal();
    std::string dosName;
    if (!linuxToDosPath(session->files, source.string(), dosName)) {
        std::fprintf(stderr, "%s: kein DOS-Name für diese Datei\n", sourcePath.c_str());
        return 1;
    }
    if (dosName.size() > 79) {
        // The system keeps file names of at most 79 characters: work in the
        // source's directory instead, as a user of the menu would.
        std::string directory;
        if (linuxToDosPath(session->files, source.parent_path().string(), directory) &&
            changeDirectory(session->files, directory)) {
            dosName = expandDosName(session->files, source.filename().string()).substr(directory.size());
            while (!dosName.empty() && dosName[0] == '\\') dosName.erase(0, 1);
        }
    }
    session->shell.textFileName = dosName;
    session->shell.textFileChosen = true;

    AssemblerOutcome outcome = assembleTextFile(*session);

    const auto& lines = session->panel.lines;
    int first = 0, last = 5;
    while (first < 6 && trimRight(lines[first]).empty()) ++first;
    while (last >= first && trimRight(lines[last]).empty()) --last;
    for (int i = first; i <= last; ++i) {
        std::string text = trimRight(lines[i]);
        if (!text.empty() && text.back() == '\a') text.pop_back();  // the bell stays in the menu
        std::printf("%s\n", cp437ToUtf8(text).c_str());
    }
    std::fflush(stdout);

    if (!outcome.codeWritten) {
        std::string file = sourcePath;
        if (outcome.includeError) {
            std::string linux;
            if (dosToLinuxPath(session->files, outcome.errorFile, linux)) {
                std::error_code error;
                std::filesystem::path relative = std::filesystem::relative(linux, current, error);
                file = error || relative.empty() ? linux : relative.string();
            }
        }
        std::string message = cp437ToUtf8(outcome.message);
        if (outcome.errorLine > 0) std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), outcome.errorLine, message.c_str());
        else std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        return 1;
    }
    return 0;
}
