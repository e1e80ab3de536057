// The names beside a listing line: the line itself unchanged, the names in
// the free columns, never past column 79.
#include <gtest/gtest.h>

#include <vector>

#include "disasm/named_lines.h"

namespace {

std::string named(const std::vector<uint8_t>& code, const ProgramNames* names, uint16_t address = 0x8000) {
    auto fetch = [&](uint16_t at) -> uint8_t {
        std::size_t offset = static_cast<uint16_t>(at - address);
        return offset < code.size() ? code[offset] : 0;
    };
    uint16_t counter = address;
    DisassemblyLine line;
    disassembleWith(counter, line, fetch);
    std::string text = formatNamedLine(line, address, names);
    EXPECT_EQ(text.substr(0, formatDisassemblyLine(line).size()), formatDisassemblyLine(line));
    EXPECT_LE(text.size(), 79u) << text;
    return text;
}

TEST(NamedLines, NamesStandInTheFreeColumnsAndEndByColumn79) {
    ProgramNames names;
    names.ranges.push_back({0x8000, 0x100});
    std::string longName(40, 'L');
    names.names = {{0x8000, 0, "START"}, {0x8040, 0, "TABLE"}, {0x8080, 0, longName}, {0x8081, 0, "M" + longName}};
    const std::vector<uint8_t> branch = {0x20, 0x3E};  // BRA $8040
    int length = 0;
    EXPECT_EQ(named(branch, nullptr), formatDisassembly(0x8000, branch, length));
    EXPECT_EQ(named(branch, &names).substr(56), "  START: TABLE");
    // A five-byte instruction shifts the names as it shifts the line: BRSET $10,Y $01 $8045.
    EXPECT_EQ(named({0x18, 0x1E, 0x10, 0x01, 0x40}, &names).substr(59), "  START: TABLE+5");
    // 16-bit immediate into the program, extended outside it, 8-bit immediate never.
    EXPECT_EQ(named({0xCE, 0x80, 0x43}, &names, 0x8010).substr(56), "  TABLE+3");
    EXPECT_EQ(named({0xB6, 0x90, 0x00}, &names, 0x8010).size(), 56u);
    EXPECT_EQ(named({0x86, 0x40}, &names, 0x8010).size(), 56u);
    // Long names: the operand's is cut first, each cut marked by "~".
    std::string both = named({0x7E, 0x80, 0x80}, &names, 0x8081);  // JMP to the long name, from the longer one
    EXPECT_EQ(both.size(), 79u);
    EXPECT_EQ(both.substr(58), "M" + std::string(18, 'L') + "~:");
}

}  // namespace
