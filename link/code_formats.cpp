#include "link/code_formats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "link/bootstrap.h"
#include "platform/arena.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/safe_replace.h"
#include "shell/session.h"

namespace {

// A code file for a 64 KB address space, even an ELF with its debugging
// sections, stays far below this; anything larger is no code file.
constexpr long long maxCodeFileBytes = 64ll << 20;
constexpr uint16_t eepromStartAddress = 0xFE00;
constexpr int eepromSize = 512;

std::string upperExtension(std::string_view name) {
    std::size_t nameStart = name.find_last_of("\\/:");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot < nameStart) return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The first line that is not empty: S and a digit, or a colon, then hex digits
// to the line's end.
bool firstLineIs(std::string_view content, bool sRecord) {
    std::size_t at = 0;
    while (at < content.size() && (content[at] == '\r' || content[at] == '\n' || content[at] == ' ')) ++at;
    std::string_view line = content.substr(at);
    line = line.substr(0, std::min(line.find_first_of("\r\n"), line.size()));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == 0x1A)) line.remove_suffix(1);
    std::size_t digitsFrom = sRecord ? 2 : 1;
    if (line.size() < digitsFrom + 2) return false;
    if (sRecord ? (line[0] != 'S' && line[0] != 's') || !std::isdigit(static_cast<unsigned char>(line[1]))
                : line[0] != ':')
        return false;
    return std::all_of(line.begin() + static_cast<long>(digitsFrom), line.end(), isHexDigit);
}

CodeSegment* newSegment(Arena& arena) {
    CodeSegment* segment = arenaNew<CodeSegment>(arena);
    if (segment) initCodeImage(segment->image);
    return segment;
}

// The runs of used bytes of the memory map, in address order.
bool programFromMemory(const CodeMemory& memory, CodeProgram& program, Arena& arena) {
    program = CodeProgram{};
    CodeSegment** link = &program.firstSegment;
    uint32_t address = 0;
    while (address < 0x10000) {
        while (address < 0x10000 && !memory.used[address]) ++address;
        if (address >= 0x10000) break;
        CodeSegment* segment = newSegment(arena);
        if (!segment) return false;
        segment->image.startAddress = static_cast<uint16_t>(address);
        uint16_t counter = static_cast<uint16_t>(address);
        while (address < 0x10000 && memory.used[address]) {
            if (!appendCodeByte(segment->image, arena, memory.bytes[address], counter)) return false;
            ++address;
        }
        program.byteCount += segment->image.byteCount;
        ++program.segmentCount;
        *link = segment;
        link = &segment->next;
    }
    program.entryGiven = memory.entryGiven;
    program.entryAddress = memory.entryGiven ? memory.entryAddress : lowestProgramAddress(program);
    return true;
}

std::string lineReason(const RecordError& error) {
    if (error.line <= 0) return error.reason;
    return "Zeile " + std::to_string(error.line) + ": " + error.reason;
}

// The program's bytes laid out in memory; used[] marks them.
std::unique_ptr<CodeMemory> memoryOf(const CodeProgram& program) {
    auto memory = std::make_unique<CodeMemory>();
    std::memset(memory->bytes, 0xFF, sizeof memory->bytes);
    std::memset(memory->used, 0, sizeof memory->used);
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        std::memcpy(memory->bytes + address, bytes, count);
        std::memset(memory->used + address, 1, count);
    });
    return memory;
}

}  // namespace

void forEachProgramRun(const CodeProgram& program, const std::function<void(uint16_t, const uint8_t*, uint32_t)>& visit) {
    for (const CodeSegment* segment = program.firstSegment; segment; segment = segment->next) {
        const CodeImage& image = segment->image;
        uint32_t count = std::min(image.byteCount, imageBytesHeld(image));
        std::string bytes = codeImageBytes(image, count);
        uint32_t offset = 0;
        while (offset < count) {
            uint32_t address = static_cast<uint16_t>(image.startAddress + offset);
            uint32_t take = std::min(count - offset, 0x10000 - address);
            visit(static_cast<uint16_t>(address), reinterpret_cast<const uint8_t*>(bytes.data()) + offset, take);
            offset += take;
        }
    }
}

bool codeFormatOfName(std::string_view name, CodeFormat& format) {
    std::string extension = upperExtension(name);
    if (extension == "TCD") format = CodeFormat::Tcd;
    else if (extension == "S19" || extension == "S1" || extension == "SREC" || extension == "S28" ||
             extension == "S37" || extension == "MOT")
        format = CodeFormat::SRecord;
    else if (extension == "HEX" || extension == "IHX") format = CodeFormat::IntelHex;
    else if (extension == "ELF") format = CodeFormat::Elf;
    else if (extension == "BIN") format = CodeFormat::Binary;
    else return false;
    return true;
}

bool codeFormatOfOption(std::string_view name, CodeFormat& format) {
    if (name == "tcd") format = CodeFormat::Tcd;
    else if (name == "s19" || name == "srec") format = CodeFormat::SRecord;
    else if (name == "ihex" || name == "hex") format = CodeFormat::IntelHex;
    else if (name == "bin") format = CodeFormat::Binary;
    else return false;
    return true;
}

CodeFormat detectCodeFormat(std::string_view content, CodeFormat fallback) {
    if (content.size() >= 4 && content.substr(0, 4) == "\x7F" "ELF") return CodeFormat::Elf;
    if (firstLineIs(content, true)) return CodeFormat::SRecord;
    if (firstLineIs(content, false)) return CodeFormat::IntelHex;
    // Text of S-records or HEX records that does not begin as one is still
    // meant as that format when the name says so; a reader then names the line.
    return fallback;
}

std::string_view codeFormatName(CodeFormat format) {
    switch (format) {
    case CodeFormat::Tcd: return "TCD";
    case CodeFormat::SRecord: return "S19";
    case CodeFormat::IntelHex: return "HEX";
    case CodeFormat::Elf: return "ELF";
    case CodeFormat::Binary: return "BIN";
    }
    return "";
}

bool nextRecordLine(RecordLines& lines, std::string_view& line) {
    std::string_view content = lines.content;
    while (lines.at < content.size()) {
        std::size_t end = content.find('\n', lines.at);
        if (end == std::string_view::npos) end = content.size();
        line = content.substr(lines.at, end - lines.at);
        lines.at = end + 1;
        ++lines.lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' || line.back() == 0x1A))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty()) return true;
    }
    return false;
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

bool parseProgram(std::string_view content, CodeFormat format, uint16_t binaryBase, CodeProgram& program, Arena& arena,
                  std::string& failureText) {
    program = CodeProgram{};
    if (format == CodeFormat::Tcd) {
        // The system's own file: header record, then the data records.
        if (content.size() < static_cast<std::size_t>(codeRecordBytes)) {
            failureText = "Lesefehler";
            return false;
        }
        CodeSegment* segment = newSegment(arena);
        if (!segment) {
            failureText = "Speicher voll";
            return false;
        }
        CodeImage& image = segment->image;
        auto byteAt = [&](std::size_t i) { return static_cast<uint8_t>(content[i]); };
        image.startAddress = static_cast<uint16_t>(byteAt(0) | byteAt(1) << 8);
        uint32_t declared = static_cast<uint32_t>(byteAt(2) | byteAt(3) << 8);
        std::size_t held = (content.size() / codeRecordBytes - 1) * codeRecordBytes;
        uint16_t counter = image.startAddress;
        // Every data record is held, as readCodeFile holds them; the header's
        // count says how many bytes are meant.
        for (std::size_t i = 0; i < held; ++i) {
            if (!appendCodeByte(image, arena, byteAt(codeRecordBytes + i), counter)) {
                failureText = "Speicher voll";
                return false;
            }
        }
        image.byteCount = declared;
        program.firstSegment = segment;
        program.segmentCount = 1;
        program.byteCount = declared;
        program.entryAddress = image.startAddress;
        program.entryGiven = true;
        program.format = format;
        return true;
    }
    auto* memory = static_cast<CodeMemory*>(arenaAllocate(arena, sizeof(CodeMemory), alignof(CodeMemory)));
    if (!memory) {
        failureText = "Speicher voll";
        return false;
    }
    std::memset(memory->used, 0, sizeof memory->used);
    memory->entryGiven = false;
    memory->entryAddress = 0;
    RecordError error;
    bool ok = false;
    switch (format) {
    case CodeFormat::SRecord: ok = readSRecords(content, *memory, error); break;
    case CodeFormat::IntelHex: ok = readIntelHex(content, *memory, error); break;
    case CodeFormat::Elf: ok = readElfProgram(content, *memory, error); break;
    case CodeFormat::Binary:
        ok = placeCodeBytes(*memory, binaryBase, reinterpret_cast<const uint8_t*>(content.data()), content.size(), error);
        break;
    case CodeFormat::Tcd: break;
    }
    if (ok && format != CodeFormat::Binary && memory->entryGiven && memory->entryAddress == 0 && !memory->used[0]) {
        // An end record with address 0 is what many assemblers write when the
        // source names no start; no program starts at an address it does not fill.
        memory->entryGiven = false;
    }
    if (ok && !memory->entryGiven && std::none_of(memory->used, memory->used + 0x10000, [](uint8_t u) { return u; })) {
        error = RecordError{0, "kein Programm in der Datei"};
        ok = false;
    }
    if (!ok) {
        failureText = lineReason(error);
        return false;
    }
    if (!programFromMemory(*memory, program, arena)) {
        failureText = "Speicher voll";
        return false;
    }
    program.format = format;
    return true;
}

bool readProgramFile(CodeProgram& program, Arena& arena, Console& console, const DosFiles& files,
                     std::string_view dosName, std::string* failureText) {
    std::string_view name = dosName.substr(0, std::min(dosName.size(), maxDosNameLength));
    auto fail = [&](std::string message) {
        writeMessageLine(console, message);
        if (failureText) *failureText = message;
        return false;
    };
    CodeFormat byName = CodeFormat::Tcd;
    if (!codeFormatOfName(name, byName) || byName == CodeFormat::Binary) byName = CodeFormat::Tcd;
    DosFile file;
    if (!openDosFileRead(files, name, file)) return fail("File " + std::string(name) + " nicht vorhanden");
    long long size = dosFileSize(file);
    if (size < 0 || size > maxCodeFileBytes) {
        (void)closeDosFile(file);
        return fail("Lesefehler");
    }
    auto* buffer = static_cast<char*>(arenaAllocate(arena, static_cast<std::size_t>(size) + 1, 1));
    if (!buffer) {
        (void)closeDosFile(file);
        return fail("Speicher voll");
    }
    long got = size > 0 ? readDosFile(file, buffer, static_cast<std::size_t>(size)) : 0;
    (void)closeDosFile(file);
    if (got != size) return fail("Lesefehler");
    std::string_view content(buffer, static_cast<std::size_t>(size));
    CodeFormat format = detectCodeFormat(content, byName);
    std::string reason;
    if (!parseProgram(content, format, 0, program, arena, reason)) {
        if (format == CodeFormat::Tcd || reason == "Speicher voll") return fail(reason);
        return fail("File " + std::string(name) + " " + reason);
    }
    return true;
}

bool readProgramPath(std::string_view path, const CodeFormat* givenFormat, uint16_t binaryBase, CodeProgram& program,
                     Arena& arena, std::string& failureText) {
    std::string name(path);
    std::string content;
    std::FILE* file = stdin;
    if (name != "-") {
        // Not blocking in open() (a FIFO would wait for a writer), and only a
        // regular file is a code file.
        file = nullptr;
        int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            file = ::fdopen(fd, "rb");
        }
        if (!file && fd >= 0) ::close(fd);
    }
    if (!file) {
        failureText = "File " + name + " nicht vorhanden";
        return false;
    }
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
           content.size() <= static_cast<std::size_t>(maxCodeFileBytes))
        content.append(buffer, got);
    bool failed = std::ferror(file) != 0 || content.size() > static_cast<std::size_t>(maxCodeFileBytes);
    if (file != stdin) std::fclose(file);
    if (failed) {
        failureText = name + ": Lesefehler";
        return false;
    }
    CodeFormat byName = CodeFormat::Tcd;
    if (!codeFormatOfName(name, byName) || byName == CodeFormat::Binary) byName = CodeFormat::Tcd;
    CodeFormat format = givenFormat ? *givenFormat : detectCodeFormat(content, byName);
    std::string reason;
    if (!parseProgram(content, format, binaryBase, program, arena, reason)) {
        failureText = name + (reason.starts_with("Zeile") ? " " : ": ") + reason;
        return false;
    }
    return true;
}

bool programFromImage(const CodeImage& image, CodeProgram& program, Arena& arena) {
    program = CodeProgram{};
    CodeSegment* wrapped = nullptr;
    CodeSegment* first = newSegment(arena);
    if (!first) return false;
    first->image.startAddress = image.startAddress;
    uint16_t counter = image.startAddress;
    uint32_t count = std::min(image.byteCount, imageBytesHeld(image));
    for (uint32_t i = 0; i < count; ++i) {
        CodeSegment* target = first;
        if (counter == 0 && i > 0) {
            // The image ran past $FFFF: what follows lies at $0000.
            if (!wrapped) {
                wrapped = newSegment(arena);
                if (!wrapped) return false;
                wrapped->image.startAddress = 0;
            }
        }
        if (wrapped) target = wrapped;
        uint16_t before = counter;
        if (!appendCodeByte(target->image, arena, codeImageByte(image, i), counter)) return false;
        if (target == wrapped && before == 0xFFFF) break;  // a second wrap would overlap the first run
    }
    program.byteCount = first->image.byteCount + (wrapped ? wrapped->image.byteCount : 0);
    if (wrapped) {
        wrapped->next = first;
        program.firstSegment = wrapped;
        program.segmentCount = 2;
    } else {
        program.firstSegment = first;
        program.segmentCount = 1;
    }
    program.entryAddress = image.startAddress;
    program.entryGiven = true;
    return true;
}

uint16_t lowestProgramAddress(const CodeProgram& program) {
    uint32_t lowest = 0x10000;
    for (const CodeSegment* segment = program.firstSegment; segment; segment = segment->next)
        if (segment->image.byteCount > 0) lowest = std::min<uint32_t>(lowest, segment->image.startAddress);
    return lowest > 0xFFFF ? program.entryAddress : static_cast<uint16_t>(lowest);
}

bool eepromImageFromProgram(const CodeProgram& program, CodeImage& image, Arena& arena) {
    bool inside = true;
    forEachProgramRun(program, [&](uint16_t address, const uint8_t*, uint32_t) { inside = inside && address >= eepromStartAddress; });
    if (!inside) return false;
    uint8_t bytes[eepromSize];
    std::memset(bytes, 0xFF, sizeof bytes);
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* data, uint32_t count) {
        std::memcpy(bytes + (address - eepromStartAddress), data, count);
    });
    initCodeImage(image);
    image.startAddress = eepromStartAddress;
    uint16_t counter = eepromStartAddress;
    for (uint8_t byte : bytes)
        if (!appendCodeByte(image, arena, byte, counter)) return false;
    return true;
}

std::string formatProgram(const CodeProgram& program, CodeFormat format, std::string_view headerName, bool* gapsFilled) {
    if (gapsFilled) *gapsFilled = false;
    if (format == CodeFormat::SRecord) return writeSRecords(program, headerName);
    if (format == CodeFormat::IntelHex) return writeIntelHex(program);
    // One run from the lowest to the highest address; a single segment (also
    // one that runs past $FFFF) is taken as it stands.
    std::string run;
    uint16_t start = lowestProgramAddress(program);
    if (program.segmentCount == 1) {
        const CodeImage& image = program.firstSegment->image;
        start = image.startAddress;
        run = codeImageBytes(image, std::min(image.byteCount, imageBytesHeld(image)));
    } else if (program.segmentCount > 1) {
        std::unique_ptr<CodeMemory> memory = memoryOf(program);
        uint32_t highest = 0;
        for (uint32_t a = 0; a < 0x10000; ++a)
            if (memory->used[a]) highest = a;
        run.assign(reinterpret_cast<const char*>(memory->bytes) + start, highest + 1 - start);
        if (gapsFilled) *gapsFilled = true;
    }
    if (format == CodeFormat::Binary) return run;
    std::string file(codeRecordBytes, '\0');
    file[0] = static_cast<char>(start);
    file[1] = static_cast<char>(start >> 8);
    file[2] = static_cast<char>(run.size());
    file[3] = static_cast<char>(run.size() >> 8);
    file += run;
    file.resize(codeRecordBytes + (run.size() + codeRecordBytes - 1) / codeRecordBytes * codeRecordBytes, '\0');
    return file;
}

bool writeProgramFile(const CodeProgram& program, CodeFormat format, Console& console, const DosFiles& files,
                      std::string_view dosName, std::string_view headerName, std::string* failureText) {
    auto fail = [&](std::string_view message) {
        writeMessageLine(console, message);
        if (failureText) failureText->assign(message);
        return false;
    };
    std::string bytes = formatProgram(program, format, headerName);
    DosFile file;
    if (!createDosFileReplacing(files, dosName.substr(0, std::min(dosName.size(), maxDosNameLength)), file))
        return fail("File kann nicht geöffnet werden"_cp);
    if (!writeDosFile(file, bytes.data(), bytes.size()) || !commitDosFile(file)) {
        abandonDosFile(file);
        return fail("Schreibfehler");
    }
    return true;
}

bool writeBytesToPath(std::string_view path, std::string_view bytes, std::string& failureText) {
    if (path == "-") {
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok) failureText = "Schreibfehler";
        return ok;
    }
    // Replaced as every file is (platform/safe_replace.h): the old file stays
    // until the new one is complete and on disk.
    SafeReplace file;
    if (!beginSafeReplace(path, file)) {
        failureText = "File kann nicht geöffnet werden"_cp;
        return false;
    }
    if (!writeSafeReplace(file, bytes.data(), bytes.size()) || !commitSafeReplace(file)) {
        abandonSafeReplace(file);
        failureText = "Schreibfehler";
        return false;
    }
    return true;
}
