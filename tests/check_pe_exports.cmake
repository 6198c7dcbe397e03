# cmake -DOBJDUMP=... -DLIBRARY=... -DALLOWED_DLLS=... -P check_pe_exports.cmake
# Zelvane.dll exports BMPCharcoal as ordinal 1 and nothing else, and needs no
# DLL beyond the system's own (and those listed in ALLOWED_DLLS): the
# compiler's run-time is linked in.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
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

list(LENGTH ordinals address_count)
if(NOT address_count EQUAL 1 OR NOT ordinals MATCHES "\\+base\\[ *1\\]")
  message(FATAL_ERROR "expected one export, ordinal 1; found ordinals: ${ordinals}")
endif()
# (The bracketed number is the index into the address table, or the ordinal
# itself in some versions of objdump; with one address both mean ordinal 1.)
if(NOT entries MATCHES "^\\[ *[01]\\] BMPCharcoal$")
  message(FATAL_ERROR "expected the one name BMPCharcoal; found: ${entries}")
endif()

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
message(STATUS "exports: ordinal 1 BMPCharcoal; imports: ${imports}")
