#include "formats/code_names.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/elf_symbols.h"

void readNamesOfCodePath(const std::string& codePath, bool elf, ProgramNames& names) {
    if (codePath == "-") return;  // standard input has nothing beside it
    if (elf) {
        int fd = ::open(codePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        std::string content;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            char block[8192];
            for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) content.append(block, static_cast<std::size_t>(got));
        }
        ::close(fd);
        (void)readElfSymbols(content, names);
        return;
    }
    std::string symbolPath = symbolFileNameFor(codePath);
    std::string other = symbolPath.substr(0, symbolPath.size() - 3) + (symbolPath.ends_with(".SYM") ? "sym" : "SYM");
    if (!readSymbolFilePath(symbolPath, names)) (void)readSymbolFilePath(other, names);
}
