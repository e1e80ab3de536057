// The label table, forward references and the symbol list. The labels lie
// one after the other in the order first named, with a hash index for the
// look-ups, so that the order of the definitions never makes a run slow; a
// forward reference names its label's entry by number and the resolution
// needs no look-up. The name order is made only for the symbol list.
#include <algorithm>
#include <cstring>

#include "assembler/assembler_run.h"
#include "shell/session.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr uint32_t firstSymbolCapacity = 512;
constexpr uint32_t symbolGrowth = 4;
constexpr uint32_t noSymbol = ~uint32_t{0};

void appendHex4(std::string& text, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) text.push_back(hexDigits[(value >> shift) & 15]);
}

// Where name's search ends: its slot, or the empty slot where it belongs.
struct Probe {
    uint32_t slot;
    uint32_t symbol;  // noSymbol: not in the table
    uint32_t hash;
};

// A used slot's byte: bit 7 set and the hash's top seven bits (the slot's
// place comes from its low bits); 0 marks an empty slot.
uint8_t slotTag(uint32_t hash) { return static_cast<uint8_t>(0x80 | hash >> 25); }

Probe probe(const AssemblerRun& run, const LabelName& name, uint32_t hash) {
    uint8_t tag = slotTag(hash);
    uint32_t mask = run.slotCount - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        uint8_t seen = run.slotTags[i];
        if (seen == 0) return {i, noSymbol, hash};
        if (seen == tag) {
            uint32_t number = run.symbolSlots[i];
            if (sameLabelName(run.symbols[number].name, name)) return {i, number, hash};
        }
    }
}

// Puts every label into an index of count slots, all empty.
void fillIndex(AssemblerRun& run, uint32_t* slots, uint8_t* tags, uint32_t count) {
    uint32_t mask = count - 1;
    for (uint32_t number = 0; number < run.symbolCount; ++number) {
        uint32_t hash = hashLabelName(run.symbols[number].name);
        uint32_t i = hash & mask;
        while (tags[i] != 0) i = (i + 1) & mask;
        slots[i] = number;
        tags[i] = slotTag(hash);
    }
}

// A hash index of count slots over the labels; false when memory ran out. An
// old index stays in the arena; it goes with the command's memory.
bool indexSymbols(AssemblerRun& run, uint32_t count) {
    auto* slots = static_cast<uint32_t*>(arenaAllocate(run.session.arena, sizeof(uint32_t) * count, alignof(uint32_t)));
    auto* tags = static_cast<uint8_t*>(arenaAllocate(run.session.arena, count, 1));
    if (!slots || !tags) return false;
    std::memset(tags, 0, count);
    fillIndex(run, slots, tags, count);
    run.symbolSlots = slots;
    run.slotTags = tags;
    run.slotCount = count;
    return true;
}

}  // namespace

uint32_t indexedSymbolNumber(AssemblerRun& run, const LabelName& name, uint32_t hash) {
    RecentSymbol& recent = run.recentSymbols[hash & (recentSymbolSlots - 1)];
    if (run.symbolCount >= run.slotCount / 4 * 3 && !indexSymbols(run, run.slotCount ? run.slotCount * 2 : 2 * firstSymbolCapacity))
        return noSymbol;
    Probe found = probe(run, name, hash);
    if (found.symbol != noSymbol) {
        recent = {found.symbol, hash};
        return found.symbol;
    }
    if (run.symbolCount == run.symbolCapacity) {
        // Four times the room: the labels are copied on fewer growths, and each
        // copy fills fresh pages that the kernel must fault in (untouched room
        // costs no pages).
        uint32_t capacity = run.symbolCapacity ? run.symbolCapacity * symbolGrowth : firstSymbolCapacity;
        auto* symbols = static_cast<Symbol*>(arenaAllocate(run.session.arena, sizeof(Symbol) * capacity, alignof(Symbol)));
        if (!symbols) return noSymbol;
        if (run.symbolCount) std::memcpy(static_cast<void*>(symbols), run.symbols, sizeof(Symbol) * run.symbolCount);
        run.symbols = symbols;
        run.symbolCapacity = capacity;
    }
    uint32_t number = run.symbolCount++;
    run.symbolsOrdered = false;
    run.symbols[number] = Symbol{};
    run.symbols[number].name = name;
    run.symbolSlots[found.slot] = number;
    run.slotTags[found.slot] = slotTag(found.hash);
    recent = {number, hash};
    return number;
}

namespace {

// The number of name's entry, made (not yet defined) if there is none;
// noSymbol when memory ran out (not reported).
uint32_t symbolNumber(AssemblerRun& run, const LabelName& name) { return labelEntry(run, name); }

// A failed fix-up: its message, if it stands before every failure seen so far.
void noteFixupFailure(AssemblerRun& run, const Fixup& fixup, const LabelName& name, std::string_view before,
                      std::string_view after = {}) {
    FixupFailure& failure = run.fixupFailure;
    if (fixup.order >= failure.order) return;
    failure.order = fixup.order;
    failure.message.assign(before);
    failure.message.append(name.view());
    failure.message.append(after);
    failure.inInclude = fixup.includeNumber != 0;
    failure.includeName = failure.inInclude ? run.reader.includeNames[fixup.includeNumber - 1] : std::string();
    failure.line = fixup.line;
    failure.column = fixup.column;
}

// The symbol gets its value, and the fix-ups waiting for it their bytes.
void defineSymbol(AssemblerRun& run, Symbol& symbol, uint8_t kind, uint16_t value) {
    symbol.value = value;
    symbol.kind = kind;
    symbol.defined = true;
    Fixup* fixup = symbol.pending;
    symbol.pending = nullptr;
    while (fixup) {
        switch (fixup->kind) {
        case FixupKind::Direct:
            if (value <= 0xFF) patchCodeByte(run.codeImage, static_cast<uint8_t>(value), fixup->position);
            else noteFixupFailure(run, *fixup, symbol.name, "Adresse von ", " nicht DIR");
            break;
        case FixupKind::Indexed:
            if (value <= 0xFF) patchCodeByte(run.codeImage, static_cast<uint8_t>(value), fixup->position);
            else noteFixupFailure(run, *fixup, symbol.name, "Adresse von ", " nicht IND,X bzw IND,Y");
            break;
        case FixupKind::Word: patchCodeWord(run.codeImage, value, fixup->position); break;
        case FixupKind::Branch: {
            // The offset counts from the address after the offset byte; +127 is out of range.
            int distance = static_cast<int16_t>(static_cast<uint16_t>(value - fixup->address - 1));
            if (distance >= -128 && distance <= 126)
                patchCodeByte(run.codeImage, static_cast<uint8_t>(distance), fixup->position);
            else noteFixupFailure(run, *fixup, symbol.name, "Branch auf ", " zu lang");
            break;
        }
        }
        Fixup* next = fixup->next;
        fixup->next = run.freeFixups;
        run.freeFixups = fixup;
        fixup = next;
    }
}

}  // namespace

const Symbol* findSymbol(const AssemblerRun& run, const LabelName& name) {
    if (run.symbolCount == 0 || name.length == 0) return nullptr;
    uint32_t hash = hashLabelName(name);
    uint32_t number = recentSymbolNumber(run, name, hash);
    if (number == noSymbol) number = probe(run, name, hash).symbol;
    if (number == noSymbol || !run.symbols[number].defined) return nullptr;
    return &run.symbols[number];
}


void defineLabelEntry(AssemblerRun& run, uint32_t number, uint16_t value) {
    defineSymbol(run, run.symbols[number], labelKindJump, value);
}

const Symbol* lookUpReference(AssemblerRun& run, const LabelName& name, uint32_t& number) {
    number = symbolNumber(run, name);
    if (number == noSymbol) {
        reportError(run, "Speicher voll");
        return nullptr;
    }
    return run.symbols[number].defined ? &run.symbols[number] : nullptr;
}

bool addSymbol(AssemblerRun& run, const LabelName& name, uint8_t kind, uint16_t value) {
    uint32_t number = symbolNumber(run, name);
    if (number == noSymbol) {
        reportError(run, "Speicher voll");
        return false;
    }
    Symbol& symbol = run.symbols[number];
    if (!symbol.defined) defineSymbol(run, symbol, kind, value);
    return true;
}

void orderSymbols(AssemblerRun& run) {
    if (run.symbolsOrdered) return;
    std::sort(run.symbols, run.symbols + run.symbolCount,
              [](const Symbol& a, const Symbol& b) { return compareLabelNames(a.name, b.name) < 0; });
    // The index is made again over the new numbers, in place.
    if (run.slotCount != 0) {
        std::memset(run.slotTags, 0, run.slotCount);
        fillIndex(run, run.symbolSlots, run.slotTags, run.slotCount);
    }
    run.symbolsOrdered = true;
}

void defineLabel(AssemblerRun& run) {
    LabelName name = makeLabelName(run.line.labelField.view());
    uint32_t number = symbolNumber(run, name);
    if (number == noSymbol) {
        reportError(run, "Speicher voll");
        return;
    }
    Symbol& symbol = run.symbols[number];
    if (symbol.defined) {
        // The first definition stands.
        std::string message = "Label ";
        message += name.view();
        message += " bereits deklariert";
        reportError(run, message);
        return;
    }
    defineSymbol(run, symbol, labelKindJump, run.line.labelValue);
}

bool addFixup(AssemblerRun& run, uint32_t number, uint16_t address, FixupKind kind, int32_t column) {
    return addFixupAt(run, number, address, kind, markCodePosition(run.codeImage), column);
}

bool addFixupAt(AssemblerRun& run, uint32_t number, uint16_t address, FixupKind kind, CodePosition position,
                int32_t column) {
    Fixup* fixup = run.freeFixups;
    if (fixup) run.freeFixups = fixup->next;
    else if (number < run.symbolCount) fixup = arenaNew<Fixup>(run.session.arena);
    if (!fixup || number >= run.symbolCount) {
        reportError(run, "Speicher voll");
        return false;
    }
    fixup->order = run.fixupCount++;
    fixup->address = address;
    fixup->position = position;
    fixup->kind = kind;
    // The operand may have been read up to its line end, which already counted.
    const SourceReader& reader = run.reader;
    fixup->line = (reader.includeActive ? reader.includeLine : reader.mainLine) -
                  (lastFetchedChar(reader) == carriageReturn ? 1 : 0);
    fixup->includeNumber = reader.includeActive ? static_cast<uint16_t>(reader.includeNames.size()) : 0;
    fixup->column = static_cast<uint16_t>(std::clamp<int32_t>(column, 0, 0xFFFF));
    Symbol& symbol = run.symbols[number];
    fixup->next = symbol.pending;
    symbol.pending = fixup;
    return true;
}

void resolveFixups(AssemblerRun& run, std::string& messageLine) {
    for (uint32_t number = 0; number < run.symbolCount; ++number)
        for (const Fixup* fixup = run.symbols[number].pending; fixup; fixup = fixup->next)
            noteFixupFailure(run, *fixup, run.symbols[number].name, "", " nicht deklariert");
    const FixupFailure& failure = run.fixupFailure;
    if (failure.order == ~uint32_t{0}) return;
    messageLine = failure.message.substr(0, std::min(failure.message.size(), panelLineCapacity));
    run.reader.noError = false;
}

void printSymbolList(AssemblerRun& run) {
    Printer& printer = run.session.printer;
    printLine(printer, "");
    printLine(printer, "");
    auto section = [&](std::string_view heading, uint8_t lowKind, uint8_t highKind) {
        printLine(printer, heading);
        std::string output;
        int entries = 0;
        forEachSymbol(run, [&](const Symbol& symbol) {
            if (symbol.kind < lowKind || symbol.kind > highKind) return;
            std::string_view name = symbol.name.view();
            output.append(name);
            output.append(10 - name.size(), ' ');
            output.push_back('$');
            appendHex4(output, symbol.value);
            output.append("   ");
            if (++entries % 4 == 0) {
                printLine(printer, output);
                output.clear();
            }
        });
        if (!output.empty()) printLine(printer, output);
    };
    section("Sprunglabel:", labelKindJump, labelKindJump);
    printLine(printer, "");
    section("Variable:", 40, 42);
}
