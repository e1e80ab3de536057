#include "shell/settings.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/user_dirs.h"

namespace {

constexpr char ctrlZ = 0x1A;
constexpr std::size_t valueCapacity = 255;
constexpr int64_t referenceCrystalHz = 8000000;  // the board's standard crystal; DELAY is meant for it

std::string cutPath(std::string_view text) { return std::string(text.substr(0, std::min(text.size(), maxDosNameLength))); }

// A number the way the settings file writes it: blanks, optional sign, decimal
// digits or "$" and hex digits, nothing after; it must fit in 32 bits signed.
bool parseNumber(std::string_view text, int32_t& number) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') { base = 16; ++i; }
    if (i >= text.size()) return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        magnitude = magnitude * base + digit;
        if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    number = static_cast<int32_t>(value);
    return true;
}

void applySetting(const std::string& key, std::string_view value, Settings& settings) {
    int32_t number = 0;
    if (parseNumber(value, number)) {
        if (key == "COM") settings.comPort = static_cast<uint8_t>(number & 0xFF);
        else if (key == "DELAY") settings.delayMs = static_cast<uint16_t>(number & 0xFFFF);
        else if (key == "SPEED") settings.crystalHz = number;
        else if (key == "PACING") settings.boardPaced = number != 0;
        else if (key == "NAMES") settings.showNames = number != 0;
        return;
    }
    std::size_t start = 0;
    while (start < value.size() && value[start] == ' ') ++start;
    std::string_view text = value.substr(start);
    if (key == "BOOT") settings.bootBlockPath = cutPath(text);
    else if (key == "EDITOR") settings.editorCommand = cutPath(text);
    else if (key == "PORT") settings.port = std::string(text);
    else if (key == "PRINTER") settings.printer = std::string(text);
    else if (key == "BOARDFILE") settings.boardFile = std::string(text);
    else if (key == "VCDFILE") settings.vcdFile = std::string(text);
    else if (key.size() == 6 && key.starts_with("DRIVE") && key[5] >= 'A' && key[5] <= 'E')
        settings.driveDirectory[key[5] - 'A'] = std::string(text);
}

// The settings file's bytes, or empty when it cannot be read.
bool readSettingsFile(const DosFiles& files, std::string& text) {
    DosFile file;
    if (!openDosFileRead(files, files.settingsDirectory + "RIREDARO.TTX", file)) return false;
    text.clear();
    char block[4096];
    long n;
    while ((n = readDosFile(file, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
    (void)closeDosFile(file);
    return true;
}

}  // namespace

void readSettingsText(std::string_view text, Settings& settings) {
    if (std::size_t end = text.find(ctrlZ); end != std::string_view::npos) text = text.substr(0, end);
    std::size_t position = 0;
    auto atEnd = [&] { return position >= text.size(); };
    auto next = [&] { return text[position++]; };
    while (!atEnd()) {
        // The key runs to the first blank or "="; line ends are ordinary
        // characters here, so a line without "=" swallows the next one.
        std::string key;
        char c = next();
        while (c != ' ' && c != '=' && !atEnd()) {
            key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            c = next();
        }
        while (c != '=' && !atEnd()) c = next();
        if (atEnd()) break;
        std::string value;
        while (!atEnd() && text[position] != '\r' && text[position] != '\n') {
            char v = next();
            if (value.size() < valueCapacity) value += v;
        }
        if (!atEnd() && text[position] == '\r') ++position;
        if (!atEnd() && text[position] == '\n') ++position;
        applySetting(key, value, settings);
    }
}

// The delay unit: 900 divided by the hundredths of the time of day that a
// wait of 500 ms takes. The waits here are the kernel's sleeps on the same
// clock as the time of day, exact to well under a hundredth, so the wait is
// not slept: its end is the start plus 500 ms (a start of 0:59.80 ends at
// 1:00.30, and the minute's wrap is counted as for a measured wait).
uint16_t calibrateDelay(Clock& clock) {
    TimeOfDay before = timeOfDay(clock);
    constexpr int waitHundredths = 50;
    TimeOfDay after = before;
    int hundredths = before.hundredths + waitHundredths;
    after.hundredths = hundredths % 100;
    after.second = (before.second + hundredths / 100) % 60;
    unsigned t1 = static_cast<unsigned>(before.second * 100 + before.hundredths);
    unsigned t2 = static_cast<unsigned>(after.second * 100 + after.hundredths);
    if (t2 < t1) t2 += 6000;  // the minute changed
    if (t1 == t2) return 18;
    return static_cast<uint16_t>(900 / (t2 - t1));
}

void loadSettings(Settings& settings, DosFiles& files, Clock& clock) {
    // The drives the file names decide where the program directory lies, so they
    // are applied first; the rest follows in its fixed order.
    std::string text;
    bool haveFile = readSettingsFile(files, text);
    Settings drives;
    if (haveFile) readSettingsText(text, drives);
    applyDriveSettings(files, drives.driveDirectory);
    haveFile = readSettingsFile(files, text);  // the program directory may have moved

    settings = Settings{};
    settings.comPort = 1;
    settings.delayMs = calibrateDelay(clock);
    settings.eepromProgrammerPath = cutPath(files.programDirectory + "BRENNER.TCD");
    settings.bootBlockPath = cutPath(files.programDirectory + "URLADER.TCD");
    settings.configProgrammerPath = cutPath(files.programDirectory + "REGBRENN.TCD");
    settings.editorCommand.clear();
    settings.crystalHz = 8000000;
    if (haveFile) readSettingsText(text, settings);

    // Scale the wait to the crystal: half the frequency, twice the wait. The
    // product is formed in 64 bits, so large DELAY values do not overflow; a
    // crystal of 0 leaves the wait as it is.
    if (settings.crystalHz != 0) {
        int64_t scaled = int64_t{settings.delayMs} * referenceCrystalHz / settings.crystalHz;
        settings.delayMs = static_cast<uint16_t>(static_cast<uint64_t>(scaled) & 0xFFFF);
    }
}

std::string chooseSettingsDirectory(const std::string& programLinuxDirectory, const std::string& configDirectory) {
    if (access(programLinuxDirectory.c_str(), W_OK) == 0) return programLinuxDirectory;
    if (configDirectory.empty() || !makeUserDirectory(configDirectory)) return programLinuxDirectory;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path own = fs::path(configDirectory) / "RIREDARO.TTX";
    fs::path starter = fs::path(programLinuxDirectory) / "RIREDARO.TTX";
    // skip_existing: a file the user already has is never replaced; without a
    // starter the user's directory simply stays empty and the defaults hold.
    if (!fs::exists(own, error) && fs::exists(starter, error))
        fs::copy_file(starter, own, fs::copy_options::skip_existing, error);
    return configDirectory;
}
