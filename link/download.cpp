#include "link/download.h"

#include "formats/code_program.h"
#include "link/bootstrap.h"
#include "link/line.h"
#include "link/protocol.h"
#include "shell/session.h"

namespace {

constexpr uint32_t pieceBytes = 128;

struct DownloadRun {
    Session& session;
    uint16_t address;
    uint32_t remaining;
    bool useMarker;
    bool markTurned = false;
};

void showProgress(DownloadRun& run) {
    if (run.useMarker) {
        linkProgressStep(run.session);
        return;
    }
    writeText(run.session.console, run.markTurned ? "\b\b #" : "\b\b# ");
    run.markTurned = !run.markTurned;
    flushConsole(run.session.console);
}

void sendBlock(DownloadRun& run, const CodeBlock& block, uint32_t pieces) {
    showProgress(run);
    for (uint32_t piece = 0; piece < pieces && run.remaining != 0; ++piece) {
        uint32_t count = run.remaining < pieceBytes ? run.remaining : pieceBytes;
        sendMonitorCommand(run.session, MonitorCommand::WriteMemory);
        sendWord(run.session, run.address);
        sendByte(run.session, static_cast<uint8_t>(count));
        for (uint32_t j = 0; j < count; ++j) sendByte(run.session, block.data[piece * pieceBytes + j]);
        run.address = static_cast<uint16_t>(run.address + count);
        run.remaining -= count;
    }
}

}  // namespace

void downloadCodeImage(Session& session, const CodeImage& image, bool startAfter, bool useMarker) {
    DownloadRun run{session, image.startAddress, image.byteCount, useMarker};
    for (const CodeBlock* block = image.firstBlock; block; block = block->next) {
        uint32_t pieces = block == image.lastBlock ? (image.fillCount + pieceBytes - 1) / pieceBytes
                                                   : codeBlockBytes / pieceBytes;
        sendBlock(run, *block, pieces);
        if (block == image.lastBlock) break;
    }
    if (startAfter) startAt(session, image.startAddress);
}

void downloadProgram(Session& session, const CodeProgram& program, bool startAfter, bool useMarker) {
    for (const CodeSegment* segment = program.firstSegment; segment; segment = segment->next)
        downloadCodeImage(session, segment->image, false, useMarker);
    if (startAfter) startAt(session, program.entryAddress);
}
