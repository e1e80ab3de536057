# The example programs must assemble: each is assembled by tavo-asm into
# build/examples/, with the TAVOIO.TTX of examples/ beside it for their INCL.
# The tests load the code files from there and check that examples/TAVOIO.TTX
# equals board/programs/TAVOIO.TTX. examples/ itself holds only what a user
# opens; `make run` gives the user a copy of it of their own (build/work/).
set(example_sources_dir ${CMAKE_SOURCE_DIR}/examples)
set(example_work ${CMAKE_BINARY_DIR}/examples)
file(MAKE_DIRECTORY ${example_work})
file(GLOB example_sources CONFIGURE_DEPENDS ${example_sources_dir}/*.TTX)
# TAVOIO.TTX is copied once, before any example is assembled: copied by each
# example's own command, a parallel build let one tavo-asm read the file while
# another command was rewriting it.
add_custom_command(
  OUTPUT ${example_work}/TAVOIO.TTX
  COMMAND ${CMAKE_COMMAND} -E copy ${example_sources_dir}/TAVOIO.TTX ${example_work}/TAVOIO.TTX
  DEPENDS ${example_sources_dir}/TAVOIO.TTX
  VERBATIM)
set(example_outputs)
foreach(source ${example_sources})
  get_filename_component(name ${source} NAME_WE)
  if(name STREQUAL "TAVOIO")
    continue()
  endif()
  add_custom_command(
    OUTPUT ${example_work}/${name}.TCD
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${example_work}/${name}.TTX
    COMMAND $<TARGET_FILE:tavo-asm> ${name}.TTX
    WORKING_DIRECTORY ${example_work}
    DEPENDS tavo-asm ${source} ${example_work}/TAVOIO.TTX
    COMMENT "tavo-asm ${name}.TTX"
    VERBATIM)
  list(APPEND example_outputs ${example_work}/${name}.TCD)
endforeach()
add_custom_target(example_programs ALL DEPENDS ${example_outputs})
