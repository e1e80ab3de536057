/*
 * Turns symbol-file text into program names and source-line marks and back, and answers lookups
 * between addresses and names. Parsing collects entries and hands them to settleProgramNames,
 * which removes duplicates and sorts. The address lookups are binary searches, so code that fills
 * or changes names or lines by another path must settle them before asking. Loaded ranges and the
 * register base come from the caller and decide which addresses may show a name at all. Address
 * comparisons subtract in 16 bits, so a run of bytes may pass from FFFF to 0000.
 */
#include "formats/symbol_file.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "formats/f1_registers.h"
#include "platform/hex_text.h"

namespace {

constexpr char endOfFileMark = 0x1A;  // a DOS text file may end at Ctrl-Z

// Changes ASCII letters only; bytes above 0x7F, such as DOS umlauts, stay as they are and so
// compare by exact value.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string upperText(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upper(c);
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "8000 " at the start of a line; false where the four digits or the blank are missing.
bool readAddress(std::string_view line, uint16_t& address) {
    // Six characters is the least that works: four digits, the blank and one character of name.
    // "8000 " alone is refused.
    if (line.size() < 6 || line[4] != ' ') return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hexValue(line[static_cast<std::size_t>(i)]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    address = static_cast<uint16_t>(value);
    return true;
}

// A name: printable characters without a blank or a ":", not starting with a digit.
bool validName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // Without the cast, a signed char would make bytes from 0x80 up negative, and names with
        // such characters would fail the comparison with the blank.
        auto byte = static_cast<unsigned char>(c);
        return byte > ' ' && byte != 0x7F && c != ':';
    });
}

// The distance from the start is taken modulo 65536. With start FFF0 and count 20 hex, address
// 0005 is at distance 15 hex and lies inside, while FFEF is at distance FFFF and does not. A range
// with count 0 holds no address.
bool inRange(const ProgramRange& range, uint16_t address) {
    return static_cast<uint16_t>(address - range.start) < range.count || range.count > 0xFFFF;
}

// Where ranges overlap, the first in the list is taken. The pointer refers into names.ranges and
// lasts only until that vector changes.
const ProgramRange* rangeOf(const ProgramNames& names, uint16_t address) {
    for (const ProgramRange& range : names.ranges)
        if (inRange(range, address)) return &range;
    return nullptr;
}

// One comparison covers both ends: an address below the base wraps to a large distance and fails
// it.
bool inRegisterBlock(const ProgramNames& names, uint16_t address) {
    return static_cast<uint16_t>(address - names.registerBase) < registerBlockBytes;
}

std::string withOffset(std::string_view name, unsigned offset) {
    std::string text(name);
    if (offset == 0) return text;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Digits come out lowest first and are put in front, so there are no leading zeros: offset 1A
    // gives "A", then "1A", and the text NAME+1A.
    for (; offset; offset >>= 4) hex.insert(hex.begin(), digits[offset & 15]);
    return text + "+" + hex;
}

std::string registerName(const ProgramNames& names, uint16_t address) {
    int byte = 0;
    std::string_view name = registerNameAt(static_cast<uint16_t>(address - names.registerBase), byte);
    return name.empty() ? std::string() : withOffset(name, static_cast<unsigned>(byte));
}

}  // namespace

// Ranges, register base and directory do not count: a loaded program with neither labels nor lines
// still counts as empty here.
bool programNamesEmpty(const ProgramNames& names) { return names.names.empty() && names.lines.empty(); }

// Everything returns to its default, including ranges, directory and a register base of 1000, so a
// caller that needs other values must set them again.
void clearProgramNames(ProgramNames& names) { names = ProgramNames{}; }

std::string formatSymbolFile(const ProgramNames& names) {
    // Appended in place, a line at a time: a program's symbol file has a line
    // per instruction, and a temporary string per piece cost more than the
    // rest of the writing.
    std::string text;
    // An estimate only: 16 is the address and blank (5), a name of 9 characters and CR LF (2).
    // Longer entries just make the string grow.
    text.reserve(names.names.size() * 16 + names.lines.size() * 20);
    auto addressAndBlank = [&text](uint16_t value) {
        static constexpr char digits[] = "0123456789ABCDEF";
        char field[5] = {digits[value >> 12], digits[(value >> 8) & 15], digits[(value >> 4) & 15], digits[value & 15],
                         ' '};
        text.append(field, sizeof field);
    };
    // Nothing is sorted here; the file's order is the order of the vectors, which therefore must
    // be settled beforehand.
    for (const ProgramName& name : names.names) {
        addressAndBlank(name.value);
        text += name.name;
        text += "\r\n";
    }
    for (const SourceLineMark& mark : names.lines) {
        addressAndBlank(mark.address);
        text += names.files[mark.file];
        text += ':';
        // A 32-bit line number has at most 10 digits, so the conversion cannot run out of room and
        // its error code can be ignored.
        char number[12];
        auto [end, error] = std::to_chars(number, number + sizeof number, mark.line);
        (void)error;
        text.append(number, end);
        text += "\r\n";
    }
    return text;
}

// Adds to what names already holds. Entries from an earlier call stand first in the list, so they
// win over duplicates from this text.
void parseSymbolFile(std::string_view text, ProgramNames& names) {
    if (std::size_t end = text.find(endOfFileMark); end != std::string_view::npos) text = text.substr(0, end);
    std::size_t position = 0;
    int skipped = 0;
    while (position < text.size()) {
        std::size_t end = text.find_first_of("\r\n", position);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end;
        // Accepts CR LF, a lone CR or a lone LF as the line end. At least one character is
        // consumed whenever a line end was found, so the loop always advances; blank lines are
        // passed over without being counted as skipped.
        if (position < text.size() && text[position] == '\r') ++position;
        if (position < text.size() && text[position] == '\n') ++position;
        if (line.empty()) continue;
        uint16_t address = 0;
        if (!readAddress(line, address)) {
            ++skipped;
            continue;
        }
        std::string_view rest = line.substr(5);
        std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            // The whole name is checked before it is cut, so a bad character after the ninth still
            // rejects the line. Two names alike in their first nine characters become duplicates
            // here, and settling keeps the earlier.
            if (!validName(rest)) {
                ++skipped;
                continue;
            }
            names.names.push_back({address, 0, std::string(rest.substr(0, std::min(rest.size(), symbolFileNameLength)))});
            continue;
        }
        // FILE:LINE; a DOS name has a ":" of its own after the drive letter.
        std::string_view file = rest.substr(0, colon), number = rest.substr(colon + 1);
        uint32_t lineNumber = 0;
        // Nine digits, at most 999999999, fit in 32 bits, so an accepted number cannot overflow.
        // For a rejected one the loop below adds zeros and its result is discarded.
        bool digits = !number.empty() && number.size() <= 9 &&
                      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        for (char c : number) lineNumber = lineNumber * 10 + static_cast<uint32_t>(digits ? c - '0' : 0);
        if (!digits || lineNumber == 0 || file.empty() || file.find(' ') != std::string_view::npos) {
            ++skipped;
            continue;
        }
        auto known = std::find(names.files.begin(), names.files.end(), file);
        if (known == names.files.end()) {
            // SourceLineMark::file has 16 bits, so 65536 files (indexes 0 to FFFF) are the limit.
            // Lines naming a further file are skipped, while those naming a known file are still
            // taken.
            if (names.files.size() > 0xFFFF) {
                ++skipped;
                continue;
            }
            names.files.emplace_back(file);
            // Growing the vector may move its elements, so the iterator is taken anew before the
            // index is computed from it.
            known = names.files.end() - 1;
        }
        names.lines.push_back({address, static_cast<uint16_t>(known - names.files.begin()), lineNumber});
    }
    names.skippedLines += skipped + settleProgramNames(names);
}

std::string symbolFileNameFor(std::string_view codeFileName) {
    std::size_t nameStart = codeFileName.find_last_of("\\:/");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    std::size_t dot = codeFileName.find_last_of('.');
    // A dot counts only within the file's own name: C:\WORK.1\PROG becomes C:\WORK.1\PROG.SYM
    // instead of being cut in the directory.
    std::string name(dot != std::string_view::npos && dot >= nameStart ? codeFileName.substr(0, dot) : codeFileName);
    std::string_view stem = std::string_view(name).substr(nameStart);
    // A stem without letters, such as 12, is not lower case and gets .SYM.
    bool lower = std::any_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                 std::none_of(stem.begin(), stem.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return name + (lower ? ".sym" : ".SYM");
}

int settleProgramNames(ProgramNames& names) {
    int dropped = 0;
    // Duplicates are removed before sorting, because "first in the list" means the order of
    // arrival, which the sort destroys.
    std::unordered_set<std::string> seen;
    std::vector<ProgramName> kept;
    kept.reserve(names.names.size());
    for (ProgramName& name : names.names) {
        if (seen.insert(upperText(name.name)).second) kept.push_back(std::move(name));
        else ++dropped;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const ProgramName& a, const ProgramName& b) {
        if (a.value != b.value) return a.value < b.value;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    });
    names.names = std::move(kept);
    std::stable_sort(names.lines.begin(), names.lines.end(),
                     [](const SourceLineMark& a, const SourceLineMark& b) { return a.address < b.address; });
    auto last = std::unique(names.lines.begin(), names.lines.end(),
                            [](const SourceLineMark& a, const SourceLineMark& b) { return a.address == b.address; });
    dropped += static_cast<int>(names.lines.end() - last);
    names.lines.erase(last, names.lines.end());
    return dropped;
}

bool nameableAddress(const ProgramNames& names, uint16_t address) {
    return rangeOf(names, address) || inRegisterBlock(names, address);
}

std::string nameAt(const ProgramNames& names, uint16_t address) {
    if (!nameableAddress(names, address)) return {};
    // The first entry with this value is the one of lowest rank, then the first by name, thanks to
    // the settled order.
    auto first = std::lower_bound(names.names.begin(), names.names.end(), address,
                                  [](const ProgramName& name, uint16_t value) { return name.value < value; });
    if (first != names.names.end() && first->value == address) return first->name;
    if (inRegisterBlock(names, address)) {
        int byte = 0;
        std::string_view name = registerNameAt(static_cast<uint16_t>(address - names.registerBase), byte);
        // Only a register's first byte has an exact name; for its later bytes nameOfTarget
        // supplies the offset form.
        if (byte == 0) return std::string(name);
    }
    return {};
}

std::string nameOfTarget(const ProgramNames& names, uint16_t address) {
    std::string exact = nameAt(names, address);
    if (!exact.empty()) return exact;
    // Register addresses are finished here, so they never get a name counted from a program label,
    // even where a range covers the block.
    if (inRegisterBlock(names, address)) return registerName(names, address);
    const ProgramRange* range = rangeOf(names, address);
    if (!range) return {};
    // The nearest label before the address within the same run of bytes.
    auto after = std::upper_bound(names.names.begin(), names.names.end(), address,
                                  [](uint16_t value, const ProgramName& name) { return value < name.value; });
    while (after != names.names.begin()) {
        const ProgramName& candidate = *--after;
        // A label below the start of the run wraps to a large distance and ends the search. With
        // the run at 8000, address 8005 and label 7FF0, the distances are FFF0 and 5, so 8005 gets
        // no name.
        if (static_cast<uint16_t>(candidate.value - range->start) > static_cast<uint16_t>(address - range->start)) break;
        if (!inRange(*range, candidate.value)) break;
        // The first of the names at that value is the one shown.
        auto first = std::lower_bound(names.names.begin(), after, candidate.value,
                                      [](const ProgramName& name, uint16_t value) { return name.value < value; });
        // With START at 8000 as the nearest label, address 801A gives START+1A.
        return withOffset(first->name, static_cast<uint16_t>(address - candidate.value));
    }
    return {};
}

bool findProgramName(const ProgramNames& names, std::string_view name, uint16_t& value) {
    std::string wanted = upperText(name);
    // The list is ordered by value, not by name, so it is searched from end to end. Labels come
    // first, which lets a program's label hide a register of the same name. value is written only
    // on success.
    for (const ProgramName& entry : names.names) {
        if (upperText(entry.name) == wanted) {
            value = entry.value;
            return true;
        }
    }
    uint16_t offset = 0;
    if (!registerOffsetOf(wanted, offset)) return false;
    value = static_cast<uint16_t>(names.registerBase + offset);
    return true;
}

// Only an exact address matches; one in the middle of an instruction gives nullptr. The pointer
// lasts until names.lines changes.
const SourceLineMark* sourceLineAt(const ProgramNames& names, uint16_t address) {
    auto found = std::lower_bound(names.lines.begin(), names.lines.end(), address,
                                  [](const SourceLineMark& mark, uint16_t at) { return mark.address < at; });
    return found != names.lines.end() && found->address == address ? &*found : nullptr;
}

void moveProgramNames(ProgramNames& names, uint16_t distance) {
    // Labels must move before the ranges do, as rangeOf has to test them against the old place. A
    // move downwards is a wrapped distance: F000 takes 9000 to 8000.
    for (ProgramName& name : names.names)
        if (rangeOf(names, name.value)) name.value = static_cast<uint16_t>(name.value + distance);
    for (SourceLineMark& mark : names.lines) mark.address = static_cast<uint16_t>(mark.address + distance);
    // The moved values may have wrapped or passed a constant that stayed, so the order is restored
    // afterwards for the binary searches.
    for (ProgramRange& range : names.ranges) range.start = static_cast<uint16_t>(range.start + distance);
    (void)settleProgramNames(names);
}

bool readSymbolFilePath(const std::string& path, ProgramNames& names) {
    // O_NONBLOCK: a FIFO in the symbol file's place is refused, never waited for.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that is read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string text;
    char block[8192];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
    ::close(fd);
    // got keeps the result of the last read: 0 at the end of the file, negative on an error. Text
    // read before an error is dropped and names stays untouched.
    if (got < 0) return false;
    parseSymbolFile(text, names);
    return true;
}
