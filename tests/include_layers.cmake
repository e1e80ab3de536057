# Layers point down: every #include "FOLDER/..." in the system's folders names
# the folder itself or a lower layer of tools/layers.cmake, never a higher one,
# one of the same layer, or tests/, tools/ or bench/ (run by ctest with
# -DSOURCE_DIR=...). A folder of sources that the order does not place fails too.
# The folders only the programs link (the live terminal) are included by no
# other folder, and they alone include the terminal library's headers: a
# folder library that used ncursesw would drag it into every tool.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
include(${SOURCE_DIR}/tools/layers.cmake)
set(violations "")
foreach(folder ${TAVO_LAYER_FOLDERS})
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.inc)
  foreach(source ${sources})
    if(NOT folder IN_LIST TAVO_PROGRAM_FOLDERS)
      file(STRINGS ${source} terminalIncludes REGEX "^[ \t]*#[ \t]*include[ \t]*<(n?curses[a-z]*|term)\\.h>")
      foreach(line ${terminalIncludes})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND violations "  ${name}: ${line} (the terminal library belongs to terminal/)\n")
      endforeach()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(NOT line MATCHES "\"([^/\"]+)/")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      if(target STREQUAL folder)
        continue()
      endif()
      if(DEFINED TAVO_LAYER_${target} AND TAVO_LAYER_${target} LESS TAVO_LAYER_${folder}
         AND NOT target IN_LIST TAVO_PROGRAM_FOLDERS)
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(APPEND violations "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^(tests|tools|bench|build.*|\\..*)$")
    continue()
  endif()
  file(GLOB sources ${SOURCE_DIR}/${entry}/*.cpp ${SOURCE_DIR}/${entry}/*.h)
  if(sources AND NOT DEFINED TAVO_LAYER_${entry})
    string(APPEND violations "  ${entry}/: a folder of sources without a place in tools/layers.cmake\n")
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that do not point down a layer:\n${violations}")
endif()
