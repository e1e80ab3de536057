// Motorola S-records, the code file of the 68HC11 world: one record a line,
// "S", the type digit, then hex pairs: the count of the pairs that follow, the
// address (2, 3 or 4 bytes), the data, and a checksum that is the ones'
// complement of the low byte of the sum of count, address and data.
//
//   S0  header (ignored)          S1/S2/S3  data at a 16/24/32-bit address
//   S5/S6  count of data records  S9/S8/S7  end, with the entry address
#include "formats/srecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "formats/code_program.h"
#include "platform/cp437.h"
#include "platform/hex_text.h"

namespace {

constexpr int sRecordDataBytes = 32;

void appendHexByte(std::string& out, unsigned value) { out += hexByte(static_cast<uint8_t>(value)); }

// One record: type, address of addressBytes bytes, data; with count and checksum.
void appendRecord(std::string& out, char type, uint32_t address, int addressBytes, const uint8_t* data, int count) {
    out += 'S';
    out += type;
    unsigned length = static_cast<unsigned>(addressBytes + count + 1);
    unsigned sum = length;
    appendHexByte(out, length);
    for (int i = addressBytes - 1; i >= 0; --i) {
        unsigned byte = (address >> (8 * i)) & 0xFF;
        sum += byte;
        appendHexByte(out, byte);
    }
    for (int i = 0; i < count; ++i) {
        sum += data[i];
        appendHexByte(out, data[i]);
    }
    appendHexByte(out, ~sum & 0xFF);
    out += "\r\n";
}

}  // namespace

bool readSRecords(std::string_view content, CodeMemory& memory, RecordError& error, ReadBreak& stop) {
    long dataRecords = 0;
    bool ended = false;
    RecordLines lines{content};
    std::string_view line;
    for (long records = 1; !ended && nextRecordLine(lines, line); ++records) {
        error.line = lines.lineNumber;
        if (records % recordsBetweenBreaks == 0 && readBroken(stop)) {
            error = RecordError{0, std::string(readBrokenText)};
            return false;
        }
        if (line.size() < 4 || (line[0] != 'S' && line[0] != 's') || !std::isdigit(static_cast<unsigned char>(line[1]))) {
            error.reason = lastRecordLine(lines) && line.size() < 4 && (line[0] == 'S' || line[0] == 's')
                               ? "Datei endet mitten im Satz"
                               : "kein S-Record";
            return false;
        }
        char type = line[1];
        uint8_t bytes[256];
        std::size_t pairs = (line.size() - 2) / 2;
        if (pairs > sizeof bytes) {
            error.reason = "Satzlänge falsch"_cp;
            return false;
        }
        if (!hexPairsToBytes(line.substr(2), pairs, bytes)) {
            error.reason = "keine Hexziffer";
            return false;
        }
        if ((line.size() - 2) % 2 != 0 || bytes[0] + 1u != pairs) {
            // Fewer digits than the count says on the last line: the file was
            // cut in the middle of the record.
            bool cut = lastRecordLine(lines) && (line.size() - 2) < 2 * (bytes[0] + 1u);
            error.reason = cut ? "Datei endet mitten im Satz" : "Satzlänge falsch"_cp;
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < pairs; ++i) sum += bytes[i];
        if ((~sum & 0xFF) != bytes[pairs - 1]) {
            error.reason = "Prüfsumme falsch"_cp;
            return false;
        }
        int addressBytes = 0;
        switch (type) {
        case '0': case '1': case '5': case '9': addressBytes = 2; break;
        case '2': case '6': case '8': addressBytes = 3; break;
        case '3': case '7': addressBytes = 4; break;
        default:
            error.reason = std::string("unbekannter Satztyp S") + type;
            return false;
        }
        int dataCount = static_cast<int>(pairs) - 2 - addressBytes;
        if (dataCount < 0) {
            error.reason = "Satzlänge falsch"_cp;
            return false;
        }
        uint32_t address = 0;
        for (int i = 0; i < addressBytes; ++i) address = address << 8 | bytes[1 + i];
        const uint8_t* data = bytes + 1 + addressBytes;
        switch (type) {
        case '0': break;
        case '1': case '2': case '3':
            if (!placeCodeBytes(memory, address, data, static_cast<std::size_t>(dataCount), error)) return false;
            ++dataRecords;
            break;
        case '5': case '6':
            // The count of data records so far: a lost record shows here.
            if (address != static_cast<uint32_t>(dataRecords & (addressBytes == 2 ? 0xFFFF : 0xFFFFFF))) {
                error.reason = "Anzahl der Datensätze falsch"_cp;
                return false;
            }
            break;
        default:
            if (address > 0xFFFF) {
                error.reason = "Startadresse über $FFFF"_cp;
                return false;
            }
            memory.entryAddress = static_cast<uint16_t>(address);
            memory.entryGiven = true;
            ended = true;
            break;
        }
    }
    // Data records alone (no start to give) are a file of their own kind; the
    // lines are all whole, so nothing was cut in the middle of one.
    if (!ended) memory.warning = "Endesatz S9, S8 oder S7 fehlt";
    error = RecordError{};
    return true;
}

std::string writeSRecords(const CodeProgram& program, std::string_view headerName) {
    std::string out;
    std::string header(headerName.substr(0, std::min<std::size_t>(headerName.size(), 60)));
    appendRecord(out, '0', 0, 2, reinterpret_cast<const uint8_t*>(header.data()), static_cast<int>(header.size()));
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t offset = 0; offset < count; offset += sRecordDataBytes) {
            int take = static_cast<int>(std::min<uint32_t>(count - offset, sRecordDataBytes));
            appendRecord(out, '1', static_cast<uint16_t>(address + offset), 2, bytes + offset, take);
        }
    });
    appendRecord(out, '9', program.entryAddress, 2, nullptr, 0);
    return out;
}
