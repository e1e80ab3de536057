// tavo-dis: the monitor's Z listing of a code file, without a board.
//
//   tavo-dis FILE.TCD [START [COUNT]]
//
// Lists COUNT instructions (default: up to the end of the file's bytes) from
// START (hexadecimal, "$" or "0x" allowed; default: the file's start address)
// with exactly the lines of the monitor's Z command. Bytes outside the file
// read as 00. Exit status 0, 1 when the file cannot be read, 2 for bad arguments.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "link/bootstrap.h"
#include "link/code_file.h"
#include "monitor/disassembler.h"
#include "shell/session.h"

namespace {

void usage() { std::fprintf(stderr, "Aufruf: tavo-dis DATEI.TCD [START [ANZAHL]]\n"); }

// A whole number in the given base ("$" or "0x" allowed before hex digits);
// false for anything else, so a typo never becomes address 0.
bool parseNumber(std::string_view text, int base, unsigned long& value) {
    if (text.starts_with("$")) text.remove_prefix(1);
    else if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        usage();
        return 0;
    }
    if (argc < 2 || argc > 4) {
        usage();
        return 2;
    }
    auto session = std::make_unique<Session>();
    session->console.live = false;
    std::filesystem::path current = std::filesystem::current_path();
    initDosFiles(session->files, current.string(), current.string());
    std::filesystem::path file = std::filesystem::absolute(argv[1]).lexically_normal();
    std::string dosName;
    if (!std::filesystem::is_regular_file(file) || !linuxToDosPath(session->files, file.string(), dosName)) {
        std::fprintf(stderr, "File %s nicht vorhanden\n", argv[1]);
        return 1;
    }
    CodeImage image;
    initCodeImage(image);
    if (!readCodeFile(image, session->arena, session->console, session->files, dosName)) {
        std::fprintf(stderr, "%s: Lesefehler\n", argv[1]);
        return 1;
    }
    uint32_t held = std::min(image.byteCount, imageBytesHeld(image));
    unsigned long start = image.startAddress, count = 0;
    bool countGiven = false;
    if (argc >= 3 && (!parseNumber(argv[2], 16, start) || start > 0xFFFF)) {
        usage();
        return 2;
    }
    if (argc == 4) {
        if (!parseNumber(argv[3], 10, count)) {
            usage();
            return 2;
        }
        countGiven = true;
    }
    auto fetch = [&](uint16_t address) -> uint8_t {
        uint32_t offset = static_cast<uint16_t>(address - image.startAddress);
        return offset < held ? codeImageByte(image, offset) : 0x00;
    };
    uint16_t counter = static_cast<uint16_t>(start);
    uint32_t offsetEnd = held;
    for (unsigned long listed = 0;; ++listed) {
        if (countGiven ? listed >= count
                       : static_cast<uint16_t>(counter - image.startAddress) >= offsetEnd || listed >= 65536)
            break;
        DisassemblyLine line;
        uint16_t before = counter;
        disassembleWith(counter, line, fetch);
        std::printf("%s\n", cp437ToUtf8(formatDisassemblyLine(line)).c_str());
        // Without a count the listing ends where the file's bytes end.
        if (!countGiven && static_cast<uint16_t>(counter - image.startAddress) < static_cast<uint16_t>(before - image.startAddress))
            break;
    }
    return 0;
}
