#include "shell/assembled_code.h"

#include <algorithm>
#include <cctype>

#include "shell/session.h"

bool saveAssembledCode(ShellState& shell, const CodeImage& image, Console& console, const DosFiles& files,
                       std::string* failureText) {
    shell.codeFileName = codeFileNameFor(shell.textFileName);
        std::string_view source = std::string_view(shell.textFileName).substr(0, maxDosNameLength);
    if (std::equal(source.begin(), source.end(), shell.codeFileName.begin(), shell.codeFileName.end(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); })) {
        // The code would be written over the source text it came from.
        constexpr std::string_view message = "Quelldatei hat die Endung TCD";
        writeMessageLine(console, message);
        if (failureText) failureText->assign(message);
        shell.codeFileChosen = false;
        return false;
    }
    // Only a file that really was written counts as chosen: a following eXec
    // must not send an old or missing file as if it were this run's code.
    shell.codeFileChosen = writeCodeFile(image, console, files, shell.codeFileName, failureText);
    return shell.codeFileChosen;
}
