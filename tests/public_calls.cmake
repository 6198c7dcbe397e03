# The library's exports as cmake/zelvane.def gives them, the one list the
# DLL is linked from, so that no check can drift from it:
#   zelvane_public_calls     the names, in the .def's order
#   zelvane_public_ordinals  the ordinal of each, in the same order
# check_exports.cmake and check_pe_exports.cmake expect these and nothing
# else. A .def line this cannot read fails the check rather than being
# skipped.
set(zelvane_def_file ${CMAKE_CURRENT_LIST_DIR}/../cmake/zelvane.def)
file(READ ${zelvane_def_file} zelvane_def_text)
# Comments go first: their semicolons would split a CMake list.
string(REGEX REPLACE ";[^\n]*" "" zelvane_def_text "${zelvane_def_text}")
string(REPLACE "\n" ";" zelvane_def_lines "${zelvane_def_text}")
set(zelvane_public_calls)
set(zelvane_public_ordinals)
set(zelvane_in_exports FALSE)
foreach(line IN LISTS zelvane_def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(line MATCHES "^EXPORTS$")
    set(zelvane_in_exports TRUE)
  elseif(NOT zelvane_in_exports)
    continue()
  elseif(line MATCHES "^([^ \t@]+)[ \t]+@([0-9]+)$")
    list(APPEND zelvane_public_calls "${CMAKE_MATCH_1}")
    list(APPEND zelvane_public_ordinals "${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "${zelvane_def_file}: cannot read the export \"${line}\" "
                        "(expected NAME @ORDINAL)")
  endif()
endforeach()
if(NOT zelvane_public_calls)
  message(FATAL_ERROR "${zelvane_def_file} exports nothing")
endif()
