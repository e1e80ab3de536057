// The assembler on a source and one include file (TAVOIO.TTX, as the examples
// name it): every run ends, and a code file is written exactly when the panel
// reports success.
#include <filesystem>
#include <memory>

#include "assembler/assembler.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto [source, include] = splitFuzzInput(data, size);
    auto session = std::make_unique<Session>();
    initFuzzSession(*session);
    const std::filesystem::path& dir = fuzzDirectory();
    writeFileBytes(dir / "PROG.TTX", source);
    writeFileBytes(dir / "TAVOIO.TTX", include);
    session->shell.textFileName = "C:\\PROG.TTX";
    session->shell.textFileChosen = true;
    runAssembler(*session);
    const bool written = std::filesystem::exists(dir / "PROG.TCD");
    FUZZ_CHECK(written == session->shell.codeFileChosen);
    if (written) FUZZ_CHECK(session->panel.lines[1].rfind("0 Fehler   Codedatei mit ", 0) == 0);
    for (const std::string& line : session->panel.lines) FUZZ_CHECK(line.size() <= 76);
    return 0;
}
