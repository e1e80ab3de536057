#include "link/board_start.h"

#include <filesystem>
#include <vector>

#include "link/code_formats.h"
#include "platform/arena.h"

std::string toolMonitorBlockPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path directory = error ? std::filesystem::current_path() : self.parent_path();
    return (directory / "URLADER.TCD").string();
}

bool startProgramFile(hc11::Board& board, std::string_view monitorPath, std::string_view programPath, uint8_t fill,
                      MonitorStart& start, std::string& failure) {
    Arena arena;
    CodeProgram monitor, program;
    if (!readProgramPath(monitorPath, nullptr, 0, monitor, arena, failure)) return false;
    if (!readProgramPath(programPath, nullptr, 0, program, arena, failure)) return false;
    // The block's bytes one after the other, as the PC sends them.
    std::vector<uint8_t> block;
    forEachProgramRun(monitor, [&](uint16_t, const uint8_t* bytes, uint32_t count) {
        block.insert(block.end(), bytes, bytes + count);
    });
    if (!startLikeTheMonitor(board, block, program.entryAddress, fill, start, failure)) return false;
    // Every segment where it belongs; the memory between them stays as it is.
    forEachProgramRun(program, [&](uint16_t address, const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) hc11::pokeByte(board, static_cast<uint16_t>(address + i), bytes[i]);
    });
    return true;
}
