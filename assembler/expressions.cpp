// The expression evaluator: numbers, character constants and labels with the
// four operators, left to right, * and / before + and -, on 16-bit words.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "assembler/assembler_run.h"

namespace {

constexpr bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isNameCharacter(uint8_t c) { return isDigit(c) || isLetter(c) || c == '@' || c == '_'; }

// For each byte: its upper-case form if that is a character of a label name,
// else 0.
constexpr auto nameCharacters = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        uint8_t upper = upperCaseTable[c];
        table[c] = isNameCharacter(upper) ? upper : 0;
    }
    return table;
}();

// For each byte: its value as a hexadecimal digit (either case), else 255.
constexpr auto hexDigitValues = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        uint8_t upper = upperCaseTable[c];
        table[c] = isDigit(upper) ? upper - '0' : upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : 255;
    }
    return table;
}();

// The run of bytes from the reader's position that table accepts (never a
// control character), consumed; cur is left for the caller to fetch.
template <typename Accept>
std::string_view takeRun(AssemblerRun& run, Accept accept) {
    SourceInput& input = activeInput(run.reader);
    const uint8_t* first = input.next;
    const uint8_t* p = first;
    while (p != input.end && accept(*p)) ++p;
    input.next = p;
    return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(p - first));
}

void appendToOperand(LineState& line, std::string_view text) {
    line.operandText.appendUpperFromSource(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint16_t labelReference(AssemblerRun& run) {
    LineState& line = run.line;
    line.cur = upperCase(line.cur);
    if (line.cur == '<') {
        // The sign is accepted for compatibility; it does not force direct addressing.
        line.operandText.push('<');
        nextCharUpper(run);
    }
    if (line.cur != '@' && !isLetter(line.cur)) {
        line.refName = LabelName{};
        line.refSymbol = ~uint32_t{0};
        reportError(run, "Operand nicht erlaubt");
        return 0;
    }
    // The name's first nine characters, upper case, built in a register.
    uint64_t word = 0;
    uint8_t ninth = 0;
    std::size_t length = 0;
    int32_t written = 0;  // the name's characters as written, for its column
    auto take = [&](uint8_t c) {
        if (length < 8) {
            int shift = std::endian::native == std::endian::little ? 8 * static_cast<int>(length) : 56 - 8 * static_cast<int>(length);
            word |= uint64_t{c} << shift;
        } else if (length == 8) {
            ninth = c;
        }
        if (length < labelNameLength) ++length;
    };
    for (bool first = true; isNameCharacter(line.cur); first = false) {
        // The character at cur, then the rest of the name straight from the text.
        const SourceInput& input = activeInput(run.reader);
        const uint8_t* start = input.next;
        std::string_view rest = takeRun(run, [](uint8_t c) { return nameCharacters[c] != 0; });
        if (first && start != input.start && upperCase(start[-1]) == line.cur) {
            // The whole name stands in the buffer: its first eight bytes as one
            // word (the buffer may be read past the name, see sourceSlack).
            std::size_t count = rest.size() + 1;
            length = std::min(count, labelNameLength);
            std::memcpy(&word, start - 1, 8);
            word = upperCaseWord(word);
            if (length < 8) {
                uint64_t keep = (uint64_t{1} << (8 * length)) - 1;
                word &= std::endian::native == std::endian::little ? keep : ~(~uint64_t{0} >> (8 * length));
            }
            if (length == labelNameLength) ninth = upperCase(start[7]);
        } else {
            take(line.cur);
            for (std::size_t i = 0; i < rest.size() && length < labelNameLength; ++i)
                take(nameCharacters[static_cast<uint8_t>(rest[i])]);
        }
        line.operandText.push(static_cast<char>(line.cur));
        appendToOperand(line, rest);
        written += static_cast<int32_t>(rest.size()) + 1;
        nextCharUpper(run);
    }
    LabelName name;
    std::memcpy(name.bytes, &word, 8);
    name.bytes[8] = static_cast<char>(ninth);
    name.length = static_cast<uint8_t>(length);
    line.refName = name;
    if (const Symbol* symbol = lookUpReference(run, name, line.refSymbol)) return symbol->value;
    line.forwardRef = true;
    // The name ends before the character read last.
    line.refColumn = readingPlace(run.reader).column - written;
    return 0;
}

uint16_t factor(AssemblerRun& run) {
    LineState& line = run.line;
    skipSpaces(run);
    if (run.endReached) {
        reportError(run, "Rechenausdruck oder Operand fehlerhaft");
        return 0;
    }
    uint16_t value = 0;
    uint8_t c = line.cur;
    if (c == '$') {
        line.operandText.push('$');
        for (;;) {
            // The digits straight from the text, then the character after them
            // (from the next piece it may be a digit still).
            std::string_view digits = takeRun(run, [](uint8_t d) { return hexDigitValues[d] != 255; });
            for (char d : digits) value = static_cast<uint16_t>(value * 16 + hexDigitValues[static_cast<uint8_t>(d)]);
            appendToOperand(line, digits);
            nextCharUpper(run);
            c = line.cur;
            if (hexDigitValues[c] == 255) break;
            value = static_cast<uint16_t>(value * 16 + hexDigitValues[c]);
            line.operandText.push(static_cast<char>(c));
        }
    } else if (c == '%') {
        line.operandText.push('%');
        for (;;) {
            nextChar(run);
            c = line.cur;
            if (c != '0' && c != '1') break;
            line.operandText.push(static_cast<char>(c));
            value = static_cast<uint16_t>(value * 2 + (c - '0'));
        }
    } else if (c == '\'') {
        nextChar(run);
        if (line.cur == carriageReturn) {
            // A quote at the line end: taking the line end as the character
            // would run the next line into this one and lose it.
            reportError(run, "Operand nicht erlaubt");
            return 0;
        }
        line.operandText.push('\'');
        line.operandText.push(static_cast<char>(line.cur));
        value = line.cur;
        nextChar(run);
        if (line.cur == '\'') {
            line.operandText.push('\'');
            nextChar(run);
        }
    } else if (isDigit(c)) {
        while (isDigit(line.cur)) {
            line.operandText.push(static_cast<char>(line.cur));
            value = static_cast<uint16_t>(value * 10 + (line.cur - '0'));
            std::string_view digits = takeRun(run, [](uint8_t d) { return isDigit(d); });
            for (char d : digits) value = static_cast<uint16_t>(value * 10 + (d - '0'));
            appendToOperand(line, digits);
            nextChar(run);
        }
    } else {
        value = labelReference(run);
    }
    return value;
}

// Inlined: a call per level of the grammar costs more than the work of most
// operands (a single number or name).
[[gnu::always_inline]] inline uint16_t term(AssemblerRun& run) {
    LineState& line = run.line;
    uint16_t value = factor(run);
    while (line.cur == '*' || line.cur == '/') {
        uint8_t op = line.cur;
        line.operatorSeen = true;
        line.operandText.push(static_cast<char>(op));
        nextChar(run);
        uint16_t right = factor(run);
        if (op == '*') {
            value = static_cast<uint16_t>(uint32_t{value} * right);
        } else if (right == 0) {
            reportError(run, "Division durch 0 verboten");
            value = 0;
        } else {
            // The left operand counts as signed, the right one as unsigned.
            int32_t quotient = int32_t{static_cast<int16_t>(value)} / int32_t{right};
            value = static_cast<uint16_t>(quotient);
        }
    }
    return value;
}

[[gnu::always_inline]] inline uint16_t expression(AssemblerRun& run) {
    LineState& line = run.line;
    uint16_t value = term(run);
    while (line.cur == '+' || line.cur == '-') {
        uint8_t op = line.cur;
        line.operatorSeen = true;
        line.operandText.push(static_cast<char>(op));
        nextChar(run);
        uint16_t right = term(run);
        value = static_cast<uint16_t>(op == '+' ? value + right : value - right);
    }
    return value;
}

}  // namespace

void evaluateOperand(AssemblerRun& run, uint16_t& destination) {
    LineState& line = run.line;
    line.operatorSeen = false;
    line.forwardRef = false;
    skipSpaces(run);
    if (line.cur == ',') {
        // An empty operand before the comma: an index offset of 0.
        destination = 0;
        line.wide = false;
    } else if (line.cur == '*') {
        line.operandText.push('*');
        destination = line.lineStart;
        nextChar(run);
    } else if (line.cur == carriageReturn || run.endReached) {
        reportError(run, "Operand fehlt");
    } else {
        uint16_t value = expression(run);
        line.wide = line.forwardRef || value > 0xFF;
        destination = value;
    }
}
