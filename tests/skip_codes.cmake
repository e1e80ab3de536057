# A script test that cannot run says so with exit code 77, which CTest counts as
# skipped (SKIP_RETURN_CODE); one that exits 0 instead would pass without having
# run. Checks every line of tests/terminal/ and tests/install/ that skips
# (run by ctest with -DSOURCE_DIR=...).
file(GLOB scripts ${SOURCE_DIR}/tests/terminal/*.sh ${SOURCE_DIR}/tests/install/*.sh)
set(violations "")
foreach(script ${scripts})
  file(STRINGS ${script} lines REGEX "[Ss]kip")
  foreach(line ${lines})
    if(line MATCHES "exit[ \t]+0([^0-9]|$)")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${script})
      string(APPEND violations "  ${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "skips that exit 0 and so count as passed:\n${violations}")
endif()
