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

// Creates directory and its missing parents (mode 0700, as the XDG rules ask
// for the user's own directories). True when it exists as a directory afterwards.
[[nodiscard]] bool makeUserDirectory(const std::string& directory);
