#include "formats/code_reading.h"

#include <algorithm>
#include <cstdio>

#include "platform/arena.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

// The live terminal's key poll (platform/terminal_live.cpp, a stand-in in the
// tools): takes what the terminal has into the console's queue, without waiting.
bool pollLiveKeys(Console&, bool wait);

namespace {

bool escapeTyped(void* context) {
    Console& console = *static_cast<Console*>(context);
    if (!console.live) return false;
    flushConsole(console);
    constexpr int keysPerLook = 32;
    for (int i = 0; i < keysPerLook && pollLiveKeys(console, false); ++i) {
    }
    auto& keys = console.pendingKeys;
    auto escape = std::find(keys.begin(), keys.end(), keyEscape);
    if (escape == keys.end()) return false;
    keys.erase(keys.begin(), escape + 1);
    return true;
}

// A piece of the file between two questions: a slow disk or a network drive
// gives a megabyte in well under a second.
constexpr std::size_t readPieceBytes = std::size_t{1} << 20;

}  // namespace

bool readBroken(ReadBreak& stop) {
    ++stop.checks;
    return stop.asked && stop.asked(stop.context);
}

ReadBreak escapeBreak(Console& console) { return ReadBreak{escapeTyped, &console, 0}; }

bool readWholeFile(DosFile& file, Arena& arena, ReadBreak& stop, std::string_view& content, std::string& failureText) {
    long long size = dosFileSize(file);
    if (size < 0 || size > maxCodeFileBytes) {
        failureText = "Lesefehler";
        return false;
    }
    // The size is where a regular file ends; standard input (size 0) is read
    // to its end in pieces, never beyond the bound.
    std::size_t capacity = static_cast<std::size_t>(size) + 1;
    auto* buffer = static_cast<char*>(arenaAllocate(arena, capacity, 1));
    if (!buffer) {
        failureText = "Speicher voll";
        return false;
    }
    std::size_t done = 0;
    for (;;) {
        if (readBroken(stop)) {
            failureText = readBrokenText;
            return false;
        }
        if (done == capacity) {
            // More than the size said (a file that grows, or standard input):
            // a larger buffer, the old one left to the arena.
            if (capacity > static_cast<std::size_t>(maxCodeFileBytes)) {
                failureText = "Lesefehler";
                return false;
            }
            std::size_t larger = std::min<std::size_t>(capacity * 2 + readPieceBytes, maxCodeFileBytes + 1);
            auto* grown = static_cast<char*>(arenaAllocate(arena, larger, 1));
            if (!grown) {
                failureText = "Speicher voll";
                return false;
            }
            std::copy(buffer, buffer + done, grown);
            buffer = grown;
            capacity = larger;
        }
        long got = readDosFile(file, buffer + done, std::min(readPieceBytes, capacity - done));
        if (got < 0) {
            failureText = "Lesefehler";
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done > static_cast<std::size_t>(maxCodeFileBytes)) {
        failureText = "Lesefehler";
        return false;
    }
    content = std::string_view(buffer, done);
    return true;
}

std::string lineReason(const RecordError& error) {
    if (error.line <= 0) return error.reason;
    return "Zeile " + std::to_string(error.line) + ": " + error.reason;
}

bool placeCodeBytes(CodeMemory& memory, uint32_t address, const uint8_t* bytes, std::size_t count, RecordError& error) {
    if (address + count > 0x10000) {
        error.reason = "Adresse über $FFFF"_cp;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t at = address + static_cast<uint32_t>(i);
        if (memory.used[at] && memory.bytes[at] != bytes[i]) {
            char text[8];
            std::snprintf(text, sizeof text, "%04X", at);
            error.reason = std::string("Adresse $") + text + " doppelt belegt";
            return false;
        }
        memory.bytes[at] = bytes[i];
        memory.used[at] = 1;
    }
    return true;
}

bool nextRecordLine(RecordLines& lines, std::string_view& line) {
    std::string_view content = lines.content;
    while (lines.at < content.size()) {
        std::size_t end = content.find_first_of("\r\n", lines.at);
        if (end == std::string_view::npos) end = content.size();
        line = content.substr(lines.at, end - lines.at);
        // CR LF is one line end; CR or LF alone is one too.
        lines.at = end + (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n' ? 2 : 1);
        ++lines.lineNumber;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == 0x1A)) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty()) return true;
    }
    return false;
}

bool lastRecordLine(const RecordLines& lines) {
    std::string_view rest = lines.content.substr(std::min(lines.at, lines.content.size()));
    return rest.find_first_not_of(" \t\r\n\x1A") == std::string_view::npos;
}

bool hexPairsToBytes(std::string_view digits, std::size_t count, uint8_t* bytes) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < count; ++i) {
        int high = value(digits[2 * i]), low = value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}
