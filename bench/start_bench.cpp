// Start-up: exec of tavo to the complete menu on a pseudo-terminal (80 x 25),
// median of 21 starts against the virtual board's settings (COM=0). The
// reference in the same run is the time to tavo's first byte on the terminal
// (process start, dynamic linking, ncurses set-up); the menu is complete when
// its last text, the banner in the message panel, has arrived.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct StartTimes {
    double firstByteMs = 0;
    double menuMs = 0;
    bool ok = false;
};

StartTimes startOnce(const std::string& program, const std::string& directory) {
    StartTimes times;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    Clock::time_point start = Clock::now();
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return times;
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string banner = "Entwicklungssystem TAVO-Kleinsystem";
    std::string seen;
    bool first = true;
    for (;;) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 5000) <= 0) break;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        if (first) {
            times.firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            first = false;
        }
        seen.append(buffer, static_cast<std::size_t>(got));
        if (seen.find(banner) != std::string::npos) {
            times.menuMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            times.ok = true;
            break;
        }
    }
    ssize_t ignored = write(master, "q", 1);
    (void)ignored;
    // Whatever tavo still writes on its way out is read, so that it can end.
    for (;;) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, 2000) <= 0) break;
        char buffer[4096];
        if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StartToMenu(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-start-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::path directory = pattern;
    // A program directory of its own: tavo and a settings file for the virtual board.
    std::filesystem::copy_file(std::filesystem::path(TAVO_BUILD_DIR) / "tavo", directory / "tavo");
    std::ofstream(directory / "RIREDARO.TTX") << "COM=0\r\nPACING=0\r\n";
    std::string program = (directory / "tavo").string();
    constexpr int starts = 21;
    std::vector<double> menu, firstByte;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            StartTimes times = startOnce(program, directory.string());
            if (!times.ok) {
                state.SkipWithError("tavo did not show its menu");
                break;
            }
            menu.push_back(times.menuMs);
            firstByte.push_back(times.firstByteMs);
        }
    }
    double menuMs = median(menu), firstMs = median(firstByte);
    state.counters["menu_ms"] = menuMs;
    state.counters["first_byte_ms"] = firstMs;
    state.counters["menu_per_first_byte"] = firstMs > 0 ? menuMs / firstMs : 0;
    state.counters["goal_ms"] = 30;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_StartToMenu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
