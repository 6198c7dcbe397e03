# cmake -DNM=... -DLIBRARY=... -P check_exports.cmake
# The shared library's dynamic symbol table defines the public calls and
# nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/public_calls.cmake)
defined_dynamic_symbols(names)
set(expected ${zelvane_public_calls})
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected only ${expected}, found: ${names}")
endif()
message(STATUS "exports: ${names}")
