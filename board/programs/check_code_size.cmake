# cmake -DCODE_FILE=X.TCD -DMAX_BYTES=n -P check_code_size.cmake
# Fails when the code file's byte count (header bytes 2-3, low byte first)
# exceeds MAX_BYTES: a block the boot ROM's dialogue cannot carry whole.
file(READ ${CODE_FILE} header LIMIT 4 HEX)
string(SUBSTRING ${header} 4 2 low)
string(SUBSTRING ${header} 6 2 high)
math(EXPR count "0x${high}${low}")
if(count GREATER MAX_BYTES)
  message(FATAL_ERROR "${CODE_FILE}: ${count} Bytes, erlaubt sind ${MAX_BYTES}")
endif()
