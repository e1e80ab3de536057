// tavo: the development environment's full-screen menu. Without arguments it
// starts the menu; --help and --version answer and end, as every tool does.
#include <cstdio>
#include <getopt.h>

#include "menu/menu.h"
#include "platform/version.h"

namespace {

constexpr char usageText[] =
    "Aufruf: tavo [--help] [--version]\n"
    "Ohne Argumente: das Menü des TAVO-Kleinsystems (Edit, Assem, Mon, eXec,\n"
    "Speichern, Filer, Quit) in einem Terminal von mindestens 80 x 25 Zeichen.\n"
    "\n"
    "  -h, --help     diese Hilfe\n"
    "  -V, --version  die Version\n"
    "\n"
    "Die Einstellungen stehen in RIREDARO.TTX im Programmverzeichnis, bei einem\n"
    "schreibgeschützten Programmverzeichnis in $XDG_CONFIG_HOME/tavo (sonst\n"
    "~/.config/tavo).\n";

}  // namespace

int main(int argc, char** argv) {
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the complaint below is in the system's language
    int choice;
    while ((choice = getopt_long(argc, argv, "hV", options, nullptr)) != -1) {
        switch (choice) {
        case 'h':
            std::fputs(usageText, stdout);
            return 0;
        case 'V':
            std::printf("%s\n", versionLine("tavo").c_str());
            return 0;
        default: {
            // A long option is the word just passed; a short one may sit inside a group (-qh).
            const char* word = argv[optind - 1];
            if (word[0] == '-' && word[1] == '-') std::fprintf(stderr, "tavo: unbekannte Option \"%s\"\n", word);
            else std::fprintf(stderr, "tavo: unbekannte Option \"-%c\"\n", optopt);
            std::fputs(usageText, stderr);
            return 2;
        }
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "tavo: unerwartetes Argument \"%s\"\n", argv[optind]);
        std::fputs(usageText, stderr);
        return 2;
    }
    return runMainMenu();
}
