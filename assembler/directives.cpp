// The directives: location counter and constants, data, space in the code and
// in the variable area, conditional assembly, the include file, the end of the
// source and the listing control.
#include <string>
#include <vector>

#include "assembler/assembler_run.h"
#include "platform/cp437.h"
#include "shell/session.h"

namespace {

constexpr std::size_t maxCountedString = 255;  // what the length byte can count

void rejectForward(AssemblerRun& run) {
    if (run.line.forwardRef) reportError(run, "keine FORWARD-Referenz erlaubt");
}

void org(AssemblerRun& run) {
    uint16_t value = 0;
    evaluateOperand(run, value);
    // A label defined further down would give ORG a value that is not yet known.
    rejectForward(run);
    if (run.codeImage.byteCount > 0) {
        // The code file is one run of bytes from its start address: a later
        // ORG would load every byte before it at the wrong address.
        if (value != run.locationCounter) reportError(run, "ORG nach dem ersten Codebyte nicht erlaubt");
        return;
    }
    run.locationCounter = value;
    run.codeImage.startAddress = value;
}

void equ(AssemblerRun& run) {
    LineState& line = run.line;
    if (line.labelField.empty()) {
        reportError(run, "Labelname fehlt");
        return;
    }
    evaluateOperand(run, line.labelValue);
    rejectForward(run);
    replaceAddressField(run, line.labelValue);
}

void dataItems(AssemblerRun& run, bool words) {
    LineState& line = run.line;
    for (bool first = true;; first = false) {
        if (!first) {
            line.operandText.push(',');
            flushListing(run, words ? 2 : 1);
            nextChar(run);
        }
        evaluateOperand(run, line.operandValue);
        if (line.forwardRef) recordFixup(run, words ? FixupKind::Word : FixupKind::Direct);
        if (words) emitOperandWord(run, line.operandValue);
        else emitOperandByte(run, static_cast<uint8_t>(line.operandValue));
        if (line.cur != ',') break;
    }
}

// The opening quote of a string; false (reported) when it is missing.
bool openQuote(AssemblerRun& run) {
    skipSpaces(run);
    if (run.line.cur != '\'') {
        reportError(run, "Hochkomma erwartet");
        return false;
    }
    run.line.operandText.assign("'");
    nextChar(run);
    return true;
}

// The closing quote or the line end that stops a string.
void closeQuote(AssemblerRun& run) {
    if (run.line.cur == carriageReturn) {
        reportError(run, "Hochkomma fehlt");
    } else {
        nextChar(run);
        run.line.operandText.push('\'');
    }
}

void characterString(AssemblerRun& run) {
    LineState& line = run.line;
    if (!openQuote(run)) return;
    while (line.cur != '\'' && line.cur != carriageReturn) {
        flushListing(run);
        emitOperandByte(run, line.cur);
        line.operandText.push(static_cast<char>(line.cur));
        nextChar(run);
    }
    closeQuote(run);
}

void countedString(AssemblerRun& run) {
    LineState& line = run.line;
    if (!openQuote(run)) return;
    uint8_t characters[maxCountedString];
    std::size_t count = 0;
    bool tooLong = false;
    while (line.cur != '\'' && line.cur != carriageReturn) {
        if (count < maxCountedString) characters[count++] = line.cur;
        else tooLong = true;
        line.operandText.push(static_cast<char>(line.cur));
        nextChar(run);
    }
    closeQuote(run);
    if (tooLong) {
        // The length byte in front cannot count more.
        reportError(run, "String zu lang (höchstens 255 Zeichen)"_cp);
        return;
    }
    flushListing(run);
    emitOperandByte(run, static_cast<uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        flushListing(run);
        emitOperandByte(run, characters[i]);
    }
}

void space(AssemblerRun& run) {
    LineState& line = run.line;
    evaluateOperand(run, line.operandValue);
    if (line.forwardRef) reportError(run, "unbekanntes Label");
    if (!run.reader.noError) return;
    for (uint32_t i = 0; i < line.operandValue; ++i) {
        appendCode(run, 0xFF);
        if (!run.reader.noError) return;
    }
}

void variableStart(AssemblerRun& run) {
    evaluateOperand(run, run.variableCounter);
    rejectForward(run);
    run.line.labelValue = run.variableCounter;
    replaceAddressField(run, run.variableCounter);
}

void reserve(AssemblerRun& run) {
    LineState& line = run.line;
    if (line.labelField.empty()) {
        reportError(run, "Label erwartet");
        return;
    }
    line.labelValue = run.variableCounter;
    evaluateOperand(run, line.operandValue);
    rejectForward(run);
    replaceAddressField(run, run.variableCounter);
    run.variableCounter = static_cast<uint16_t>(run.variableCounter + line.operandValue);
}

void conditionIf(AssemblerRun& run) {
    LineState& line = run.line;
    evaluateOperand(run, line.operandValue);
    if (run.inIf) {
        reportError(run, "keine IF-Schachtelung erlaubt");
        return;
    }
    rejectForward(run);
    run.inIf = true;
    run.skipping = line.operandValue == 0;
}

// A name with a drive or from the root names one file; any other is looked
// for in the current directory, then in the folder of the source that holds
// the INCL, then in each include folder of the run.
bool openIncludeFile(AssemblerRun& run, std::string_view written, std::string& name) {
    const DosFiles& files = run.session.files;
    SourceInput& input = run.reader.includeFile;
    name = dosNameOfFile(files, written);
    if (openSourceFile(run, input, name)) return true;
    bool fromRoot = !written.empty() && (written[0] == '\\' || written[0] == '/');
    bool withDrive = written.size() >= 2 && written[1] == ':';
    if (fromRoot || withDrive || !run.reader.noError) return false;
    std::vector<std::string> folders;
    std::string source = expandDosName(files, run.session.shell.textFileName);
    folders.push_back(source.substr(0, source.rfind('\\') + 1));
    if (run.options)
        for (const std::string& folder : run.options->includeFolders) folders.push_back(folder);
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        if (folder.back() != '\\') folder += '\\';
        std::string candidate = dosNameOfFile(files, folder + std::string(written));
        if (candidate == name) continue;
        if (openSourceFile(run, input, candidate)) {
            name = candidate;
            return true;
        }
        if (!run.reader.noError) return false;
    }
    return false;
}

void include(AssemblerRun& run) {
    SourceReader& reader = run.reader;
    LineState& line = run.line;
    if (reader.includeActive) {
        reportError(run, "geschachteltes INCL verboten");
        return;
    }
    skipSpaces(run);
    if (line.cur == carriageReturn) {
        reportError(run, "INCL-Name fehlt");
        return;
    }
    // The name as written: where INC.TTX and inc.ttx stand side by side, the
    // one named opens (upper case only where it names no other file).
    line.operandText.clear();
    line.operandText.push(static_cast<char>(line.cur));
    for (;;) {
        line.operandText.append(consumeRun(run, [](uint8_t c) { return c != ' ' && c != ';'; }));
        nextChar(run);
        if (line.cur == carriageReturn || line.cur == ' ' || line.cur == ';') break;
        line.operandText.push(static_cast<char>(line.cur));
    }
    std::string name;
    if (!openIncludeFile(run, line.operandText.view(), name)) {
        reader.missingInclude.assign(line.operandText.view());
        reportError(run, "Includefile nicht gefunden");
        return;
    }
    reader.includeName = name;
    reader.includeNames.push_back(name);
    // A name that ends the line has had its line end counted already.
    reader.includeFromLine = reader.mainLine - (lastFetchedChar(reader) == carriageReturn ? 1 : 0);
    // The rest of this line is still read from the main file; the include
    // file takes over at the next line (assembleLine).
    reader.includePending = true;
}

}  // namespace

void runDirective(AssemblerRun& run, DirectiveKind kind) {
    switch (kind) {
    case DirectiveKind::None: break;
    case DirectiveKind::Org: org(run); break;
    case DirectiveKind::Equ: equ(run); break;
    case DirectiveKind::Bytes: dataItems(run, false); break;
    case DirectiveKind::Words: dataItems(run, true); break;
    case DirectiveKind::String: characterString(run); break;
    case DirectiveKind::CountedString: countedString(run); break;
    case DirectiveKind::Space: space(run); break;
    case DirectiveKind::Reserve: reserve(run); break;
    case DirectiveKind::VariableStart: variableStart(run); break;
    case DirectiveKind::If: conditionIf(run); break;
    case DirectiveKind::Else:
        if (run.inIf) run.skipping = !run.skipping;
        else reportError(run, "ELSE ohne IF");
        break;
    case DirectiveKind::Endif:
        if (run.inIf) run.skipping = run.inIf = false;
        else reportError(run, "ENDIF ohne IF");
        break;
    case DirectiveKind::Include: include(run); break;
    case DirectiveKind::End: run.endReached = true; break;
    case DirectiveKind::EndAssembly: break;
    case DirectiveKind::ListOn: run.listingOn = true; break;
    case DirectiveKind::ListOff: run.listingOn = false; break;
    case DirectiveKind::Page:
        if (run.listingOn) printBytes(run.session.printer, "\f");
        break;
    }
}
