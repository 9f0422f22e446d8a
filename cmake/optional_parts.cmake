# The parts of the build that need a library beyond the compiler: each is
# built where its library is found and otherwise left out, and the
# configuration ends with one line naming what was left out. A library
# named in OSTREL_REQUIRE must be found: a build that has to run
# everything (scripts/check) fails instead of leaving a part out.
set(OSTREL_REQUIRE "" CACHE STRING
  "Libraries that must be found (any of: GTest benchmark Qt6 GLib libFuzzer); the parts that need one are otherwise left out")
set_property(GLOBAL PROPERTY OSTREL_LEFT_OUT "")

# WHAT needs LIBRARY, which was not found.
function(ostrel_left_out library what)
  if(library IN_LIST OSTREL_REQUIRE)
    message(FATAL_ERROR "${library} is required (OSTREL_REQUIRE) but was not found: it is needed by ${what}")
  endif()
  set_property(GLOBAL APPEND PROPERTY OSTREL_LEFT_OUT "${what} (no ${library})")
endfunction()

function(ostrel_report_left_out)
  get_property(left_out GLOBAL PROPERTY OSTREL_LEFT_OUT)
  if(left_out)
    list(JOIN left_out ", " text)
    message(STATUS "Left out, as their libraries were not found: ${text}")
  endif()
endfunction()
