#include "tests/support/test_session.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

TestDirectory::TestDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
}

TestDirectory::~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void initTestSession(Session& session, const std::filesystem::path& dir) {
    session.console = Console{};
    session.console.live = false;
    session.clock = Clock{};
    session.clock.simulated = true;
    initDosFiles(session.files, dir.string(), dir.string());
    mapDrive(session.files, 2, dir.string());
    session.files.currentDirectory[0].clear();
    locateDirectories(session.files);
    session.printer = Printer{};
    session.printer.defaultTarget = (dir / "LPT1.TXT").string();
    session.settings = Settings{};
    session.settings.comPort = 0;
    session.settings.boardPaced = false;
    session.settings.delayMs = 18;
    session.settings.bootBlockPath = session.files.programDirectory + "URLADER.TCD";
    session.settings.eepromProgrammerPath = session.files.programDirectory + "BRENNER.TCD";
    session.settings.configProgrammerPath = session.files.programDirectory + "REGBRENN.TCD";
    session.shell = ShellState{};
    session.panel = MessagePanel{};
    session.quit = false;
    initSpinner(session.spinner);
}

NoHang::NoHang() { alarm(20); }
NoHang::~NoHang() { alarm(0); }

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string tcdFile(uint16_t start, std::string_view bytes, long count) {
    if (count < 0) count = static_cast<long>(bytes.size());
    std::string file(128, '\0');
    file[0] = static_cast<char>(start & 0xFF);
    file[1] = static_cast<char>(start >> 8);
    file[2] = static_cast<char>(count & 0xFF);
    file[3] = static_cast<char>((count >> 8) & 0xFF);
    file += bytes;
    file.resize(128 + (bytes.size() + 127) / 128 * 128, '\0');
    return file;
}
