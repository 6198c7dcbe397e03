# cmake -DOBJDUMP=... -DLIBRARY=... -DALLOWED_DLLS=... -P check_pe_exports.cmake
# Zelvane.dll exports the public calls at their ordinals (BMPCharcoal 1)
# and nothing else, and needs no
# DLL beyond the system's own (and those listed in ALLOWED_DLLS): the
# compiler's run-time is linked in.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/public_calls.cmake)
pe_headers(listing)

if(NOT listing MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()

# "Export Address Table -- Ordinal Base 1" lists "[index] +base[ordinal] rva"
# for every exported address; "[Ordinal/Name Pointer] Table" lists the names
# with the index of the address each one exports.
string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" addresses "${listing}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${CMAKE_MATCH_1}")
pe_export_name_entries("${listing}" entries)

list(LENGTH zelvane_public_calls count)
list(LENGTH ordinals address_count)
set(expected_ordinals)
foreach(ordinal RANGE 1 ${count})
  list(APPEND expected_ordinals "${ordinal}")
endforeach()
string(REGEX REPLACE "\\+base\\[ *([0-9]+)\\]" "\\1" found_ordinals "${ordinals}")
if(NOT found_ordinals STREQUAL expected_ordinals)
  message(FATAL_ERROR "expected ordinals ${expected_ordinals}; found: ${ordinals}")
endif()
# The bracketed number is the index into the address table, or the ordinal
# itself in some versions of objdump; BMPCharcoal, ordinal 1, tells which.
list(LENGTH entries name_count)
if(NOT name_count EQUAL count)
  message(FATAL_ERROR "expected ${count} names; found: ${entries}")
endif()
set(shift "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^\\[ *([0-9]+)\\] BMPCharcoal$")
    set(shift ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT shift MATCHES "^[01]$")
  message(FATAL_ERROR "BMPCharcoal is not ordinal 1; found: ${entries}")
endif()
set(ordinal 1)
foreach(name IN LISTS zelvane_public_calls)
  math(EXPR bracket "${ordinal} - 1 + ${shift}")
  if(NOT entries MATCHES "(^|;)\\[ *${bracket}\\] ${name}(;|$)")
    message(FATAL_ERROR "expected ${name} as ordinal ${ordinal}; found: ${entries}")
  endif()
  math(EXPR ordinal "${ordinal} + 1")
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
message(STATUS "exports: ${zelvane_public_calls} at ordinals 1 to ${count}; imports: ${imports}")
