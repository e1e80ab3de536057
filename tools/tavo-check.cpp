// tavo-check: programs as test cases on the virtual board.
//
//   tavo-check [--jobs N] [--junit FILE] [--timeout SECONDS] [--max-cycles N] [--raw] CASE...
//
// A CASE is a source (.TTX, assembled first as tavo-asm does it, its include
// files looked up beside it), a code file of any format, or a folder of them.
// Beside a case's file, NAME.IN is its standard input and NAME.OUT the output
// it must produce (line ends CR LF or LF alike); NAME.RAW (or --raw) runs it
// with the SCI as a plain wire instead of host mode. A case passes when it
// ends at EOP with the output NAME.OUT holds (any output without a NAME.OUT).
// Each case runs on a board of its own (tavo-board --run's start), all cases
// in parallel on every core. One line per case in the order named (PASS,
// FAIL with the first differing line or the end, ERROR with the assembler's
// first error or the bad input, TIMEOUT), then a summary line. Exit status 0
// when every case passed, 1 otherwise, 2 for a bad command line, 130 after
// Ctrl-C (the cases running end at once; the summary so far is printed).
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assembler/assembler.h"
#include "board/board_run.h"
#include "board/hc11.h"
#include "link/board_start.h"
#include "formats/code_program.h"
#include "platform/arena.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/safe_replace.h"
#include "shell/session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* usageText =
    "Aufruf: tavo-check [--jobs N] [--junit DATEI] [--timeout SEKUNDEN] [--max-cycles N] [--raw] FALL...\n"
    "        tavo-check --help | --version\n"
    "\n"
    "  FALL                Quelle (.TTX), Codedatei oder Ordner davon; daneben NAME.IN\n"
    "                      (Eingabe), NAME.OUT (erwartete Ausgabe), NAME.RAW (einfache Leitung)\n"
    "  -j N, --jobs N      N Fälle zugleich (Vorgabe: ein Fall je Prozessorkern)\n"
    "  --junit DATEI       Ergebnis als JUnit-XML in DATEI\n"
    "  --timeout SEKUNDEN  Zeitgrenze je Fall (Vorgabe 10)\n"
    "  --max-cycles N      Grenze von N E-Takten je Fall\n"
    "  --raw               jeden Fall mit der SCI als einfacher Leitung\n"
    "  -h, --help          diese Hilfe\n"
    "  -V, --version       Versionsnummer\n";

int badUsage(const std::string& reason) { return badToolUsage("tavo-check", usageText, reason); }

enum class Verdict : uint8_t { Pass, Fail, Error, Timeout, Cancelled };

struct Case {
    std::string shown;      // the case's file as named (UTF-8, as the shell gave it)
    fs::path program;       // empty: a bad input, see detail
    bool source = false;    // .TTX: assembled first
    fs::path input, expected;
    bool raw = false;
    // The outcome.
    bool done = false;
    Verdict verdict = Verdict::Error;
    std::string detail;     // UTF-8
    std::string output;     // what the program sent (CP437)
    double seconds = 0;
};

struct CheckSettings {
    unsigned jobs = 0;
    std::string junitPath;
    double timeoutSeconds = 10;
    uint64_t maxCycles = 0;
    bool raw = false;
};

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted.store(true); }

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// Why a file cannot be read, in the system's words.
std::string readErrorText(int error) {
    if (error == EACCES || error == EPERM) return "keine Leseberechtigung";
    if (error == ENOENT) return "nicht vorhanden";
    return cp437ToUtf8(fileErrorText(error));
}

// Which of a name's files is the case: the source, else a code file in
// this order (the .TCD tavo-asm made from it first).
int programRank(const std::string& extension) {
    static const char* const order[] = {".TTX", ".TCD", ".S19", ".SREC", ".S1", ".S28", ".S37", ".MOT", ".HEX", ".IHX", ".ELF"};
    for (int i = 0; i < static_cast<int>(std::size(order)); ++i)
        if (extension == order[i]) return i;
    return -1;
}

bool companionExtension(const std::string& extension) {
    return extension == ".IN" || extension == ".OUT" || extension == ".RAW";
}

// The files of one name (upper case, without extension) in a folder.
struct NameGroup {
    fs::path program;
    int rank = 1000;
    fs::path input, expected, rawMark;
    std::vector<fs::path> companions;
};

std::map<std::string, NameGroup> groupFolder(const fs::path& folder, std::error_code& error) {
    std::map<std::string, NameGroup> groups;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code typeError;
        if (entry.is_directory(typeError) && !companionExtension(upper(entry.path().extension().string()))) continue;
        std::string extension = upper(entry.path().extension().string());
        NameGroup& group = groups[upper(entry.path().stem().string())];
        int rank = programRank(extension);
        if (rank >= 0 && !entry.is_directory(typeError)) {
            if (rank < group.rank) {
                group.rank = rank;
                group.program = entry.path();
            }
        } else if (extension == ".IN") {
            group.input = entry.path();
            group.companions.push_back(entry.path());
        } else if (extension == ".OUT") {
            group.expected = entry.path();
            group.companions.push_back(entry.path());
        } else if (extension == ".RAW") {
            group.rawMark = entry.path();
            group.companions.push_back(entry.path());
        }
    }
    return groups;
}

std::string shownPath(const fs::path& path) { return path.lexically_normal().string(); }

// The file a source's INCL lines name (upper case, without the drive and
// folders): such a file in the same folder is an include file, not a case.
void addIncludedNames(const fs::path& source, std::vector<std::string>& names) {
    std::ifstream file(source, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        std::size_t at = 0;
        if (line.empty() || line[0] == ';' || line[0] == '*') continue;
        auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
        while (at < line.size() && !isBlank(line[at])) ++at;  // the label field
        while (at < line.size() && isBlank(line[at])) ++at;
        std::size_t word = at;
        while (at < line.size() && !isBlank(line[at]) && line[at] != '\r') ++at;
        if (upper(line.substr(word, at - word)) != "INCL") continue;
        while (at < line.size() && isBlank(line[at])) ++at;
        std::size_t name = at;
        while (at < line.size() && !isBlank(line[at]) && line[at] != ';' && line[at] != '\r') ++at;
        std::string included = upper(line.substr(name, at - name));
        std::size_t cut = included.find_last_of(":\\/");
        if (cut != std::string::npos) included.erase(0, cut + 1);
        if (!included.empty()) names.push_back(included);
    }
}

Case caseOf(const NameGroup& group) {
    Case c;
    c.shown = shownPath(group.program);
    c.program = group.program;
    c.source = upper(group.program.extension().string()) == ".TTX";
    c.input = group.input;
    c.expected = group.expected;
    c.raw = !group.rawMark.empty();
    return c;
}

Case badInput(const std::string& shown, const std::string& detail) {
    Case c;
    c.shown = shown;
    c.detail = detail;
    c.done = true;
    return c;
}

// A name with companions but no program: one line, named by its NAME.OUT
// where there is one.
void orphanCase(const NameGroup& group, std::vector<Case>& cases) {
    if (group.companions.empty()) return;
    fs::path file = !group.expected.empty() ? group.expected : group.companions.front();
    cases.push_back(badInput(shownPath(file), "kein Programm dazu (" + file.stem().string() +
                                                  ".TTX oder eine Codedatei)"));
}

// The cases named on the command line, in their order; a folder's by name.
std::vector<Case> collectCases(const std::vector<std::string>& arguments) {
    std::vector<Case> cases;
    for (const std::string& argument : arguments) {
        fs::path path = argument;
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            cases.push_back(badInput(argument, "nicht gefunden"));
            continue;
        }
        if (fs::is_directory(status)) {
            std::map<std::string, NameGroup> groups = groupFolder(path, error);
            if (error) {
                cases.push_back(badInput(argument, "Ordner nicht lesbar: " + readErrorText(error.value())));
                continue;
            }
            std::vector<std::string> included;
            for (const auto& [name, group] : groups)
                if (group.rank == 0) addIncludedNames(group.program, included);
            std::size_t before = cases.size();
            bool anyProgram = false;
            for (const auto& [name, group] : groups) {
                bool include = group.rank == 0 && group.companions.empty() &&
                               std::find(included.begin(), included.end(),
                                         upper(group.program.filename().string())) != included.end();
                if (include) continue;
                if (!group.program.empty()) {
                    cases.push_back(caseOf(group));
                    anyProgram = true;
                } else {
                    orphanCase(group, cases);
                }
            }
            if (!anyProgram && cases.size() == before)
                cases.push_back(badInput(argument, "keine Fälle im Ordner (keine Quelle .TTX und keine Codedatei)"));
            continue;
        }
        // One file: a program, or a companion that names its program.
        fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        std::map<std::string, NameGroup> groups = groupFolder(folder, error);
        std::string extension = upper(path.extension().string());
        auto found = groups.find(upper(path.stem().string()));
        if (found == groups.end()) {
            cases.push_back(badInput(argument, "nicht lesbar"));
            continue;
        }
        NameGroup group = found->second;
        if (programRank(extension) >= 0) {
            group.program = path;
            cases.push_back(caseOf(group));
        } else if (companionExtension(extension) && !group.program.empty()) {
            cases.push_back(caseOf(group));
        } else if (companionExtension(extension)) {
            cases.push_back(badInput(argument, "kein Programm dazu (" + path.stem().string() +
                                                   ".TTX oder eine Codedatei)"));
        } else {
            cases.push_back(badInput(argument, "weder Quelle (.TTX) noch Codedatei"));
        }
    }
    // A case named twice runs once.
    std::vector<Case> unique;
    for (Case& c : cases) {
        bool seen = !c.program.empty() && std::any_of(unique.begin(), unique.end(), [&](const Case& u) {
            std::error_code error;
            return !u.program.empty() && fs::equivalent(u.program, c.program, error);
        });
        if (!seen) unique.push_back(std::move(c));
    }
    return unique;
}

bool readWholeFile(const fs::path& path, std::string& content, std::string& why) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        why = readErrorText(EISDIR);
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = readErrorText(errno);
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        why = readErrorText(EIO);
        return false;
    }
    return true;
}

// The code file readers keep no state of their own; one case reads its
// program at a time all the same, which costs nothing beside the runs. (The assembler is, once the drives are mapped: that
// reads the password database, which is done once for all cases.)
std::mutex readingMutex;

fs::path programDirectory() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

// Assembles a case's source into code as tavo-asm does, with its include files
// looked up beside it. False: why holds the first error in the compilers' form.
bool assembleCase(const Case& c, const DosFiles& drives, const fs::path& code, std::string& why) {
    auto session = std::make_unique<Session>();
    session->console.live = false;
    fs::path source = fs::absolute(c.program).lexically_normal();
    session->files = drives;
    initSpinner(session->spinner);
    session->spinner.drawn = false;
    session->printer.defaultTarget = "/dev/null";
    std::string directory;
    if (!linuxToDosPath(session->files, source.parent_path().string(), directory) ||
        !changeDirectory(session->files, directory)) {
        why = c.shown + ": kein DOS-Name für diese Datei";
        return false;
    }
    session->shell.textFileName = dosNameOfFile(session->files, source.filename().string());
    session->shell.textFileChosen = true;
    AssemblerOptions options;
    options.codePath = code.string();
    options.codeFormat = static_cast<int>(CodeFormat::Tcd);
    options.codeHeaderName = source.filename().string();
    AssemblerOutcome outcome = runAssembler(*session, options);
    if (outcome.codeWritten) return true;
    std::string file = c.shown;
    if (outcome.includeError) {
        std::string linux;
        if (dosToLinuxPath(session->files, outcome.place.file, linux)) file = shownPath(fs::path(linux));
    }
    std::string message = cp437ToUtf8(outcome.message);
    if (!outcome.missingFile.empty()) message += ": " + cp437ToUtf8(outcome.missingFile);
    char position[32];
    if (outcome.place.line > 0) {
        std::snprintf(position, sizeof position, ":%d:%d", outcome.place.line, std::max(outcome.place.column, 1));
        why = file + position + ": error: " + message;
    } else {
        why = file + ": error: " + message;
    }
    return false;
}

// The lines of a text: LF or CR LF end a line; a last line end is optional.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(from, stop - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

std::string quotedLine(const std::string& cp437) { return "\"" + cp437GlyphsToUtf8(cp437) + "\""; }

// The first line where the output differs from the expected one; empty when they agree.
std::string firstDifference(const std::string& expected, const std::string& output) {
    std::vector<std::string> want = linesOf(expected), got = linesOf(output);
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        std::string line = "Zeile " + std::to_string(i + 1) + ": ";
        if (i >= got.size()) return line + "erwartet " + quotedLine(want[i]) + ", die Ausgabe endet vorher";
        if (i >= want.size()) return line + "erwartet das Ende, erhalten " + quotedLine(got[i]);
        if (want[i] != got[i]) return line + "erwartet " + quotedLine(want[i]) + ", erhalten " + quotedLine(got[i]);
    }
    return {};
}

// What the run's end says, with the place it ended where that helps.
std::string endText(const BoardRunResult& result, const hc11::Board& board) {
    std::string text = cp437ToUtf8(result.message);
    switch (result.end) {
    case BoardRunEnd::Breakpoint:
    case BoardRunEnd::IllegalOpcode:
    case BoardRunEnd::UnhandledInterrupt: {
        char where[16];
        std::snprintf(where, sizeof where, " bei $%04X", board.cpu.pc);
        text += where;
        break;
    }
    default: break;
    }
    return text;
}

// Output beyond this is not kept: the case fails on it anyway.
constexpr std::size_t outputKept = std::size_t{1} << 20;

// What every case shares: the monitor block, the drives, the folder for the assembled code.
struct CheckShared {
    std::vector<uint8_t> monitorBlock;
    DosFiles drives;
    fs::path work;
};

void runCase(Case& c, const CheckSettings& settings, const CheckShared& shared, std::size_t number) {
    auto begin = std::chrono::steady_clock::now();
    auto finish = [&](Verdict verdict, std::string detail) {
        c.verdict = verdict;
        c.detail = std::move(detail);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    std::string input, expected, why;
    if (!c.input.empty() && !readWholeFile(c.input, input, why))
        return finish(Verdict::Error, "Eingabe " + shownPath(c.input) + " nicht lesbar: " + why);
    if (!c.expected.empty() && !readWholeFile(c.expected, expected, why))
        return finish(Verdict::Error, "erwartete Ausgabe " + shownPath(c.expected) + " nicht lesbar: " + why);
    fs::path code = c.program;
    if (c.source) {
        code = shared.work / ("CASE" + std::to_string(number) + ".TCD");
        if (!assembleCase(c, shared.drives, code, why)) return finish(Verdict::Error, why);
    }
    Arena arena;
    CodeProgram program;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(readingMutex);
        if (!readProgramPath(code.string(), nullptr, 0, program, arena, failure))
            return finish(Verdict::Error, cp437ToUtf8(failure));
    }
    auto board = std::make_unique<hc11::Board>();
    MonitorStart start;
    if (!startProgram(*board, shared.monitorBlock, program, hc11::externalFillByte, start, failure))
        return finish(Verdict::Error, cp437ToUtf8(failure));

    BoardRunLine line;
    line.input.bytes = std::move(input);
    line.input.ended = true;
    bool cut = false;
    line.output = [&](uint8_t byte) {
        if (c.output.size() < outputKept)
            c.output += static_cast<char>(byte);
        else
            cut = true;
    };
    BoardRunOptions options;
    options.raw = settings.raw || c.raw;
    options.maxCycles = settings.maxCycles;
    options.timeoutSeconds = settings.timeoutSeconds;
    options.cancel = &interrupted;
    BoardRunResult result = runBoardProgram(*board, start, options, line);
    if (result.end == BoardRunEnd::Cancelled) return finish(Verdict::Cancelled, "abgebrochen");
    std::string ending = endText(result, *board);
    std::string difference;
    if (!c.expected.empty()) {
        difference = firstDifference(expected, c.output);
        if (cut && difference.empty()) difference = "mehr als 1 MB Ausgabe";
    }
    // A run the limit ended did not end by itself, whatever it printed so far.
    if (result.end == BoardRunEnd::TimeLimit || result.end == BoardRunEnd::CycleLimit)
        return finish(Verdict::Timeout, difference.empty() ? ending : ending + "; " + difference);
    if (!difference.empty()) return finish(Verdict::Fail, ending.empty() ? difference : difference + "; " + ending);
    if (result.end == BoardRunEnd::EndOfProgram) return finish(Verdict::Pass, {});
    finish(Verdict::Fail, ending);
}

const char* verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass: return "PASS";
    case Verdict::Fail: return "FAIL";
    case Verdict::Error: return "ERROR";
    case Verdict::Timeout: return "TIMEOUT";
    case Verdict::Cancelled: return "ABBRUCH";
    }
    return "";
}

void printCase(const Case& c) {
    // An assembler error already names the file and its line.
    bool named = c.verdict == Verdict::Error && c.detail.starts_with(c.shown + ":");
    std::string text = named ? c.detail : c.detail.empty() ? c.shown : c.shown + ": " + c.detail;
    std::printf("%-8s%s\n", verdictWord(c.verdict), text.c_str());
    std::fflush(stdout);
}

// --- JUnit XML ---------------------------------------------------------------------

// Text for an XML attribute or element: the markup characters escaped and the
// control characters XML does not allow shown as their glyphs.
std::string xmlText(const std::string& utf8) {
    std::string out;
    for (char ch : utf8) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\r' && ch != '\t')
                out += cp437GlyphsToUtf8(std::string(1, ch));
            else
                out += ch;
        }
    }
    return out;
}

bool writeJunit(const std::string& path, const std::vector<Case>& cases, double seconds) {
    int failures = 0, errors = 0, skipped = 0;
    for (const Case& c : cases) {
        if (!c.done || c.verdict == Verdict::Cancelled) ++skipped;
        else if (c.verdict == Verdict::Fail || c.verdict == Verdict::Timeout) ++failures;
        else if (c.verdict == Verdict::Error) ++errors;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " tests=\"%zu\" failures=\"%d\" errors=\"%d\" skipped=\"%d\" time=\"%.3f\"",
                  cases.size(), failures, errors, skipped, seconds);
    xml += std::string("<testsuites name=\"tavo-check\"") + numbers + ">\n";
    xml += std::string("  <testsuite name=\"tavo-check\"") + numbers + ">\n";
    for (const Case& c : cases) {
        fs::path shown = c.shown;
        std::string folder = shown.has_parent_path() ? shown.parent_path().string() : ".";
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", c.seconds);
        xml += "    <testcase classname=\"" + xmlText(folder) + "\" name=\"" + xmlText(shown.filename().string()) +
               "\" time=\"" + time + "\"";
        std::string inner;
        if (!c.done || c.verdict == Verdict::Cancelled) {
            inner += "      <skipped message=\"abgebrochen\"/>\n";
        } else if (c.verdict == Verdict::Fail || c.verdict == Verdict::Timeout) {
            inner += std::string("      <failure type=\"") + verdictWord(c.verdict) + "\" message=\"" +
                     xmlText(c.detail) + "\"/>\n";
        } else if (c.verdict == Verdict::Error) {
            inner += "      <error type=\"ERROR\" message=\"" + xmlText(c.detail) + "\"/>\n";
        }
        if (!c.output.empty()) inner += "      <system-out>" + xmlText(cp437ToUtf8(c.output)) + "</system-out>\n";
        xml += inner.empty() ? "/>\n" : ">\n" + inner + "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << xml;
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    CheckSettings settings;
    enum Option { Jobs = 256, Junit, Timeout, MaxCycles, Raw };
    const option options[] = {
        {"jobs", required_argument, nullptr, Jobs},
        {"junit", required_argument, nullptr, Junit},
        {"timeout", required_argument, nullptr, Timeout},
        {"max-cycles", required_argument, nullptr, MaxCycles},
        {"raw", no_argument, nullptr, Raw},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, "j:hV", options, nullptr)) != -1;) {
        switch (choice) {
        case 'j':
        case Jobs: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 10, value) || value < 1 || value > 1024)
                return badUsage(std::string("--jobs ") + optarg + "?");
            settings.jobs = static_cast<unsigned>(value);
            break;
        }
        case Junit: settings.junitPath = optarg; break;
        case Timeout:
            if (!parseToolSeconds(optarg, settings.timeoutSeconds)) return badUsage(std::string("--timeout ") + optarg + "?");
            break;
        case MaxCycles: {
            unsigned long value = 0;
            if (!parseToolNumber(optarg, 10, value) || value == 0) return badUsage(std::string("--max-cycles ") + optarg + "?");
            settings.maxCycles = value;
            break;
        }
        case Raw: settings.raw = true; break;
        case 'h': std::fputs(usageText, stdout); return 0;
        case 'V': printToolVersion("tavo-check"); return 0;
        default: return badUsage("unbekannte Option oder fehlender Wert: " + refusedOption(argc, argv));
        }
    }
    if (optind >= argc) return badUsage("kein Fall angegeben");
    std::vector<std::string> arguments(argv + optind, argv + argc);

    CheckShared shared;
    std::string failure;
    if (!readMonitorBlock(toolMonitorBlockPath(), shared.monitorBlock, failure)) {
        std::fprintf(stderr, "tavo-check: %s\n", cp437ToUtf8(failure).c_str());
        return 1;
    }
    // The assembled sources go to a folder of this run's own, gone at its end.
    std::string workTemplate = (fs::temp_directory_path() / "tavo-check-XXXXXX").string();
    if (!::mkdtemp(workTemplate.data())) {
        std::fprintf(stderr, "tavo-check: kein Arbeitsordner in %s: %s\n", fs::temp_directory_path().c_str(),
                     cp437ToUtf8(fileErrorText(errno)).c_str());
        return 1;
    }
    shared.work = workTemplate;
    initDosFiles(shared.drives, fs::current_path().string(), programDirectory().string());

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the tool at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    auto begin = std::chrono::steady_clock::now();
    std::vector<Case> cases = collectCases(arguments);
    unsigned jobs = settings.jobs ? settings.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(cases.size(), 1)));

    // Each case's line comes in the order named, as soon as those before it are done.
    std::mutex printing;
    std::size_t printed = 0;
    auto printReady = [&] {
        while (printed < cases.size() && cases[printed].done) printCase(cases[printed++]);
    };
    {
        std::lock_guard<std::mutex> lock(printing);
        printReady();
    }
    std::atomic<std::size_t> nextCase{0};
    auto worker = [&] {
        for (;;) {
            std::size_t i = nextCase.fetch_add(1);
            if (i >= cases.size() || interrupted.load()) return;
            if (cases[i].done) continue;  // a bad input, judged already
            runCase(cases[i], settings, shared, i);
            std::lock_guard<std::mutex> lock(printing);
            cases[i].done = true;
            if (!interrupted.load()) printReady();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(worker);
    for (std::thread& thread : threads) thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::error_code error;
    fs::remove_all(shared.work, error);

    // After Ctrl-C: the cases that ended, the ones cut off left out.
    for (; printed < cases.size(); ++printed)
        if (cases[printed].done && cases[printed].verdict != Verdict::Cancelled) printCase(cases[printed]);
    int counts[4] = {0, 0, 0, 0};
    std::size_t judged = 0;
    for (const Case& c : cases) {
        if (!c.done || c.verdict == Verdict::Cancelled) continue;
        ++counts[static_cast<int>(c.verdict)];
        ++judged;
    }
    bool cut = interrupted.load();
    std::string summary = cut ? "abgebrochen nach " + std::to_string(judged) + " von " + std::to_string(cases.size()) +
                                    (cases.size() == 1 ? " Fall" : " Fällen")
                              : std::to_string(cases.size()) + (cases.size() == 1 ? " Fall" : " Fälle");
    std::printf("%s: %d PASS, %d FAIL, %d ERROR, %d TIMEOUT (%.2f s)\n", summary.c_str(), counts[0], counts[1],
                counts[2], counts[3], seconds);
    std::fflush(stdout);
    if (!settings.junitPath.empty() && !writeJunit(settings.junitPath, cases, seconds)) {
        std::fprintf(stderr, "tavo-check: %s kann nicht geschrieben werden: %s\n", settings.junitPath.c_str(),
                     cp437ToUtf8(fileErrorText(errno)).c_str());
        return cut ? 130 : 1;
    }
    if (cut) return 130;
    return counts[0] == static_cast<int>(cases.size()) && !cases.empty() ? 0 : 1;
}
