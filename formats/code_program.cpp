#include "formats/code_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "formats/elf.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "platform/arena.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/safe_replace.h"

namespace {

constexpr uint16_t eepromStartAddress = 0xFE00;
constexpr int eepromSize = 512;
constexpr uint32_t addressSpace = 0x10000;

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
    while (address < addressSpace) {
        while (address < addressSpace && !memory.used[address]) ++address;
        if (address >= addressSpace) break;
        CodeSegment* segment = newSegment(arena);
        if (!segment) return false;
        segment->image.startAddress = static_cast<uint16_t>(address);
        uint16_t counter = static_cast<uint16_t>(address);
        while (address < addressSpace && memory.used[address]) {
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

// The format a file is read in: the one given, else the content's, else the
// name's. A name of no code file's kind, with content of no format, is no
// code file; standard input has no name and is taken as a .TCD.
bool chooseFormat(std::string_view content, std::string_view name, bool named, const CodeFormat* given,
                  CodeFormat& format, std::string& failureText) {
    if (given) {
        format = *given;
        return true;
    }
    // A raw binary image is read only where the caller says where it
    // belongs, so Binary here stands for a name that tells nothing.
    CodeFormat byName = CodeFormat::Tcd;
    if (named && (!codeFormatOfName(name, byName) || byName == CodeFormat::Binary)) byName = CodeFormat::Binary;
    format = detectCodeFormat(content, byName);
    if (format == CodeFormat::Binary) {
        failureText = notCodeFileText;
        return false;
    }
    return true;
}

// The one way from an open file to a program: its bytes read whole, the
// format chosen, the bytes parsed. False: failureText holds the reason.
bool readProgramFrom(DosFile& file, std::string_view name, bool named, const CodeFormat* given, uint16_t binaryBase,
                     CodeProgram& program, Arena& arena, ReadBreak& stop, std::string& failureText) {
    std::string_view content;
    if (!readWholeFile(file, arena, stop, content, failureText)) return false;
    CodeFormat format;
    if (!chooseFormat(content, name, named, given, format, failureText)) return false;
    return parseProgram(content, format, binaryBase, program, arena, failureText, &stop);
}

bool tcdProgram(std::string_view content, CodeProgram& program, Arena& arena, std::string& failureText) {
    CodeSegment* segment = newSegment(arena);
    if (!segment) {
        failureText = "Speicher voll";
        return false;
    }
    CodeImage& image = segment->image;
    if (!imageFromTcdBytes(content, image, arena, failureText)) return false;
    if (image.byteCount == 0) {
        failureText = "kein Programm in der Datei";
        return false;
    }
    uint32_t held = imageBytesHeld(image);
    if (held < image.byteCount) {
        // Files of this format hold every byte they count; fewer were lost.
        failureText = "abgeschnitten, " + std::to_string(image.byteCount) + " Bytes angegeben, " +
                      std::to_string(held) + " vorhanden";
        return false;
    }
    program.firstSegment = segment;
    program.segmentCount = 1;
    program.byteCount = image.byteCount;
    program.entryAddress = image.startAddress;
    program.entryGiven = true;
    return true;
}

// The run a .TCD or a binary image holds: the first address and the count,
// every used byte within it. Binary: from the lowest to the highest address.
// Tcd: the shortest run, which may wrap past $FFFF: the whole space but its
// largest gap of unused addresses (a gap running round from the top to the
// bottom is the one that leaves the run from the lowest to the highest).
void runOfMemory(const CodeMemory& memory, bool mayWrap, uint32_t& start, uint32_t& count) {
    uint32_t lowest = 0, highest = 0;
    while (lowest < addressSpace && !memory.used[lowest]) ++lowest;
    if (lowest == addressSpace) {
        start = count = 0;
        return;
    }
    for (uint32_t a = lowest; a < addressSpace; ++a)
        if (memory.used[a]) highest = a;
    start = lowest;
    count = highest + 1 - lowest;
    if (!mayWrap) return;
    uint32_t outerGap = addressSpace - count;
    uint32_t bestGap = 0, bestEnd = 0, gap = 0;
    for (uint32_t a = lowest; a <= highest; ++a) {
        if (!memory.used[a]) {
            ++gap;
            continue;
        }
        if (gap > bestGap) {
            bestGap = gap;
            bestEnd = a;
        }
        gap = 0;
    }
    if (bestGap > outerGap) {
        start = bestEnd;
        count = addressSpace - bestGap;
    }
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
            uint32_t take = std::min(count - offset, addressSpace - address);
            visit(static_cast<uint16_t>(address), reinterpret_cast<const uint8_t*>(bytes.data()) + offset, take);
            offset += take;
        }
    }
}

bool codeFormatOfName(std::string_view name, CodeFormat& format) {
    std::string extension = upperExtension(name);
    if (extension == "TCD") format = CodeFormat::Tcd;
    else if (extension == "S19" || extension == "S1" || extension == "SREC" || extension == "S28" ||
             extension == "S2" || extension == "S37" || extension == "S3" || extension == "MOT")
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

bool parseProgram(std::string_view content, CodeFormat format, uint16_t binaryBase, CodeProgram& program, Arena& arena,
                  std::string& failureText, ReadBreak* stop) {
    program = CodeProgram{};
    if (format == CodeFormat::Tcd) {
        if (!tcdProgram(content, program, arena, failureText)) return false;
        program.format = format;
        return true;
    }
    ReadBreak never;
    ReadBreak& breaker = stop ? *stop : never;
    auto* memory = arenaNew<CodeMemory>(arena);
    if (!memory) {
        failureText = "Speicher voll";
        return false;
    }
    RecordError error;
    bool ok = false;
    switch (format) {
    case CodeFormat::SRecord: ok = readSRecords(content, *memory, error, breaker); break;
    case CodeFormat::IntelHex: ok = readIntelHex(content, *memory, error, breaker); break;
    case CodeFormat::Elf: ok = readElfProgram(content, *memory, error, breaker); break;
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
    // A start without a byte to run (an end record alone, an ELF of headers)
    // is no program: the board would run whatever its memory holds.
    if (ok && std::none_of(memory->used, memory->used + addressSpace, [](uint8_t u) { return u; }))
        error = RecordError{0, "kein Programm in der Datei"}, ok = false;
    if (!ok) {
        failureText = lineReason(error);
        return false;
    }
    if (!programFromMemory(*memory, program, arena)) {
        failureText = "Speicher voll";
        return false;
    }
    program.format = format;
    program.warning = memory->warning;
    return true;
}

bool readProgramFile(CodeProgram& program, Arena& arena, Console& console, const DosFiles& files,
                     std::string_view dosName, std::string* failureText) {
    std::string_view name = dosName.substr(0, std::min(dosName.size(), maxDosNameLength));
    auto fail = [&](std::string message) {
        writeLine(console, message);
        if (failureText) *failureText = message;
        program = CodeProgram{};
        return false;
    };
    DosFile file;
    if (!openDosFileRead(files, name, file)) return fail("File " + std::string(name) + " nicht vorhanden");
    ReadBreak stop = escapeBreak(console);
    std::string reason;
    bool ok = readProgramFrom(file, name, true, nullptr, 0, program, arena, stop, reason);
    (void)closeDosFile(file);
    if (!ok) {
        // The reader's own words for what befalls any file; a reason that is
        // the file's own names it.
        if (reason == "Lesefehler" || reason == "Speicher voll" || reason == readBrokenText) return fail(reason);
        return fail("File " + std::string(name) + " " + reason);
    }
    if (!program.warning.empty()) {
        program.warning = "Warnung: File " + std::string(name) + ": " + program.warning;
        writeLine(console, program.warning);
    }
    return true;
}

bool readProgramPath(std::string_view path, const CodeFormat* givenFormat, uint16_t binaryBase, CodeProgram& program,
                     Arena& arena, std::string& failureText) {
    std::string name(path);
    bool named = name != "-";
    DosFile file;
    if (named && !openLinuxFileRead(name, file)) {
        failureText = "File " + name + " nicht vorhanden";
        return false;
    }
    if (!named) file.fd = STDIN_FILENO;
    ReadBreak never;
    std::string reason;
    bool ok = readProgramFrom(file, name, named, givenFormat, binaryBase, program, arena, never, reason);
    if (named) (void)closeDosFile(file);
    else file.fd = -1;  // standard input stays open
    if (!ok) {
        failureText = name + (reason.starts_with("Zeile") ? " " : ": ") + reason;
        program = CodeProgram{};
        return false;
    }
    if (!program.warning.empty()) program.warning = name + ": " + program.warning;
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
    uint32_t lowest = addressSpace;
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

bool formatProgram(const CodeProgram& program, CodeFormat format, std::string_view headerName,
                   FormattedProgram& formatted, std::string& failureText) {
    formatted = FormattedProgram{};
    if (format == CodeFormat::SRecord) {
        formatted.bytes = writeSRecords(program, headerName);
        return true;
    }
    if (format == CodeFormat::IntelHex) {
        formatted.bytes = writeIntelHex(program);
        return true;
    }
    // One run of bytes; a single segment (also one that runs past $FFFF) is
    // taken as it stands.
    std::string run;
    uint32_t start = lowestProgramAddress(program);
    if (program.segmentCount == 1) {
        const CodeImage& image = program.firstSegment->image;
        start = image.startAddress;
        run = codeImageBytes(image, std::min(image.byteCount, imageBytesHeld(image)));
        formatted.runWraps = start + run.size() > addressSpace;
    } else if (program.segmentCount > 1) {
        std::unique_ptr<CodeMemory> memory = memoryOf(program);
        uint32_t count = 0;
        runOfMemory(*memory, format == CodeFormat::Tcd, start, count);
        for (uint32_t i = 0; i < count; ++i) run += static_cast<char>(memory->bytes[(start + i) % addressSpace]);
        formatted.runWraps = start + count > addressSpace;
        formatted.gapsFilled = true;
    }
    formatted.runStart = static_cast<uint16_t>(start);
    if (format == CodeFormat::Tcd && run.size() > maxTcdBytes) {
        // The header counts in 16 bits: 65536 bytes would count as none.
        failureText = "Programm füllt alle 65536 Bytes, TCD fasst höchstens 65535 ($0000-$FFFE oder $0001-$FFFF)"_cp;
        return false;
    }
    formatted.bytes = format == CodeFormat::Binary ? run : tcdFileBytes(static_cast<uint16_t>(start), run);
    return true;
}

bool writeBytesToPath(std::string_view path, std::string_view bytes, std::string& failureText) {
    if (path == "-") {
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok) failureText = "Schreibfehler";
        return ok;
    }
    // Replaced as every file is (platform/safe_replace.h): the old file stays
    // until the new one is complete. Derived data (an assembler's or a
    // converter's output, made again by the next run): no flush to disk.
    SafeReplace file;
    if (!beginSafeReplace(path, file)) {
        failureText = "File kann nicht geöffnet werden"_cp;
        return false;
    }
    file.flushToDisk = false;
    if (!writeSafeReplace(file, bytes.data(), bytes.size()) || !commitSafeReplace(file)) {
        abandonSafeReplace(file);
        failureText = "Schreibfehler";
        return false;
    }
    return true;
}
