/*
 * Decodes one 68HC11 instruction into the text fields of a line, then joins those fields into
 * fixed columns. The first byte either selects an opcode page, is one of the monitor's own codes,
 * or is looked up directly; the table entry's addressing mode then decides which operand bytes
 * follow. All bytes pass through one Decoder, which shares the caller's counter and line, so
 * fetching a byte also records it and moves the address on. Operand bytes must therefore be
 * fetched in instruction order, and the counter's final value gives the instruction's length.
 */
#include "disasm/disassembler.h"

#include <string_view>

#include "isa/opcodes.h"
#include "platform/console.h"

namespace {

// "$" and the digits, built by appending: GCC 12 at -O3 takes "$" + string
// for an overlapping copy of 2^63 bytes and warns (-Wrestrict), falsely.
std::string dollar(const std::string& digits) {
    std::string text(1, '$');
    text += digits;
    return text;
}

// The bytes of the instruction are fetched one by one; each shows up once in
// the byte column and once in the character column.
struct Decoder {
    uint16_t& counter;
    DisassemblyLine& line;
    DisassemblyFetch fetch;
    void* context;

    // The counter is a reference to the caller's, so this step is what leaves it after the
    // instruction; the cast wraps $FFFF to $0000.
    uint8_t next() {
        uint8_t byte = fetch(context, counter);
        counter = static_cast<uint16_t>(counter + 1);
        line.byteText += ' ';
        line.byteText += hexByte(byte);
        if (line.charText.size() < 5)
            line.charText += (byte >= 0x20 && byte <= 0x80) ? static_cast<char>(byte) : '.';
        return byte;
    }
    uint16_t nextWord() {
        uint8_t high = next();
        // The high byte is fetched in its own statement because C++ does not fix the order in
        // which the two sides of | are evaluated.
        return static_cast<uint16_t>(high << 8 | next());
    }
    // A relative offset counts from the address after its own byte.
    void relativeTarget() {
        uint8_t offset = next();
        // The offset byte must be fetched first, since that moves the counter to the base of the
        // branch. Bytes 20 FE at $1000: the counter is then $1002, FE is -2, and the target is
        // $1000.
        uint16_t target = static_cast<uint16_t>(counter + static_cast<int8_t>(offset));
        line.operandTarget = target;
        line.hasOperandTarget = true;
        // Appends, because a bit branch already has its address and mask in the operand.
        line.operand += '$';
        line.operand += hexWord(target);
    }
};

bool isBitOperation(std::string_view mnemonic) { return mnemonic == "BSET" || mnemonic == "BCLR"; }
bool isBitBranch(std::string_view mnemonic) { return mnemonic == "BRSET" || mnemonic == "BRCLR"; }

// Codes after $18 that the chip decodes like page 1 with Y in place of X.
bool handedToPageOne(uint8_t code) {
    // Affects only the mark of an undefined code: both outcomes look the code up under prefix $18.
    // Without a table entry, $18 $61 shows ILL-P1 and $18 $AC would show ILL-P2.
    return (code >= 0x1C && code <= 0x1F) || (code >= 0x60 && code <= 0x6F) ||
           (code >= 0xA0 && code <= 0xAB) || (code >= 0xAD && code <= 0xAF) ||
           (code >= 0xE0 && code <= 0xED);
}

void decodeOperand(Decoder& decoder, const OpcodeInfo& info) {
    std::string& operand = decoder.line.operand;
    switch (info.mode) {
    case AddressMode::Inherent:
        break;
    case AddressMode::Immediate8:
        operand = "#$" + hexByte(decoder.next());
        break;
    case AddressMode::Immediate16:
        decoder.line.operandTarget = decoder.nextWord();
        decoder.line.hasOperandTarget = true;
        operand = "#$" + hexWord(decoder.line.operandTarget);
        break;
    case AddressMode::Extended:
        decoder.line.operandTarget = decoder.nextWord();
        decoder.line.hasOperandTarget = true;
        operand = dollar(hexWord(decoder.line.operandTarget));
        break;
    case AddressMode::Relative:
        decoder.relativeTarget();
        break;
    case AddressMode::Direct:
    case AddressMode::IndexedX:
    case AddressMode::IndexedY: {
        uint8_t address = decoder.next();
        operand = dollar(hexByte(address));
        // A call into the direct page goes somewhere too.
        if (info.mode == AddressMode::Direct && info.mnemonic == "JSR") {
            decoder.line.operandTarget = address;
            decoder.line.hasOperandTarget = true;
        }
        if (info.mode != AddressMode::Direct) {
            operand += ',';
            // The letter comes from the prefix byte, not from the table's mode, so it has to be
            // set before the operand is decoded.
            operand += decoder.line.indexLetter;
        }
        // The mode describes just the first operand byte; the mnemonic tells whether a mask and a
        // branch offset follow. Bytes 12 40 01 FC at $2000 give "$40 $01 $2000", as the counter is
        // $2004 after the offset.
        if (isBitOperation(info.mnemonic) || isBitBranch(info.mnemonic)) {
            operand += " $" + hexByte(decoder.next());
            if (isBitBranch(info.mnemonic)) {
                operand += ' ';
                decoder.relativeTarget();
            }
        }
        break;
    }
    }
}

// Looks the code up on its page; an undefined code keeps the page mark.
void decodeTableEntry(Decoder& decoder, uint8_t prefix, uint8_t code, const char* pageMark) {
    // Set before the lookup, so a miss leaves the mark with an empty operand and only the opcode
    // bytes consumed; the next line starts right after them.
    decoder.line.mnemonic = pageMark;
    const OpcodeInfo* info = lookupOpcode(prefix, code);
    if (!info) return;
    decoder.line.mnemonic = std::string(info->mnemonic);
    decodeOperand(decoder, *info);
}

}  // namespace

void disassembleInstruction(uint16_t& counter, DisassemblyLine& line, DisassemblyFetch fetch, void* context) {
    // The decoder appends to the fields, so a line reused from the previous instruction must be
    // emptied first.
    line = DisassemblyLine{};
    line.addressText = hexWord(counter);
    Decoder decoder{counter, line, fetch, context};
    uint8_t first = decoder.next();
    switch (first) {
    case 0x18: {
        line.indexLetter = 'Y';
        uint8_t code = decoder.next();
        if (handedToPageOne(code))
            decodeTableEntry(decoder, 0x18, code, "ILL-P1");
        else
            decodeTableEntry(decoder, 0x18, code, "ILL-P2");
        return;
    }
    case 0x1A:
        decodeTableEntry(decoder, 0x1A, decoder.next(), "ILL-P3");
        return;
    case 0xCD:
        line.indexLetter = 'Y';
        decodeTableEntry(decoder, 0xCD, decoder.next(), "ILL-P4");
        return;
    // Undefined page-1 codes that the board's monitor catches through the
    // illegal-opcode trap and serves as debugging aids.
    case 0x4B:
        // The one code of these four that takes an operand byte, making it two bytes long.
        line.mnemonic = "=bkpt";
        line.operand = "#$" + hexByte(decoder.next());
        return;
    case 0x4E: line.mnemonic = "=eop"; return;
    case 0x87: line.mnemonic = "=tron"; return;
    case 0xC7: line.mnemonic = "=troff"; return;
    default:
        decodeTableEntry(decoder, 0x00, first, "ILL-P1");
        return;
    }
}

std::string formatDisassemblyLine(const DisassemblyLine& line) {
    // Pads but never cuts: five bytes take 15 characters in the 12-wide column and push the rest
    // three places right.
    auto filled = [](std::string text, std::size_t width) {
        if (text.size() < width) text.append(width - text.size(), ' ');
        return text;
    };
    return line.addressText + ":" + filled(line.byteText, 12) + "   " + filled(line.mnemonic, 8) +
           filled(line.operand, 20) + "   " + filled(line.charText, 5);
}

std::string formatDisassembly(uint16_t address, std::span<const uint8_t> code, int& length) {
    struct SpanFetch {
        uint16_t base;
        std::span<const uint8_t> bytes;
        uint8_t operator()(uint16_t at) const {
            // The cast keeps the offset right across the end of memory: base $FFFE and address
            // $0001 give 3.
            std::size_t offset = static_cast<uint16_t>(at - base);
            return offset < bytes.size() ? bytes[offset] : 0x00;
        }
    } fetch{address, code};
    uint16_t counter = address;
    DisassemblyLine line;
    disassembleWith(counter, line, fetch);
    length = static_cast<uint16_t>(counter - address);
    return formatDisassemblyLine(line);
}

void printDisassemblyLine(Console& console, const DisassemblyLine& line) {
    writeLine(console, formatDisassemblyLine(line));
}
