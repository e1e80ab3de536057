#include "link/board_start.h"

#include <filesystem>

#include "formats/code_program.h"
#include "platform/arena.h"

std::string toolMonitorBlockPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path directory = error ? std::filesystem::current_path() : self.parent_path();
    return (directory / "URLADER.TCD").string();
}

bool readMonitorBlock(std::string_view path, std::vector<uint8_t>& block, std::string& failure) {
    Arena arena;
    CodeProgram monitor;
    if (!readProgramPath(path, nullptr, 0, monitor, arena, failure)) return false;
    block.clear();
    forEachProgramRun(monitor, [&](uint16_t, const uint8_t* bytes, uint32_t count) {
        block.insert(block.end(), bytes, bytes + count);
    });
    return true;
}

bool startProgram(hc11::Board& board, std::span<const uint8_t> monitorBlock, const CodeProgram& program, uint8_t fill,
                  MonitorStart& start, std::string& failure) {
    if (!startLikeTheMonitor(board, monitorBlock, program.entryAddress, fill, start, failure)) return false;
    // Every segment where it belongs; the memory between them stays as it is.
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) hc11::pokeByte(board, static_cast<uint16_t>(address + i), bytes[i]);
    });
    return true;
}

bool startProgramFile(hc11::Board& board, std::string_view monitorPath, std::string_view programPath, uint8_t fill,
                      MonitorStart& start, std::string& failure) {
    std::vector<uint8_t> block;
    if (!readMonitorBlock(monitorPath, block, failure)) return false;
    Arena arena;
    CodeProgram program;
    if (!readProgramPath(programPath, nullptr, 0, program, arena, failure)) return false;
    return startProgram(board, block, program, fill, start, failure);
}
