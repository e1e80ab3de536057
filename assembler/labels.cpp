// The label table, forward references and the symbol list. The table is a
// search tree by name, kept AVL-balanced so that labels defined in ascending
// order (LOOP1, LOOP2, ...) cost O(log n) each; every walk is iterative.
#include <algorithm>
#include <cstring>

#include "assembler/assembler_run.h"
#include "shell/session.h"

namespace {

constexpr int maxTreeDepth = 64;  // AVL height < 1.45 log2(n + 2): far beyond any heap

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendHex4(std::string& text, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) text.push_back(hexDigits[(value >> shift) & 15]);
}

// A node two levels higher on one side than on the other, after an insertion
// below it: the rotation that restores the balance; returns the new subtree root.
Symbol* rebalance(Symbol* node) {
    if (node->balance > 0) {
        Symbol* right = node->right;
        if (right->balance > 0) {
            node->right = right->left;
            right->left = node;
            node->balance = 0;
            right->balance = 0;
            return right;
        }
        Symbol* middle = right->left;
        right->left = middle->right;
        node->right = middle->left;
        middle->right = right;
        middle->left = node;
        node->balance = middle->balance > 0 ? -1 : 0;
        right->balance = middle->balance < 0 ? 1 : 0;
        middle->balance = 0;
        return middle;
    }
    Symbol* left = node->left;
    if (left->balance < 0) {
        node->left = left->right;
        left->right = node;
        node->balance = 0;
        left->balance = 0;
        return left;
    }
    Symbol* middle = left->right;
    left->right = middle->left;
    node->left = middle->right;
    middle->left = left;
    middle->right = node;
    node->balance = middle->balance < 0 ? 1 : 0;
    left->balance = middle->balance > 0 ? -1 : 0;
    middle->balance = 0;
    return middle;
}

}  // namespace

LabelName makeLabelName(std::string_view text) {
    LabelName name;
    name.length = static_cast<uint8_t>(std::min(text.size(), labelNameLength));
    std::memcpy(name.bytes, text.data(), name.length);
    return name;
}

const Symbol* findSymbol(const AssemblerRun& run, const LabelName& name) {
    if (run.bucketCount == 0) return nullptr;
    uint64_t key = bigEndianWord(name.bytes);
    const Symbol* node = run.buckets[hashLabelName(name) & (run.bucketCount - 1)];
    for (; node; node = node->chain)
        if (bigEndianWord(node->name.bytes) == key && node->name.bytes[8] == name.bytes[8]) return node;
    return nullptr;
}

namespace {

// Puts a symbol into the hash index, doubling the buckets when it fills up;
// false when memory ran out.
bool indexSymbol(AssemblerRun& run, Symbol* symbol) {
    if (run.symbolCount >= run.bucketCount) {
        uint32_t count = run.bucketCount ? run.bucketCount * 2 : 256;
        auto** buckets = static_cast<Symbol**>(arenaAllocate(run.session.arena, sizeof(Symbol*) * count, alignof(Symbol*)));
        if (!buckets) return false;
        std::fill(buckets, buckets + count, nullptr);
        // The old array stays in the arena; it goes with the command's memory.
        run.buckets = buckets;
        run.bucketCount = count;
        forEachSymbol(run, [&](const Symbol& old) {
            auto& node = const_cast<Symbol&>(old);
            if (&node == symbol) return;
            Symbol*& head = buckets[hashLabelName(node.name) & (count - 1)];
            node.chain = head;
            head = &node;
        });
    }
    Symbol*& head = run.buckets[hashLabelName(symbol->name) & (run.bucketCount - 1)];
    symbol->chain = head;
    head = symbol;
    return true;
}

}  // namespace

bool addSymbol(AssemblerRun& run, const LabelName& name, uint8_t kind, uint16_t value) {
    Symbol** links[maxTreeDepth];
    int8_t sides[maxTreeDepth];
    int depth = 0;
    Symbol** link = &run.symbols;
    while (*link) {
        int order = compareLabelNames((*link)->name, name);
        if (order == 0) return true;
        links[depth] = link;
        sides[depth] = order < 0 ? 1 : -1;
        ++depth;
        link = order < 0 ? &(*link)->right : &(*link)->left;
    }
    Symbol* node = arenaNew<Symbol>(run.session.arena);
    if (!node) {
        reportError(run, "Speicher voll");
        return false;
    }
    node->name = name;
    node->kind = kind;
    node->value = value;
    *link = node;
    // Back up the path: heights grow until a node becomes even or needs a rotation.
    for (int i = depth - 1; i >= 0; --i) {
        Symbol* parent = *links[i];
        parent->balance = static_cast<int8_t>(parent->balance + sides[i]);
        if (parent->balance == 0) break;
        if (parent->balance == 1 || parent->balance == -1) continue;
        *links[i] = rebalance(parent);
        break;
    }
    if (!indexSymbol(run, node)) {
        reportError(run, "Speicher voll");
        return false;
    }
    ++run.symbolCount;
    return true;
}

void defineLabel(AssemblerRun& run) {
    LabelName name = makeLabelName(run.line.labelField.view());
    if (findSymbol(run, name)) {
        std::string message = "Label ";
        message += name.view();
        message += " bereits deklariert";
        reportError(run, message);
        return;
    }
    addSymbol(run, name, labelKindJump, run.line.labelValue);
}

bool addFixup(AssemblerRun& run, const LabelName& name, uint16_t address, FixupKind kind) {
    Fixup* fixup = arenaNew<Fixup>(run.session.arena);
    if (!fixup) {
        reportError(run, "Speicher voll");
        return false;
    }
    fixup->name = name;
    fixup->address = address;
    fixup->position = markCodePosition(run.codeImage);
    fixup->kind = kind;
    // The operand may have been read up to its line end, which already counted.
    const SourceReader& reader = run.reader;
    fixup->line = reader.includeActive ? reader.includeFromLine
                                       : reader.mainLine - (lastFetchedChar(reader) == carriageReturn ? 1 : 0);
    fixup->next = run.fixups;
    run.fixups = fixup;
    return true;
}

void resolveFixups(AssemblerRun& run, std::string& messageLine, int32_t* failedLine) {
    for (const Fixup* fixup = run.fixups; fixup; fixup = fixup->next) {
        std::string message;
        std::string_view name = fixup->name.view();
        const Symbol* symbol = findSymbol(run, fixup->name);
        if (!symbol) {
            message.append(name).append(" nicht deklariert");
        } else {
            uint16_t value = symbol->value;
            switch (fixup->kind) {
            case FixupKind::Direct:
                if (value <= 0xFF) patchCodeByte(run.codeImage, static_cast<uint8_t>(value), fixup->position);
                else message.append("Adresse von ").append(name).append(" nicht DIR");
                break;
            case FixupKind::Indexed:
                if (value <= 0xFF) patchCodeByte(run.codeImage, static_cast<uint8_t>(value), fixup->position);
                else message.append("Adresse von ").append(name).append(" nicht IND,X bzw IND,Y");
                break;
            case FixupKind::Word: patchCodeWord(run.codeImage, value, fixup->position); break;
            case FixupKind::Branch: {
                int distance = static_cast<int16_t>(static_cast<uint16_t>(value - fixup->address - 1));
                if (distance >= -128 && distance <= 126)
                    patchCodeByte(run.codeImage, static_cast<uint8_t>(distance), fixup->position);
                else message.append("Branch auf ").append(name).append(" zu lang");
                break;
            }
            }
        }
        if (!message.empty()) {
            messageLine = message.substr(0, std::min(message.size(), panelLineCapacity));
            run.reader.noError = false;
            if (failedLine) *failedLine = fixup->line;
        }
    }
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
