// tavo: the development environment's full-screen menu. No arguments.
#include "shell/menu.h"

int main() { return runMainMenu(); }
