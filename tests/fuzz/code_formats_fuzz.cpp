// The readers of S-records, Intel HEX and ELF on any bytes. A file read is a
// program with bytes; written as S-records, as Intel HEX and (where it fits
// one run) as a .TCD and read back, it is the same program: the same byte at
// every address, no other address, the same start.
#include <cstring>
#include <memory>

#include "formats/code_program.h"
#include "platform/arena.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Map {
    uint8_t bytes[65536];
    uint8_t used[65536];
};

std::unique_ptr<Map> mapOf(const CodeProgram& program) {
    auto map = std::make_unique<Map>();
    std::memset(map->used, 0, sizeof map->used);
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        FUZZ_CHECK(address + count <= 65536);
        for (uint32_t i = 0; i < count; ++i) {
            FUZZ_CHECK(!map->used[address + i]);  // segments never overlap
            map->bytes[address + i] = bytes[i];
            map->used[address + i] = 1;
        }
    });
    return map;
}

void checkReadBack(const CodeProgram& program, const Map& map, CodeFormat format, Arena& arena) {
    FormattedProgram written;
    std::string failure;
    FUZZ_CHECK(formatProgram(program, format, "FUZZ", written, failure));
    CodeProgram back;
    FUZZ_CHECK(parseProgram(written.bytes, format, 0, back, arena, failure));
    FUZZ_CHECK(back.warning.empty());
    std::unique_ptr<Map> again = mapOf(back);
    FUZZ_CHECK(back.byteCount == program.byteCount);
    FUZZ_CHECK(std::memcmp(again->used, map.used, sizeof map.used) == 0);
    for (uint32_t a = 0; a < 65536; ++a)
        if (map.used[a]) FUZZ_CHECK(again->bytes[a] == map.bytes[a]);
    FUZZ_CHECK(back.entryAddress == program.entryAddress);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    for (CodeFormat format : {CodeFormat::SRecord, CodeFormat::IntelHex, CodeFormat::Elf}) {
        Arena arena;
        CodeProgram program;
        std::string failure;
        if (!parseProgram(content, format, 0, program, arena, failure)) {
            FUZZ_CHECK(!failure.empty());
            continue;
        }
        // An accepted file has bytes, as many as its segments hold.
        FUZZ_CHECK(program.byteCount > 0 && program.segmentCount > 0);
        std::unique_ptr<Map> map = mapOf(program);
        uint32_t held = 0;
        for (uint32_t a = 0; a < 65536; ++a) held += map->used[a];
        FUZZ_CHECK(held == program.byteCount);
        checkReadBack(program, *map, CodeFormat::SRecord, arena);
        checkReadBack(program, *map, CodeFormat::IntelHex, arena);
        // A .TCD fills the gaps of its one run and starts at its first byte.
        FormattedProgram tcd;
        if (formatProgram(program, CodeFormat::Tcd, "", tcd, failure)) {
            CodeProgram back;
            FUZZ_CHECK(parseProgram(tcd.bytes, CodeFormat::Tcd, 0, back, arena, failure));
            FUZZ_CHECK(back.entryAddress == tcd.runStart);
            std::unique_ptr<Map> again = mapOf(back);
            for (uint32_t a = 0; a < 65536; ++a)
                if (map->used[a]) FUZZ_CHECK(again->used[a] && again->bytes[a] == map->bytes[a]);
        } else {
            FUZZ_CHECK(held == 65536);  // only a program of every address does not fit
        }
    }
    return 0;
}
