# cmake -DNM=... -DLIBRARY=... -P check_exports.cmake
# The shared library's dynamic symbol table defines BMPCharcoal and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
defined_dynamic_symbols(names)
if(NOT names STREQUAL "BMPCharcoal")
  message(FATAL_ERROR "expected only BMPCharcoal, found: ${names}")
endif()
message(STATUS "exports: ${names}")
