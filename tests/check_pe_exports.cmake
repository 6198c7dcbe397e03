# cmake -DOBJDUMP=... -DLIBRARY=... -DALLOWED_DLLS=... -P check_pe_exports.cmake
# Zelvane.dll exports exactly what cmake/zelvane.def lists, each name
# undecorated and at the ordinal the .def gives it (BMPCharcoal at 1, where
# hosts that load by ordinal find it), and needs no DLL beyond the system's
# own (and those listed in ALLOWED_DLLS): the compiler's run-time is linked
# in. A 32-bit build is where decorations appear (_name, name@bytes of
# __stdcall), so both Windows stages run this.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/public_calls.cmake)
pe_headers(listing)

list(FIND zelvane_public_calls BMPCharcoal at)
if(at LESS 0)
  message(FATAL_ERROR "${zelvane_def_file} does not export BMPCharcoal")
endif()
list(GET zelvane_public_ordinals ${at} ordinal)
if(NOT ordinal EQUAL 1)
  message(FATAL_ERROR "${zelvane_def_file} gives BMPCharcoal ordinal ${ordinal}, not 1")
endif()

if(NOT listing MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
set(base ${CMAKE_MATCH_1})

# "Export Address Table -- Ordinal Base 1" lists "[index] +base[ordinal] rva"
# for every exported address; "[Ordinal/Name Pointer] Table" lists the names
# with the index of the address each one exports.
string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" addresses "${listing}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\+base\\[ *([0-9]+)\\]" "\\1" found_ordinals "${ordinals}")
pe_export_name_entries("${listing}" entries)

# Every name exported, as it appears, is a plain C name: a decorated one
# (_name, name@8, a C++ mangling) is named as such, before the lists are
# compared, which says why they differ.
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "${LIBRARY} exports \"${name}\", a decorated name; the names are "
                        "the functions' own, as in ${zelvane_def_file}")
  endif()
endforeach()
list(LENGTH zelvane_public_calls count)
list(LENGTH entries name_count)
if(NOT name_count EQUAL count)
  message(FATAL_ERROR "expected ${count} names (${zelvane_public_calls}); found: ${entries}")
endif()

set(expected_ordinals ${zelvane_public_ordinals})
list(SORT expected_ordinals COMPARE NATURAL)
list(SORT found_ordinals COMPARE NATURAL)
if(NOT found_ordinals STREQUAL expected_ordinals)
  message(FATAL_ERROR "expected the ordinals ${expected_ordinals} of ${zelvane_def_file}; "
                      "found: ${found_ordinals}")
endif()

# The bracketed number is the index into the address table, or the ordinal
# itself in some versions of objdump; BMPCharcoal, ordinal 1, tells which.
set(shift "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^\\[ *([0-9]+)\\] BMPCharcoal$")
    math(EXPR shift "${base} - 1 + ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT shift MATCHES "^[01]$")
  message(FATAL_ERROR "BMPCharcoal is not ordinal 1 in ${LIBRARY}; found: ${entries}")
endif()
foreach(name ordinal IN ZIP_LISTS zelvane_public_calls zelvane_public_ordinals)
  if(shift EQUAL 1)
    set(bracket ${ordinal})
  else()
    math(EXPR bracket "${ordinal} - ${base}")
  endif()
  if(NOT entries MATCHES "(^|;)\\[ *${bracket}\\] ${name}(;|$)")
    message(FATAL_ERROR "expected ${name} as ordinal ${ordinal}; found: ${entries}")
  endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
string(REPLACE "DLL Name: " "" imports "${imports}")
set(system KERNEL32.dll msvcrt.dll ucrtbase.dll ADVAPI32.dll USER32.dll ntdll.dll)
string(TOLOWER "${system};${ALLOWED_DLLS}" allowed)
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${LIBRARY} needs ${dll}, which Windows does not provide")
  endif()
endforeach()
message(STATUS "exports: ${zelvane_public_calls} at ordinals ${zelvane_public_ordinals}; imports: ${imports}")
