// Every mnemonic in every operand form: the bytes must be those of the shared
// opcode table, and those of an independent 68HC11 assembler where one is installed.
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "isa/opcodes.h"
#include "tests/assembler/assembler_fixture.h"

namespace {

// One instruction in one addressing mode, in our syntax and in the GNU one.
struct FormCase {
    std::string ours;
    std::string gnu;          // empty: the GNU assembler has no such instruction
    AddressMode mode;
    std::string operandBytes; // what follows prefix and opcode
    std::string_view mnemonic;
};

// The table's name for a synonym.
std::string_view canonicalName(std::string_view word) {
    static const std::map<std::string_view, std::string_view> synonyms = {
        {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"LSLD", "ASLD"}, {"BHS", "BCC"}, {"BLO", "BCS"}};
    auto found = synonyms.find(word);
    return found == synonyms.end() ? word : found->second;
}

bool systemInstruction(std::string_view word) {
    return word == "EOP" || word == "TRON" || word == "TROFF" || word == "BKPT";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Immediate, direct, extended and both indexed forms with the operands used here.
struct Operand {
    AddressMode mode;
    std::string ours, gnu, bytes;
};

std::vector<FormCase> formCases() {
    const Operand imm8{AddressMode::Immediate8, "#$12", "#0x12", "\x12"};
    const Operand imm16{AddressMode::Immediate16, "#$1234", "#0x1234", std::string("\x12\x34", 2)};
    const Operand direct{AddressMode::Direct, "$40", "*0x40", "\x40"};
    const Operand directTop{AddressMode::Direct, "255", "*0xff", "\xff"};
    const Operand extended{AddressMode::Extended, "$1234", "0x1234", std::string("\x12\x34", 2)};
    const Operand extendedLow{AddressMode::Extended, "$C000", "0xc000", std::string("\xc0\x00", 2)};
    const Operand indexX{AddressMode::IndexedX, "5,X", "5,x", "\x05"};
    const Operand indexX0{AddressMode::IndexedX, ",X", "0,x", std::string(1, '\0')};
    const Operand indexXTop{AddressMode::IndexedX, "$FF,x", "0xff,x", "\xff"};
    const Operand indexY{AddressMode::IndexedY, "7,Y", "7,y", "\x07"};
    const Operand indexY0{AddressMode::IndexedY, "0,y", "0,y", std::string(1, '\0')};

    std::vector<FormCase> cases;
    for (const InstructionEntry& entry : instructionTable()) {
        std::string_view word = entry.word;
        std::string gnuWord = systemInstruction(word) ? std::string() : lower(word);
        auto add = [&](const Operand& operand) {
            std::string gnu = gnuWord.empty() ? std::string() : gnuWord + " " + operand.gnu;
            cases.push_back({std::string(word) + " " + operand.ours, gnu, operand.mode, operand.bytes, canonicalName(word)});
        };
        std::vector<Operand> memory = {direct, directTop, extended, extendedLow, indexX, indexX0, indexXTop, indexY, indexY0};
        switch (entry.form) {
        case OperandForm::Inherent:
        case OperandForm::InherentY:
            cases.push_back({std::string(word), gnuWord, AddressMode::Inherent, "", canonicalName(word)});
            break;
        case OperandForm::General:
        case OperandForm::YRegister:
        case OperandForm::CompareD:
            add(entry.form == OperandForm::General && !entry.wideImmediate ? imm8 : imm16);
            for (const Operand& operand : memory) add(operand);
            break;
        case OperandForm::NoImmediate:
        case OperandForm::StoreY:
            for (const Operand& operand : memory) add(operand);
            break;
        case OperandForm::MemoryOnly:
            // No direct form: a small address is still extended.
            add(Operand{AddressMode::Extended, "$40", "0x40", std::string("\x00\x40", 2)});
            add(extended);
            add(indexX);
            add(indexX0);
            add(indexY);
            break;
        case OperandForm::Relative:
            cases.push_back({std::string(word) + " *", gnuWord + " .", AddressMode::Relative, "\xfe", canonicalName(word)});
            break;
        case OperandForm::BitSet:
            add(Operand{AddressMode::Direct, "$10 #$01", "*0x10 #0x01", "\x10\x01"});
            add(Operand{AddressMode::Direct, "$FF,$80", "*0xff #0x80", "\xff\x80"});
            add(Operand{AddressMode::IndexedX, "5,X #$80", "5,x #0x80", "\x05\x80"});
            add(Operand{AddressMode::IndexedY, "0,Y,$01", "0,y #0x01", std::string("\x00\x01", 2)});
            break;
        case OperandForm::BitBranch:
            add(Operand{AddressMode::Direct, "$10 #$01 *", "*0x10 #0x01 .", "\x10\x01\xfc"});
            add(Operand{AddressMode::IndexedX, "5,X #$80 *", "5,x #0x80 .", "\x05\x80\xfc"});
            add(Operand{AddressMode::IndexedY, "0,Y $01 *", "0,y #0x01 .", std::string("\x00\x01\xfb", 3)});
            break;
        case OperandForm::Breakpoint:
            cases.push_back({"BKPT #3", "", AddressMode::Immediate8, "\x03", "BKPT"});
            break;
        case OperandForm::Directive: break;
        }
    }
    return cases;
}

using EncodingTest = AssemblerTest;

TEST_F(EncodingTest, EveryFormMatchesTheSharedOpcodeTable) {
    // The four system instructions sit on opcodes the chip does not define.
    const std::map<std::string_view, std::string> systemBytes = {
        {"EOP", "4E"}, {"TRON", "87"}, {"TROFF", "C7"}, {"BKPT", "4B 03"}};
    int checked = 0;
    for (const FormCase& form : formCases()) {
        SCOPED_TRACE(form.ours);
        std::string ours = bytesOf(form.ours);
        if (systemInstruction(form.mnemonic)) {
            EXPECT_EQ(ours, systemBytes.at(form.mnemonic));
            EXPECT_EQ(decodeOpcode(0, static_cast<uint8_t>(std::stoi(systemBytes.at(form.mnemonic).substr(0, 2), nullptr, 16))),
                      nullptr);
            continue;
        }
        const OpcodeInfo* info = findOpcode(form.mnemonic, form.mode);
        ASSERT_NE(info, nullptr) << "no table entry for " << form.mnemonic;
        std::string expected;
        if (info->prefix) expected += static_cast<char>(info->prefix);
        expected += static_cast<char>(info->opcode);
        expected += form.operandBytes;
        EXPECT_EQ(ours, hexBytes(expected));
        EXPECT_EQ(info->length, expected.size());
        ++checked;
    }
    // Every legal opcode of the table is reached by some form.
    std::vector<bool> reached(opcodeCount, false);
    for (const FormCase& form : formCases())
        if (const OpcodeInfo* info = findOpcode(form.mnemonic, form.mode)) reached[info - opcodeTable] = true;
    for (std::size_t i = 0; i < opcodeCount; ++i)
        EXPECT_TRUE(reached[i]) << opcodeTable[i].mnemonic << " mode " << static_cast<int>(opcodeTable[i].mode);
    EXPECT_GT(checked, 300);
}

bool haveGnuAssembler() { return std::system("command -v m68hc11-as >/dev/null 2>&1 && command -v m68hc11-ld >/dev/null 2>&1") == 0; }

// The GNU tools on source; the .text bytes linked at start, or false.
bool gnuAssemble(const std::filesystem::path& dir, const std::string& source, unsigned start, std::string& bytes) {
    std::ofstream(dir / "gnu.s") << source;
    std::string d = dir.string();
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", start);
    std::string command = "cd '" + d + "' && m68hc11-as -o gnu.o gnu.s 2>gnu.err && m68hc11-ld -Ttext " + address +
                          " -e 0 -o gnu.elf gnu.o 2>>gnu.err && m68hc11-objcopy -O binary -j .text gnu.elf gnu.bin 2>>gnu.err";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << readFileBytes(dir / "gnu.err");
        return false;
    }
    bytes = readFileBytes(dir / "gnu.bin");
    return true;
}

TEST_F(EncodingTest, EveryFormMatchesTheGnuAssembler) {
    if (!haveGnuAssembler()) GTEST_SKIP() << "m68hc11-as not installed";
    std::string gnuSource;
    std::vector<const FormCase*> compared;
    std::vector<FormCase> cases = formCases();
    for (const FormCase& form : cases) {
        if (form.gnu.empty()) continue;
        gnuSource += " " + form.gnu + "\n";
        compared.push_back(&form);
    }
    std::string gnu;
    ASSERT_TRUE(gnuAssemble(directory.path, gnuSource, 0x8000, gnu));
    std::size_t offset = 0;
    for (const FormCase* form : compared) {
        std::string ours = assembleMemory(source({" " + form->ours})).bytes;
        std::string theirs = gnu.substr(std::min(offset, gnu.size()), ours.size());
        ASSERT_EQ(hexBytes(ours), hexBytes(theirs)) << form->ours << "  /  " << form->gnu;
        offset += ours.size();
    }
    EXPECT_EQ(offset, gnu.size());
    EXPECT_GT(compared.size(), 300u);
}

// A whole program with labels: backward and forward references of every kind,
// branches near both ends of their reach, against the GNU assembler and linker.
TEST_F(EncodingTest, ProgramsWithLabelsMatchTheGnuAssembler) {
    if (!haveGnuAssembler()) GTEST_SKIP() << "m68hc11-as not installed";
    std::mt19937 random(20261222);
    const char* branches[] = {"BRA", "BNE", "BEQ", "BCC", "BLO", "BSR", "BGT", "BMI"};
    std::string ours = " ORG $E000\r\n";
    std::string gnu;
    int labels = 0;
    for (int block = 0; block < 60; ++block) {
        int here = labels++;
        std::string name = "L" + std::to_string(here);
        ours += name + " NOP\r\n";
        gnu += name + ": nop\n";
        int fillers = static_cast<int>(random() % 20);
        for (int i = 0; i < fillers; ++i) {
            switch (random() % 9) {
            case 0: ours += " LDAA L" + std::to_string(here) + "\r\n"; gnu += " ldaa L" + std::to_string(here) + "\n"; break;
            case 1: ours += " LDX #L" + std::to_string(here + 1) + "\r\n"; gnu += " ldx #L" + std::to_string(here + 1) + "\n"; break;
            case 2: ours += " JSR L" + std::to_string(here + 1) + "\r\n"; gnu += " jsr L" + std::to_string(here + 1) + "\n"; break;
            case 3: {
                const char* b = branches[random() % 8];
                ours += std::string(" ") + b + " L" + std::to_string(here + 1) + "\r\n";
                gnu += std::string(" ") + lower(b) + " L" + std::to_string(here + 1) + "\n";
                break;
            }
            case 4: {
                const char* b = branches[random() % 8];
                ours += std::string(" ") + b + " L" + std::to_string(here) + "\r\n";
                gnu += std::string(" ") + lower(b) + " L" + std::to_string(here) + "\n";
                break;
            }
            case 5: ours += " BRSET $20,#$04 L" + std::to_string(here + 1) + "\r\n"; gnu += " brset *0x20 #0x04 L" + std::to_string(here + 1) + "\n"; break;
            case 6: ours += " BRCLR 3,Y $80 L" + std::to_string(here) + "\r\n"; gnu += " brclr 3,y #0x80 L" + std::to_string(here) + "\n"; break;
            case 7: ours += " DW L" + std::to_string(here + 1) + ",$1234\r\n"; gnu += " .word L" + std::to_string(here + 1) + ",0x1234\n"; break;
            default: ours += " STD $1000\r\n"; gnu += " std 0x1000\n"; break;
            }
        }
    }
    ours += "L" + std::to_string(labels) + " RTS\r\n";
    gnu += "L" + std::to_string(labels) + ": rts\n";
    std::string theirs;
    ASSERT_TRUE(gnuAssemble(directory.path, gnu, 0xE000, theirs));
    MemoryResult result = assembleMemory(ours);
    ASSERT_TRUE(result.noError) << result.errorMessage;
    EXPECT_EQ(result.startAddress, 0xE000);
    EXPECT_EQ(hexBytes(result.bytes), hexBytes(theirs));
}

}  // namespace

namespace {

// Both look-ups of a word (the scanner's, first character highest, and the
// direct path's, first character lowest) find every word of the table and
// nothing for a near miss that is no word of it.
TEST(InstructionLookUp, EveryWordAndNoNearMiss) {
    auto native = [](std::string_view word) {
        uint64_t key = 0;
        for (std::size_t i = 0; i < word.size(); ++i) key |= uint64_t{static_cast<uint8_t>(word[i])} << (8 * i);
        return key;
    };
    auto entryOf = [](std::string_view word) -> const InstructionEntry* {
        for (const InstructionEntry& entry : instructionTable())
            if (entry.word == word) return &entry;
        return nullptr;
    };
    int misses = 0;
    for (const InstructionEntry& entry : instructionTable()) {
        std::string word(entry.word);
        EXPECT_EQ(findInstruction(word), &entry) << word;
        EXPECT_EQ(findNativeWordInstruction(native(word)), &entry) << word;
        std::vector<std::string> nearMisses = {word + "X", word.substr(0, word.size() - 1) + "9", "L" + word.substr(1),
                                               word.substr(1)};
        for (const std::string& miss : nearMisses) {
            if (miss.size() > 6) continue;
            const InstructionEntry* expected = entryOf(miss);
            misses += expected == nullptr;
            EXPECT_EQ(findNativeWordInstruction(native(miss)), expected) << miss;
            if (miss.size() >= 2) {
                EXPECT_EQ(findInstruction(miss), expected) << miss;
            }
        }
    }
    EXPECT_GT(misses, 400);
}

}  // namespace
