# cmake -DNM=... -DLIBRARY=... -P check_exports.cmake
# The shared library's dynamic symbol table defines BMPCharcoal and nothing else.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "BMPCharcoal")
  message(FATAL_ERROR "expected only BMPCharcoal, found: ${names}")
endif()
message(STATUS "exports: ${names}")
