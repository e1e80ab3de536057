# The folders of the system as layers, low to high; the one place of their
# order. A folder includes only its own headers and those of lower layers, and
# its library (tavo_FOLDER) links only lower layers' libraries. assembler and
# editor share a layer and know nothing of each other, as do board and
# formats; the menu, which calls every command, stands on all of them. Above
# everything: the programs (menu/main.cpp, tools/*.cpp), the tests and the
# benchmarks.
#
# The live terminal (terminal/) stands over the platform's console and beside
# the board: it includes only platform/ headers, and it is no folder's
# library. The console calls it through the declarations in
# platform/console.h, and each program brings one of its two object
# libraries: tavo and the tests the real terminal (ncursesw), the tools the
# stand-in that never opens one. A folder library that would link a folder of
# TAVO_PROGRAM_FOLDERS stops the configuration.
#
# tests/include_layers.cmake checks every #include of the folders against this
# order (ctest: layers.includes_point_down); tavo_folder_library() in the top
# CMakeLists.txt refuses a link that does not point down.
set(TAVO_LAYER_FOLDERS isa platform formats terminal board disasm shell link monitor assembler editor menu)
set(TAVO_PROGRAM_FOLDERS terminal)
set(TAVO_LAYER_isa 1)        # the 68HC11's instruction set: opcodes, modes, cycles
set(TAVO_LAYER_platform 2)   # console, files, printer, clock, arena, serial line
set(TAVO_LAYER_formats 3)    # code files: .TCD, S-records, Intel HEX, ELF, the code image; symbol files
set(TAVO_LAYER_terminal 3)   # the live terminal behind the console, and the tools' stand-in
set(TAVO_LAYER_board 3)      # the virtual board: emulated 68HC11F1 and its peripherals
set(TAVO_LAYER_disasm 4)     # the disassembler and the names it shows
set(TAVO_LAYER_shell 4)      # the session record, screen helpers, settings, filer
set(TAVO_LAYER_link 5)       # the target link: line, protocol, download, EEPROM, CONFIG
set(TAVO_LAYER_monitor 6)    # M and X: monitor dialogue, target events
set(TAVO_LAYER_assembler 7)  # A
set(TAVO_LAYER_editor 7)     # E
set(TAVO_LAYER_menu 8)       # the main menu and its commands
