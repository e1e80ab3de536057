/*
 * Translates between offsets in the register block and register names, in both directions, by
 * searching one constant table from the front. Both lookups work on offsets from the start of the
 * block, so a caller takes the block's base address off first or adds it afterwards. Nothing is
 * kept between calls.
 */
#include "formats/f1_registers.h"

namespace {

// Offset, name and width in bytes; in offset order. $36-$37 and $40-$5B are
// not used on the F1.
struct RegisterEntry {
    uint8_t offset;
    std::string_view name;
    uint8_t width;
};

// No two entries share an offset or a name, so the first match is the only one. Names stand in
// capitals, which sameLetters relies on.
constexpr RegisterEntry registers[] = {
    {0x00, "PORTA", 1},  {0x01, "DDRA", 1},   {0x02, "PORTG", 1},  {0x03, "DDRG", 1},   {0x04, "PORTB", 1},
    {0x05, "PORTF", 1},  {0x06, "PORTC", 1},  {0x07, "DDRC", 1},   {0x08, "PORTD", 1},  {0x09, "DDRD", 1},
    {0x0A, "PORTE", 1},  {0x0B, "CFORC", 1},  {0x0C, "OC1M", 1},   {0x0D, "OC1D", 1},   {0x0E, "TCNT", 2},
    {0x10, "TIC1", 2},   {0x12, "TIC2", 2},   {0x14, "TIC3", 2},   {0x16, "TOC1", 2},   {0x18, "TOC2", 2},
    {0x1A, "TOC3", 2},   {0x1C, "TOC4", 2},   {0x1E, "TI4O5", 2},  {0x20, "TCTL1", 1},  {0x21, "TCTL2", 1},
    {0x22, "TMSK1", 1},  {0x23, "TFLG1", 1},  {0x24, "TMSK2", 1},  {0x25, "TFLG2", 1},  {0x26, "PACTL", 1},
    {0x27, "PACNT", 1},  {0x28, "SPCR", 1},   {0x29, "SPSR", 1},   {0x2A, "SPDR", 1},   {0x2B, "BAUD", 1},
    {0x2C, "SCCR1", 1},  {0x2D, "SCCR2", 1},  {0x2E, "SCSR", 1},   {0x2F, "SCDR", 1},   {0x30, "ADCTL", 1},
    {0x31, "ADR1", 1},   {0x32, "ADR2", 1},   {0x33, "ADR3", 1},   {0x34, "ADR4", 1},   {0x35, "BPROT", 1},
    {0x38, "OPT2", 1},   {0x39, "OPTION", 1}, {0x3A, "COPRST", 1}, {0x3B, "PPROG", 1},  {0x3C, "HPRIO", 1},
    {0x3D, "INIT", 1},   {0x3E, "TEST1", 1},  {0x3F, "CONFIG", 1}, {0x5C, "CSSTRH", 1}, {0x5D, "CSCTL", 1},
    {0x5E, "CSGADR", 1}, {0x5F, "CSGSIZ", 1},
};

// Only a is raised to capitals; b must have them already. So "tcnt" matches "TCNT", but not the
// other way round.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view registerNameAt(uint16_t offset, int& byteOfRegister) {
    byteOfRegister = 0;
    for (const RegisterEntry& entry : registers) {
        // The width lets a 16-bit register answer for both its bytes: $0F lies in $0E to $0F,
        // giving TCNT and byte 1.
        if (offset >= entry.offset && offset < entry.offset + entry.width) {
            byteOfRegister = offset - entry.offset;
            return entry.name;
        }
    }
    return {};
}

// For a 16-bit register this is the offset of its high byte; without a match offset keeps its old
// value.
bool registerOffsetOf(std::string_view name, uint16_t& offset) {
    for (const RegisterEntry& entry : registers) {
        if (sameLetters(name, entry.name)) {
            offset = entry.offset;
            return true;
        }
    }
    return false;
}
