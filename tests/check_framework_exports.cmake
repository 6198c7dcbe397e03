# cmake -DNM=... -DOBJDUMP=... -DLIBRARY=... -P check_framework_exports.cmake
# The framework stand-in that is installed exports the interface of
# zvframework.h and nothing else: none of the test seams of
# zvframework_testing.h, which only the tests' build of it carries. NM reads
# a shared object, OBJDUMP a DLL.
cmake_minimum_required(VERSION 3.20)
set(interface FwCurrentModuleState FwInitExtensionModule FwAllocObject
              FwConstructLinkObject FwTermExtensionModule FwLoadString)

include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)

set(names)
if(LIBRARY MATCHES "\\.dll$")
  pe_headers(listing)
  pe_export_name_entries("${listing}" entries)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
else()
  list(APPEND interface FwLoaderAttachModule FwLoaderDetachModule FwLoaderNotifyModules)
  defined_dynamic_symbols(names)
endif()

list(SORT names)
list(SORT interface)
if(NOT names STREQUAL interface)
  set(seams ${names})
  list(FILTER seams INCLUDE REGEX "^FwTest")
  message(FATAL_ERROR "${LIBRARY} exports: ${names}\nexpected: ${interface}\n"
                      "test seams among them: ${seams}")
endif()
message(STATUS "framework exports: ${names}")
