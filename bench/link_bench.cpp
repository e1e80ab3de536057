// Line speed of the target link.
//
// Pty: a 4 KB program download through the real termios path into a
// pseudo-terminal at 9600 baud. A pseudo-terminal has no wire, so the PC side
// keeps the wire's time itself, as a UART would: bytes_per_second close to the
// wire limit of 960 (8N1) means the line is never idle and never overrun.
// The far end takes the bytes either at the wire rate or as fast as it can.
//
// VirtualBoard: Mon boot, download and start of a 4 KB program against the
// in-process unpaced virtual board (wall time of the whole dialogue).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "formats/tcd.h"
#include "link/bootstrap.h"
#include "link/download.h"
#include "link/line.h"
#include "link/protocol.h"
#include "shell/session.h"

namespace {

constexpr uint32_t programBytes = 4096;
constexpr double wireBytesPerSecond = 960.0;

struct BenchDirectory {
    std::filesystem::path path;
    BenchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavo-link-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::unique_ptr<Session> benchSession(const std::filesystem::path& dir) {
    auto session = std::make_unique<Session>();
    session->console.live = false;
    session->clock.simulated = true;
    initDosFiles(session->files, dir.string(), dir.string());
    initSpinner(session->spinner);
    session->settings.delayMs = 18;
    session->settings.boardPaced = false;
    return session;
}

void buildImage(Session& session, CodeImage& image, uint16_t start) {
    initCodeImage(image);
    image.startAddress = start;
    uint16_t address = start;
    for (uint32_t i = 0; i < programBytes; ++i)
        if (!appendCodeByte(image, session.arena, static_cast<uint8_t>(i * 7), address)) std::abort();
}

void ptyDownload(benchmark::State& state, bool paced) {
    BenchDirectory dir;
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    auto session = benchSession(dir.path);
    session->settings.comPort = 1;
    session->settings.port = name;
    CodeImage image;
    buildImage(*session, image, 0x8000);
    const std::size_t lineBytes = programBytes + programBytes / 128 * 4;
    double totalSeconds = 0;
    for (auto _ : state) {
        beginLinkCommand(*session);
        if (!openPort(*session, baudCodeMonitor)) {
            state.SkipWithError("pty could not be set up");
            break;
        }
        std::atomic<std::size_t> received{0};
        auto begin = std::chrono::steady_clock::now();
        std::thread far([&] {
            // The far end of a 9600-baud line: one byte per 1.0417 ms at most.
            char buffer[256];
            while (received < lineBytes) {
                std::size_t allowed = sizeof buffer;
                if (paced) {
                    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                    double due = elapsed * wireBytesPerSecond - static_cast<double>(received);
                    if (due < 1) {
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                        continue;
                    }
                    allowed = std::min(allowed, static_cast<std::size_t>(due));
                }
                ssize_t got = ::read(master, buffer, allowed);
                if (got <= 0) break;
                received += static_cast<std::size_t>(got);
            }
        });
        downloadCodeImage(*session, image, false, true);
        far.join();
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!paced) continue;
    }
    state.counters["bytes_per_second"] =
        benchmark::Counter(static_cast<double>(lineBytes) * static_cast<double>(state.iterations()) / totalSeconds);
    state.counters["wire_limit"] = wireBytesPerSecond;
    if (session->serial.fd >= 0) ::close(session->serial.fd);
    ::close(slave);
    ::close(master);
}

void BM_PtyDownloadAtWireRate(benchmark::State& state) { ptyDownload(state, true); }
void BM_PtyDownloadUnpacedPeer(benchmark::State& state) { ptyDownload(state, false); }
BENCHMARK(BM_PtyDownloadAtWireRate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PtyDownloadUnpacedPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_VirtualBoardMonBootDownloadStart(benchmark::State& state) {
    BenchDirectory dir;
    auto session = benchSession(dir.path);
    session->settings.comPort = 0;
    std::string boot = std::string(TAVO_BUILD_DIR) + "/URLADER.TCD";
    std::string bootDos;
    if (!std::filesystem::exists(boot) || !linuxToDosPath(session->files, boot, bootDos)) {
        state.SkipWithError("URLADER.TCD not built");
        return;
    }
    session->settings.bootBlockPath = bootDos;
    session->settings.boardFile = (dir.path / "VBOARD.EEP").string();
    CodeImage image;
    buildImage(*session, image, 0x8000);
    for (auto _ : state) {
        beginLinkCommand(*session);
        if (!bootTarget(*session)) {
            state.SkipWithError("virtual board not available");
            break;
        }
        receiveByte(*session);
        downloadCodeImage(*session, image, true, true);
        if (linkAborted(*session)) {
            state.SkipWithError("no answer from the virtual board");
            break;
        }
    }
}
BENCHMARK(BM_VirtualBoardMonBootDownloadStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
