# The installed layout, and the Debian package made of it:
#   PREFIX/lib/tavo/       the program directory: tavo and the tools, the
#                          board-side code files, the starter RIREDARO.TTX
#   PREFIX/bin/            symbolic links to the programs there; each program
#                          finds its directory through /proc/self/exe, which
#                          names the link's target
#   PREFIX/share/man/man1/ the manual pages
#   PREFIX/share/doc/tavo/ README, docs, the examples, the copyright and
#                          changelog in Debian's formats
#   PREFIX/share/bash-completion/completions/ completion of the programs
set(TAVO_PROGRAM_DIRECTORY lib/tavo)

# The release: the newest entry of the changelog (Debian's format) gives the
# date of the manual pages; its version must be project()'s.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/debian/changelog changelog_lines)
list(GET changelog_lines 0 changelog_head)
string(REGEX MATCH "^tavo \\(([^)]*)\\)" _ "${changelog_head}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(AUTHOR_WARNING "tools/debian/changelog starts with ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
foreach(line ${changelog_lines})
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND month_names ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
    if(month LESS 10)
      set(month 0${month})
    endif()
    set(TAVO_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1})
    break()
  endif()
endforeach()

# Debian keeps manual pages and changelogs compressed with gzip -9n (no
# name, no time stamp: the same bytes from every build).
function(tavo_gzip input output)
  execute_process(COMMAND gzip -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${input}: ${failed}")
  endif()
endfunction()
set(TAVO_INSTALLED_PROGRAMS tavo ${TAVO_TOOL_TARGETS})

install(TARGETS ${TAVO_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${TAVO_PROGRAM_DIRECTORY})
install(FILES ${CMAKE_BINARY_DIR}/URLADER.TCD ${CMAKE_BINARY_DIR}/BRENNER.TCD ${CMAKE_BINARY_DIR}/REGBRENN.TCD
        DESTINATION ${TAVO_PROGRAM_DIRECTORY})
# The starter from the sources, not the build folder's file, which a developer
# may have edited.
install(FILES ${CMAKE_SOURCE_DIR}/shell/RIREDARO.TTX DESTINATION ${TAVO_PROGRAM_DIRECTORY})

# Relative links, so the tree works wherever it is unpacked (DESTDIR, a .deb).
set(launcher_dir ${CMAKE_BINARY_DIR}/launchers)
file(MAKE_DIRECTORY ${launcher_dir})
foreach(program ${TAVO_INSTALLED_PROGRAMS})
  file(CREATE_LINK ../${TAVO_PROGRAM_DIRECTORY}/${program} ${launcher_dir}/${program} SYMBOLIC)
  install(FILES ${launcher_dir}/${program} DESTINATION bin)
  # The manual pages carry the version from project(VERSION).
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.in)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${program}.1.in ${CMAKE_BINARY_DIR}/man/${program}.1 @ONLY)
    tavo_gzip(${CMAKE_BINARY_DIR}/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz DESTINATION share/man/man1)
  else()
    message(AUTHOR_WARNING "docs/man/${program}.1.in is missing: ${program} is installed without a manual page")
  endif()
  # bash-completion loads a command's completion from the file of its name.
  install(FILES ${CMAKE_SOURCE_DIR}/tools/tavo.bash-completion DESTINATION share/bash-completion/completions
          RENAME ${program})
endforeach()

file(GLOB example_files ${CMAKE_SOURCE_DIR}/examples/*.TTX)
install(FILES ${example_files} DESTINATION share/doc/tavo/examples)
file(GLOB doc_files ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${doc_files} DESTINATION share/doc/tavo)

# The licence as Debian's machine-readable copyright file.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license_text}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license_body "${license_text}")
string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tavo

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${license_body}
")
tavo_gzip(${CMAKE_SOURCE_DIR}/tools/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION share/doc/tavo)
install(FILES ${CMAKE_SOURCE_DIR}/tools/debian/tavo.lintian-overrides DESTINATION share/lintian/overrides
        RENAME tavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VENDOR "the TAVO developers")
# The team's address, as in tools/debian/changelog.
set(CPACK_PACKAGE_CONTACT "TAVO developers <entwickler@tavo-kleinsystem.de>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TAVO developers <entwickler@tavo-kleinsystem.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "development environment for the TAVO-Kleinsystem 68HC11 board")
# The long description, in lines of at most 79 characters as apt shows them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A full-screen text menu to edit, assemble, load, run and debug 68HC11
programs on a 68HC11F1 board over a serial line, burn its EEPROM and
program its CONFIG register. A cycle-exact virtual board is built in, so
programs run without hardware too; command-line tools assemble,
disassemble, convert code files and run programs headless.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link, as dpkg-shlibdeps reads them off the files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS binutils-m68hc1x)
include(CPack)

# cmake_install.cmake lists the installed files without DESTDIR; staged, the
# list names the staged files, so that `xargs rm` removes those and never the
# system's.
install(CODE [[
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES PREPEND "$ENV{DESTDIR}")
  endif()
]])
