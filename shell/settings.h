// The settings the target link needs, filled from defaults and the optional
// settings file RIREDARO.TTX in the program directory (or, for a program
// directory the user cannot write, in the user's own config directory).
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct DosFiles;
struct Clock;

struct Settings {
    uint8_t comPort = 1;          // COM: 0 = built-in virtual board, 1..4 = /dev/ttyS0..3, 5.. = /dev/ttyUSB(COM-5)
    int32_t crystalHz = 8000000;  // SPEED
    uint16_t delayMs = 18;        // DELAY, scaled to the crystal
    std::string eepromProgrammerPath;  // BRENNER.TCD
    std::string bootBlockPath;         // BOOT, URLADER.TCD
    std::string configProgrammerPath;  // REGBRENN.TCD
    std::string editorCommand;         // EDITOR; empty = built-in editor
    // Our additions; old settings files simply lack them.
    std::string port;                  // PORT: serial device path, wins over COM
    std::string printer;               // PRINTER: file, device or "|command"
    std::array<std::string, 5> driveDirectory;  // DRIVEA..DRIVEE: Linux directories
    std::string boardFile;             // BOARDFILE: the virtual board's EEPROM/CONFIG file (Linux path); empty = default
    bool boardPaced = true;            // PACING=0: the virtual board runs as fast as it can
    bool showNames = true;             // NAMES=0: the monitor shows and takes no program names
    std::string vcdFile;               // VCDFILE: the virtual board's pins of each eXec and Mon (Linux path); empty = none
};

// Defaults, the settings file, the delay calibration and its scaling, in this order.
void loadSettings(Settings&, DosFiles&, Clock&);
// The measured default of delayMs (500 ms waited against the time of day).
uint16_t calibrateDelay(Clock&);
// Applies the settings file's text (its bytes up to the end or Ctrl-Z).
void readSettingsText(std::string_view text, Settings&);

// Where the settings file lives, given the program directory (Linux paths): the
// program directory itself while the user can write there; else configDirectory
// (userConfigDir()), where a missing RIREDARO.TTX is first copied from the
// program directory's starter file, so the user has a file of their own to edit.
// The program directory stands when configDirectory is empty or cannot be made.
std::string chooseSettingsDirectory(const std::string& programLinuxDirectory, const std::string& configDirectory);
