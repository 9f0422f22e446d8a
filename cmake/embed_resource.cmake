# Writes a C++ source that holds the bytes of FILE, from byte OFFSET on, as
# `extern const unsigned char SYMBOL[]` and `SYMBOL##Size`. Runs when the
# project is configured, and again whenever FILE changes.
function(ostrel_embed_resource FILE OFFSET SYMBOL OUTPUT)
  file(READ "${FILE}" hex OFFSET ${OFFSET} HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Made by the build from ${FILE}; do not edit.
#include <cstddef>

extern const unsigned char ${SYMBOL}[] = {
  ${bytes}
};
extern const std::size_t ${SYMBOL}Size = ${size};
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FILE}")
endfunction()
