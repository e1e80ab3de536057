#include "assembler/symbol_output.h"

#include <filesystem>

#include "assembler/assembler_run.h"
#include "formats/code_program.h"
#include "platform/cp437.h"
#include "shell/session.h"

namespace {

std::string directoryOf(std::string_view dosName) {
    std::size_t end = dosName.find_last_of("\\:");
    return std::string(end == std::string_view::npos ? std::string_view() : dosName.substr(0, end + 1));
}

// A source beside the symbol file by its name alone, another one by its full name.
std::string shownFileName(const DosFiles& files, const std::string& name, const std::string& symbolDirectory) {
    std::string full = expandDosName(files, name);
    std::string directory = directoryOf(full);
    return !symbolDirectory.empty() && directory == symbolDirectory ? full.substr(directory.size()) : full;
}

}  // namespace

void noteInstructionLine(AssemblerRun& run) {
    InstructionLines& lines = *run.instructionLines;
    // A code file holds at most 65535 bytes, so a run that gets one has no
    // more instructions than that: beyond, the run fails ("Code zu lang") and
    // noting more would only cost memory.
    if (lines.marks.size() > 0xFFFF) return;
    const SourceReader& reader = run.reader;
    if (lines.files.empty()) lines.files.push_back(run.session.shell.textFileName);
    uint16_t file = 0;
    if (reader.includeActive) {
        // An include file that is read again keeps its first number.
        while (++file < lines.files.size() && lines.files[file] != reader.includeName) {
        }
        if (file == lines.files.size()) lines.files.push_back(reader.includeName);
    }
    // The line the instruction was found in, as the error report counts it:
    // once the line end is read the counter stands on the next line.
    int32_t line = reader.includeActive ? reader.includeLine : reader.mainLine;
    if (lastFetchedChar(reader) == carriageReturn) --line;
    lines.marks.push_back({run.line.lineStart, file, static_cast<uint32_t>(std::max(line, 1))});
}

bool writeSymbolOutput(AssemblerRun& run, const AssemblerOptions& options, std::string& failureText) {
    const AssemblerOptions* output = options.codePath.empty() ? nullptr : &options;
    Session& session = run.session;
    if (output && output->codePath == "-") return true;  // the code went to standard output: no file beside it
    std::string symbolPath, symbolDirectory;
    if (output) {
        symbolPath = symbolFileNameFor(output->codePath);
        std::string directory;
        if (linuxToDosPath(session.files, std::filesystem::path(output->codePath).parent_path().string(), directory))
            symbolDirectory = directory.ends_with('\\') ? directory : directory + "\\";
    } else {
        symbolPath = symbolFileNameFor(session.shell.codeFileName);
        symbolDirectory = directoryOf(expandDosName(session.files, symbolPath));
    }
    ProgramNames names;
    forEachSymbol(run, [&](const Symbol& symbol) { names.names.push_back({symbol.value, 0, std::string(symbol.name.view())}); });
    if (run.instructionLines && (!output || output->sourceLines)) {
        for (const std::string& file : run.instructionLines->files)
            names.files.push_back(shownFileName(session.files, file, symbolDirectory));
        names.lines = run.instructionLines->marks;
    }
    (void)settleProgramNames(names);
    std::string text = formatSymbolFile(names);
    if (output) return writeBytesToPath(symbolPath, text, failureText);
    // As the code file is written: the old file stays until the new one is complete.
    DosFile file;
    if (!createDosFileReplacing(session.files, symbolPath, file)) {
        failureText = "File kann nicht geöffnet werden"_cp;
        return false;
    }
    file.replacing.flushToDisk = false;  // derived data, as the code file: the next run makes it again
    if (!writeDosFile(file, text.data(), text.size()) || !commitDosFile(file)) {
        abandonDosFile(file);
        failureText = "Schreibfehler";
        return false;
    }
    return true;
}
