// Intel HEX: one record a line, ":", then hex pairs: the data count, a 16-bit
// address, the type, the data, and a checksum that makes the low byte of the
// sum of all pairs zero.
//
//   00 data   01 end of file   02 extended segment address (base = value x 16)
//   03 start segment address (CS:IP)   04 extended linear address (upper 16 bits)
//   05 start linear address
// Only what lands in the 68HC11's 64 KB is taken: a base that moves bytes
// beyond $FFFF is refused.
#include "formats/intel_hex.h"

#include <algorithm>
#include <cstdio>

#include "formats/code_program.h"
#include "platform/cp437.h"
#include "platform/hex_text.h"

namespace {

constexpr int hexRecordDataBytes = 32;

void appendHexByte(std::string& out, unsigned value) { out += hexByte(static_cast<uint8_t>(value)); }

void appendRecord(std::string& out, unsigned type, uint16_t address, const uint8_t* data, int count) {
    out += ':';
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
    appendHexByte(out, static_cast<unsigned>(count));
    appendHexByte(out, address >> 8);
    appendHexByte(out, address & 0xFF);
    appendHexByte(out, type);
    for (int i = 0; i < count; ++i) {
        sum += data[i];
        appendHexByte(out, data[i]);
    }
    appendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
}

}  // namespace

bool readIntelHex(std::string_view content, CodeMemory& memory, RecordError& error, ReadBreak& stop) {
    uint32_t base = 0;
    bool ended = false;
    RecordLines lines{content};
    std::string_view line;
    for (long records = 1; !ended && nextRecordLine(lines, line); ++records) {
        error.line = lines.lineNumber;
        if (records % recordsBetweenBreaks == 0 && readBroken(stop)) {
            error = RecordError{0, std::string(readBrokenText)};
            return false;
        }
        if (line[0] != ':') {
            error.reason = "kein Intel-HEX-Satz";
            return false;
        }
        uint8_t bytes[262];
        std::size_t digits = line.size() - 1;
        std::size_t pairs = digits / 2;
        if (pairs > sizeof bytes) {
            error.reason = "Satzlänge falsch"_cp;
            return false;
        }
        if (!hexPairsToBytes(line.substr(1), pairs, bytes)) {
            error.reason = "keine Hexziffer";
            return false;
        }
        // The count is the first pair; fewer digits than it asks for on the
        // last line: the file was cut in the middle of the record.
        std::size_t wanted = pairs > 0 ? bytes[0] + 5u : 5u;
        if (digits % 2 != 0 || pairs != wanted) {
            bool cut = lastRecordLine(lines) && digits < 2 * wanted;
            error.reason = cut ? "Datei endet mitten im Satz" : "Satzlänge falsch"_cp;
            return false;
        }
        std::size_t count = bytes[0];
        unsigned sum = 0;
        for (std::size_t i = 0; i < pairs; ++i) sum += bytes[i];
        if ((sum & 0xFF) != 0) {
            error.reason = "Prüfsumme falsch"_cp;
            return false;
        }
        uint16_t address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
        const uint8_t* data = bytes + 4;
        auto value = [&](std::size_t from, std::size_t n) {
            uint32_t v = 0;
            for (std::size_t i = 0; i < n; ++i) v = v << 8 | data[from + i];
            return v;
        };
        switch (bytes[3]) {
        case 0x00:
            if (!placeCodeBytes(memory, base + address, data, count, error)) return false;
            break;
        case 0x01: ended = true; break;
        case 0x02:
        case 0x04:
            if (count != 2) {
                error.reason = "Satzlänge falsch"_cp;
                return false;
            }
            base = bytes[3] == 0x02 ? value(0, 2) << 4 : value(0, 2) << 16;
            if (base > 0xFFFF) {
                error.reason = "Adresse über $FFFF"_cp;
                return false;
            }
            break;
        case 0x03:
        case 0x05: {
            if (count != 4) {
                error.reason = "Satzlänge falsch"_cp;
                return false;
            }
            uint32_t entry = bytes[3] == 0x03 ? (value(0, 2) << 4) + value(2, 2) : value(0, 4);
            if (entry > 0xFFFF) {
                error.reason = "Startadresse über $FFFF"_cp;
                return false;
            }
            memory.entryAddress = static_cast<uint16_t>(entry);
            memory.entryGiven = true;
            break;
        }
        default: {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", bytes[3]);
            error.reason = std::string("unbekannter Satztyp ") + text;
            return false;
        }
        }
    }
    // Data records alone are read as they stand; every line was whole.
    if (!ended) memory.warning = "Endesatz :00000001FF fehlt";
    error = RecordError{};
    return true;
}

std::string writeIntelHex(const CodeProgram& program) {
    std::string out;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t offset = 0; offset < count; offset += hexRecordDataBytes) {
            int take = static_cast<int>(std::min<uint32_t>(count - offset, hexRecordDataBytes));
            appendRecord(out, 0x00, static_cast<uint16_t>(address + offset), bytes + offset, take);
        }
    });
    if (program.entryAddress != lowestProgramAddress(program)) {
        // Readers that know only 00 and 01 start at the lowest address; a start
        // elsewhere needs the start record.
        uint8_t start[4] = {0, 0, static_cast<uint8_t>(program.entryAddress >> 8),
                            static_cast<uint8_t>(program.entryAddress)};
        appendRecord(out, 0x03, 0, start, 4);
    }
    appendRecord(out, 0x01, 0, nullptr, 0);
    return out;
}
