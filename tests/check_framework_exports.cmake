# cmake -DNM=... -DOBJDUMP=... -DLIBRARY=... -P check_framework_exports.cmake
# The framework stand-in that is installed exports the interface of
# zvframework.h and nothing else: none of the test seams of
# zvframework_testing.h, which only the tests' build of it carries. NM reads
# a shared object, OBJDUMP a DLL.
cmake_minimum_required(VERSION 3.20)
set(interface FwCurrentModuleState FwInitExtensionModule FwAllocObject
              FwConstructLinkObject FwTermExtensionModule FwLoadString)

set(names)
if(LIBRARY MATCHES "\\.dll$")
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
  endif()
  # The export names follow "[Ordinal/Name Pointer] Table", one a line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${listing}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
else()
  list(APPEND interface FwLoaderAttachModule FwLoaderDetachModule FwLoaderNotifyModules)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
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
