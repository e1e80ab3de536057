// The expression evaluator: numbers, character constants and labels with the
// four operators, left to right, * and / before + and -, on 16-bit words.
#include <algorithm>
#include <cstring>

#include "assembler/assembler_run.h"

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool isNameCharacter(uint8_t c) { return isDigit(c) || isLetter(c) || c == '@' || c == '_'; }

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
    char text[labelNameLength];
    std::size_t length = 0;
    while (isNameCharacter(line.cur)) {
        // The character at cur, then the rest of the name straight from the text.
        std::string_view rest = consumeRun(run, [](uint8_t c) { return isNameCharacter(upperCase(c)); });
        if (length < labelNameLength) text[length++] = static_cast<char>(line.cur);
        for (std::size_t i = 0; i < rest.size() && length < labelNameLength; ++i)
            text[length++] = static_cast<char>(upperCase(static_cast<uint8_t>(rest[i])));
        line.operandText.push(static_cast<char>(line.cur));
        line.operandText.appendUpper(rest);
        nextCharUpper(run);
    }
    LabelName name = packLabelName(text, length);
    line.refName = name;
    if (const Symbol* symbol = lookUpReference(run, name, line.refSymbol)) return symbol->value;
    line.forwardRef = true;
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
            nextCharUpper(run);
            c = line.cur;
            if (isDigit(c)) value = static_cast<uint16_t>(value * 16 + (c - '0'));
            else if (c >= 'A' && c <= 'F') value = static_cast<uint16_t>(value * 16 + (c - 'A' + 10));
            else break;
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
            nextChar(run);
        }
    } else {
        value = labelReference(run);
    }
    return value;
}

uint16_t term(AssemblerRun& run) {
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

uint16_t expression(AssemblerRun& run) {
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
