// The user's own directories, as the XDG base directory rules name them. Used
// where the program directory is shared and not writable (an installed tavo):
// what a user changes then lives in a directory of theirs.
#pragma once
#include <string>

// $XDG_CONFIG_HOME/tavo, or ~/.config/tavo when the variable is unset, empty or
// not an absolute path (the rules ignore a relative one). The home directory is
// $HOME, else that of the password database. Empty when neither is known.
// Nothing is created.
std::string userConfigDir();

// $XDG_STATE_HOME/tavo, or ~/.local/state/tavo on the same rules: state that
// outlives a run but is no document of the user's (the virtual board's EEPROM
// and CONFIG). Created as needed; empty when it cannot be found or created.
std::string userStateDir();

// Creates directory and its missing parents (mode 0700, as the XDG rules ask
// for the user's own directories). True when it exists as a directory afterwards.
[[nodiscard]] bool makeUserDirectory(const std::string& directory);
