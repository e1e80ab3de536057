// What the fuzz targets share: a test session whose drives all lead into one
// temporary directory (nothing a fuzzed name says can reach another file), and
// the split of one fuzz input into two parts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "tests/support/test_session.h"

// Between the two parts of an input: the source and its include file, or the
// text file and the keys typed on it. The seed script writes the same bytes.
inline constexpr std::string_view fuzzPartSeparator = "\n@@@@\n";

inline std::pair<std::string_view, std::string_view> splitFuzzInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t at = input.find(fuzzPartSeparator);
    if (at == std::string_view::npos) return {input, {}};
    return {input.substr(0, at), input.substr(at + fuzzPartSeparator.size())};
}

// The directory every run of one fuzz process works in.
inline const std::filesystem::path& fuzzDirectory() {
    static TestDirectory directory;
    return directory.path;
}

// A fresh session on the fuzz directory, emptied first: C: leads there, every
// other drive (A: is the Linux root in an ordinary session) nowhere.
inline void initFuzzSession(Session& session) {
    const std::filesystem::path& dir = fuzzDirectory();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    initTestSession(session, dir);
    for (int drive = 0; drive < driveCount; ++drive)
        if (drive != 2) mapDrive(session.files, drive, "");
}

// A broken property: said on standard error, then libFuzzer's crash report.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
