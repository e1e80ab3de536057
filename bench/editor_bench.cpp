// Editor speed and memory: loading and saving a 200,000-line source, loading
// alone, a search through all of it, and the cost of one keystroke on a short
// and on a long text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "editor/edit_run.h"
#include "shell/session.h"

namespace {

constexpr int bigLineCount = 200000;

struct BenchSession {
    std::filesystem::path dir;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::string dosName;

    BenchSession(int lines) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        session->console.live = false;
        session->clock.simulated = true;
        initDosFiles(session->files, dir.string(), dir.string());
        initSpinner(session->spinner);
        // A typical source: labels, instructions with operands, comments, empty lines.
        static const char* const samples[] = {
            "START   LDAA  #$10          ; counter",
            "        STAA  $1000",
            "",
            "LOOP    DECA",
            "        BNE   LOOP",
            "* ---------------------------------------------------------------",
            "        JSR   OUTPUT        ; print the value in A on the serial line",
            "        RTS",
        };
        std::ofstream out(dir / "BIG.TTX", std::ios::binary);
        for (int i = 0; i < lines; ++i) out << samples[i % 8] << "\r\n";
        out.close();
        if (!linuxToDosPath(session->files, (dir / "BIG.TTX").string(), dosName)) std::abort();
        session->shell.textFileName = dosName;
    }
    ~BenchSession() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void loadAndSave(benchmark::State& state) {
    BenchSession bench(bigLineCount);
    Session& session = *bench.session;
    std::size_t bytesUsed = 0;
    int lines = 0;
    for (auto _ : state) {
        releaseArena(session.arena);
        EditorRun run(session);
        if (!initEditBuffer(run.buffer, session.arena)) std::abort();
        run.fileName = bench.dosName;
        if (loadText(run) != LoadResult::Loaded) std::abort();
        if (!saveText(run)) std::abort();
        bytesUsed = session.arena.usedBytes;
        lines = run.buffer.lineCount;
    }
    state.counters["lines_per_second"] = benchmark::Counter(double(lines) * 2, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["arena_bytes_per_line"] = double(bytesUsed) / lines;
    state.counters["lines"] = lines;
}
BENCHMARK(loadAndSave)->Unit(benchmark::kMillisecond);

// Loading alone: reading the file and splitting it into lines.
void load(benchmark::State& state) {
    BenchSession bench(bigLineCount);
    Session& session = *bench.session;
    int lines = 0;
    for (auto _ : state) {
        releaseArena(session.arena);
        EditorRun run(session);
        if (!initEditBuffer(run.buffer, session.arena)) std::abort();
        run.fileName = bench.dosName;
        if (loadText(run) != LoadResult::Loaded) std::abort();
        lines = run.buffer.lineCount;
    }
    state.counters["lines_per_second"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(load)->Unit(benchmark::kMillisecond);

// A search through the whole 200,000-line text for a text it does not hold
// (the worst case: every line is looked at).
void searchWholeText(benchmark::State& state) {
    BenchSession bench(bigLineCount);
    Session& session = *bench.session;
    EditorRun run(session);
    if (!startEditorRun(run)) std::abort();
    for (auto _ : state) {
        FoundPlace place = findText(run.buffer, "output2");
        if (place.found) std::abort();
        benchmark::DoNotOptimize(place);
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(double(run.buffer.lineCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(searchWholeText)->Unit(benchmark::kMillisecond);

// Cells that differ between two screens, on the text rows or on the status row.
int changedCells(const Screen& a, const Screen& b, bool statusRow) {
    int changed = 0;
    for (std::size_t i = statusRow ? 0 : 80; i < (statusRow ? 80 : a.cells.size()); ++i)
        changed += !(a.cells[i] == b.cells[i]);
    return changed;
}

// One typed character and one Backspace in the middle of the text, each with
// the position display the loop writes before the key.
void typeKey(benchmark::State& state) {
    BenchSession bench(static_cast<int>(state.range(0)));
    Session& session = *bench.session;
    EditorRun run(session);
    if (!startEditorRun(run)) std::abort();
    run.buffer.blockShown = true;
    gotoLine(run, static_cast<int>(state.range(0)) / 2);
    run.buffer.blockShown = false;
    run.buffer.column = 9;
    int textCells = 0;
    int statusCells = 0;
    for (auto _ : state) {
        Screen before = session.console.screen;
        runEditorCommand(run, 'X');
        drawPosition(run);
        textCells = changedCells(before, session.console.screen, false);
        statusCells = changedCells(before, session.console.screen, true);
        runEditorCommand(run, ctrl('H'));
        drawPosition(run);
    }
    // What the terminal has to be sent for one typed character: the changed
    // cells of its line and of the position display.
    state.counters["text_cells_changed"] = textCells;
    state.counters["position_cells_changed"] = statusCells;
}
BENCHMARK(typeKey)->Arg(10)->Arg(bigLineCount);

}  // namespace
