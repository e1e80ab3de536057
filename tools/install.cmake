# The installed layout, and the Debian package made of it:
#   PREFIX/lib/tavo/       the program directory: tavo and the tools, the
#                          board-side code files, the starter RIREDARO.TTX
#   PREFIX/bin/            symbolic links to the programs there; each program
#                          finds its directory through /proc/self/exe, which
#                          names the link's target
#   PREFIX/share/man/man1/ the manual pages
#   PREFIX/share/doc/tavo/ README, docs, licence, the examples
set(TAVO_PROGRAM_DIRECTORY lib/tavo)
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
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1 DESTINATION share/man/man1)
  else()
    message(AUTHOR_WARNING "docs/man/${program}.1.in is missing: ${program} is installed without a manual page")
  endif()
endforeach()

file(GLOB example_files ${CMAKE_SOURCE_DIR}/examples/*.TTX)
install(FILES ${example_files} DESTINATION share/doc/tavo/examples)
file(GLOB doc_files ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${doc_files} DESTINATION share/doc/tavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VENDOR "the TAVO developers")
set(CPACK_PACKAGE_CONTACT "the TAVO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "development environment for the TAVO-Kleinsystem 68HC11 board")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen text menu to edit, assemble, load, run and debug 68HC11 \
programs on a 68HC11F1 board over a serial line, burn its EEPROM and program its CONFIG \
register, with a built-in cycle-exact virtual board.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link, as dpkg-shlibdeps reads them off the files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS binutils-m68hc1x)
include(CPack)
