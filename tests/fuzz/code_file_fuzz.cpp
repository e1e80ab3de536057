// The code file reader on any bytes, and the disassembler over every byte of
// an image it accepts: each instruction is 1 to 5 bytes and formats to a line.
#include <memory>

#include "formats/tcd.h"
#include "link/bootstrap.h"
#include "disasm/disassembler.h"
#include "platform/arena.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto session = std::make_unique<Session>();
    initFuzzSession(*session);
    writeFileBytes(fuzzDirectory() / "FUZZ.TCD", std::string_view(reinterpret_cast<const char*>(data), size));
    CodeImage image;
    initCodeImage(image);
    if (!readCodeFile(image, session->arena, session->console, session->files, "C:\\FUZZ.TCD")) return 0;
    const uint32_t held = std::min(image.byteCount, imageBytesHeld(image));
    FUZZ_CHECK(held <= 65536);
    auto fetch = [&](uint16_t address) -> uint8_t {
        uint32_t offset = static_cast<uint16_t>(address - image.startAddress);
        return offset < held ? codeImageByte(image, offset) : 0x00;
    };
    uint32_t offset = 0;
    uint16_t counter = image.startAddress;
    while (offset < held) {
        DisassemblyLine line;
        const uint16_t before = counter;
        disassembleWith(counter, line, fetch);
        const int length = static_cast<uint16_t>(counter - before);
        FUZZ_CHECK(length >= 1 && length <= 5);
        FUZZ_CHECK(!formatDisassemblyLine(line).empty());
        // The monitor's Z listing decodes the same bytes to the same length.
        uint8_t bytes[5];
        for (int i = 0; i < 5; ++i) bytes[i] = fetch(static_cast<uint16_t>(before + i));
        int zLength = 0;
        (void)formatDisassembly(before, bytes, zLength);
        FUZZ_CHECK(zLength == length);
        offset += static_cast<uint32_t>(length);
    }
    releaseArena(session->arena);
    return 0;
}
