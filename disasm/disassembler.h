// The 68HC11 disassembler of the monitor, tavo-dis and tavo-board --trace: one text line per instruction with
// its address, its bytes in hexadecimal, the mnemonic, the operand and the bytes
// as characters. It decodes the four opcode pages (page 1 without prefix, pages
// 2, 3 and 4 after $18, $1A and $CD) from the shared opcode table, shows the
// four pseudo-instructions the board's monitor catches as illegal opcodes
// (=bkpt, =eop, =tron, =troff) by name and marks every other undefined code by
// its page (ILL-P1 .. ILL-P4).
//
// The bytes come from a fetch callable, so the same code lists the board's
// memory (one ReadMemory per byte), a code file (tavo-dis) or a byte buffer
// (the virtual board's trace).
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/hex_text.h"

struct Console;

struct DisassemblyLine {
    std::string addressText;   // four hexadecimal digits
    std::string byteText;      // " 86 41": a blank and two digits per byte fetched
    std::string mnemonic;      // mnemonic, pseudo-instruction or page mark
    std::string operand;       // empty for inherent instructions
    std::string charText;      // one character per byte fetched, at most 5
    char indexLetter = 'X';    // index register of indexed operands
    // Not part of the printed line: the address a branch, jump or call goes
    // to, or the value of an extended or 16-bit immediate operand, for the
    // names shown beside the line (disasm/named_lines.h).
    uint16_t operandTarget = 0;
    bool hasOperandTarget = false;
};

// A byte source: fetch(context, address) returns the byte at address.
using DisassemblyFetch = uint8_t (*)(void* context, uint16_t address);

// Decodes the instruction at counter and leaves counter on the address after
// it (modulo 65536). Every byte is fetched exactly once, in address order.
void disassembleInstruction(uint16_t& counter, DisassemblyLine& line, DisassemblyFetch fetch, void* context);

// The same with any callable uint8_t(uint16_t address).
template <typename Fetch>
void disassembleWith(uint16_t& counter, DisassemblyLine& line, Fetch& fetch) {
    disassembleInstruction(counter, line,
                           [](void* context, uint16_t address) -> uint8_t {
                               return (*static_cast<Fetch*>(context))(address);
                           },
                           &fetch);
}

// The printed line without its line end (code page 437 bytes): address, ":",
// bytes filled to 12, three blanks, mnemonic filled to 8, operand filled to 20,
// three blanks, characters filled to 5. Longer fields shift the rest right.
std::string formatDisassemblyLine(const DisassemblyLine&);

// One line of the monitor's Z listing for the instruction at address; code holds
// the bytes from address on (up to 5; missing bytes read as 00). length receives
// the instruction's length in bytes (1 to 5).
std::string formatDisassembly(uint16_t address, std::span<const uint8_t> code, int& length);

// Writes the formatted line at the cursor, followed by a line end.
void printDisassemblyLine(Console&, const DisassemblyLine&);
