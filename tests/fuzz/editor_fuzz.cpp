// The editor on a random text file and a random key stream, then a save. The
// text loads as the file's lines cut into pieces of at most 79 characters, the
// buffer stays sound after every key, and the saved file holds the buffer's
// lines; a line the keys never touched comes back byte for byte as it was in
// the file (less trailing blanks, which a save drops).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/edit_run.h"
#include "platform/arena.h"
#include "tests/editor/buffer_invariants.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t maxKeys = 4000;

// The file's lines as the format defines them, independent of the loader: CR
// LF, CR or LF ends a line, Ctrl-Z ends the text, a line of 80 characters or
// more is cut into pieces of 79 and a rest. unsplit: the piece is a whole line.
struct ReferenceLine {
    std::string text;
    bool unsplit;
};

std::vector<ReferenceLine> referenceLines(std::string_view file) {
    file = file.substr(0, std::min(file.find('\x1A'), file.size()));
    std::vector<ReferenceLine> lines;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = file.size();
        std::string_view line = file.substr(at, end - at);
        bool unsplit = line.size() <= 79;
        while (line.size() >= 80) {
            lines.push_back({std::string(line.substr(0, 79)), false});
            line.remove_prefix(79);
        }
        lines.push_back({std::string(line), unsplit});
        at = end;
        if (at < file.size()) at += file.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
    if (lines.empty()) lines.push_back({"", true});
    return lines;
}

std::string withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

void checkBuffer(const EditBuffer& b) {
    std::string fault = editBufferFault(b);
    if (!fault.empty()) std::fprintf(stderr, "editor buffer: %s\n", fault.c_str());
    FUZZ_CHECK(fault.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto [file, keys] = splitFuzzInput(data, size);
    keys = keys.substr(0, std::min(keys.size(), maxKeys));
    auto session = std::make_unique<Session>();
    initFuzzSession(*session);
    const std::filesystem::path path = fuzzDirectory() / "PROG.TTX";
    writeFileBytes(path, file);
    session->shell.textFileName = "C:\\PROG.TTX";
    session->shell.textFileChosen = true;

    auto run = std::make_unique<EditorRun>(*session);
    FUZZ_CHECK(startEditorRun(*run));
    const std::vector<ReferenceLine> reference = referenceLines(file);
    // Each loaded line record with the file line it came from.
    std::map<const EditLine*, const ReferenceLine*> loaded;
    {
        std::size_t i = 0;
        for (const EditLine* line = run->buffer.first; line; line = line->next, ++i) {
            FUZZ_CHECK(i < reference.size());
            FUZZ_CHECK(lineText(*line) == reference[i].text);
            loaded[line] = &reference[i];
        }
        FUZZ_CHECK(i == reference.size());
    }
    checkBuffer(run->buffer);

    pushKeys(session->console, keys);
    while (!session->console.pendingKeys.empty() && !run->done) {
        editorStep(*run);
        checkBuffer(run->buffer);
    }
    session->console.pendingKeys.clear();

    if (saveText(*run)) {
        std::vector<std::string> saved;
        const std::string bytes = readFileBytes(path);
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t end = bytes.find("\r\n", at);
            FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
            saved.push_back(bytes.substr(at, end - at));
            at = end + 2;
        }
        FUZZ_CHECK(static_cast<int>(saved.size()) == run->buffer.lineCount);
        std::size_t i = 0;
        for (const EditLine* line = run->buffer.first; line; line = line->next, ++i) {
            FUZZ_CHECK(saved[i] == withoutTrailingBlanks(lineText(*line)));
            // A record from the file whose text the keys left alone: the file's bytes.
            auto origin = loaded.find(line);
            if (origin != loaded.end() && origin->second->unsplit && lineText(*line) == origin->second->text)
                FUZZ_CHECK(saved[i] == withoutTrailingBlanks(origin->second->text));
        }
    }
    finishEditorRun(*run);
    run.reset();
    releaseArena(session->arena);
    return 0;
}
