# cmake -DSOURCE_DIR=... -P check_include_floors.cmake
# Every project header is included with its folder from the one include
# root, so the include paths do not keep the floors apart: this does. From
# the bottom: include/ and platform/; effect/ and module/, which know
# nothing of each other; tools/, a client that reaches the library by its
# public header alone. Nothing of that product includes testing/
# or the tests; testing/ serves tests/ and fuzz/, which stay apart; bench/
# uses the product only. The public headers (zelvane.h, zvframework.h) are
# included by their bare names, as installed hosts include them; any other
# bare name would find a file beside the includer without naming its floor.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project root> -P check_include_floors.cmake")
endif()

set(product include platform effect module tools)
# What each folder may include, besides itself.
set(may_include_include "")
set(may_include_platform include)
set(may_include_effect include platform)
set(may_include_module include platform)
set(may_include_tools include)
set(may_include_testing ${product})
set(may_include_tests ${product} testing)
set(may_include_fuzz ${product} testing)
set(may_include_bench ${product})
set(may_include_web include)
set(public_headers zelvane.h zelvane_version.h zvframework.h)

set(faults)
foreach(folder include platform effect module tools testing tests fuzz bench web)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.h.in
       ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.rc ${SOURCE_DIR}/${folder}/*.idl)
  foreach(source IN LISTS sources)
    # One list element a line, line numbers kept: what would split a line
    # or join two (semicolons, backslashes) goes first.
    file(READ ${SOURCE_DIR}/${source} text)
    string(REGEX REPLACE "[;\\]" "?" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      set(where "${source}:${number}: #include \"${included}\"")
      if(NOT included MATCHES "/")
        if(NOT included IN_LIST public_headers)
          list(APPEND faults "${where}: name the header with its folder")
        endif()
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" floor "${included}")
      if(floor STREQUAL folder OR floor IN_LIST may_include_${folder})
        continue()
      endif()
      list(APPEND faults "${where}: ${folder}/ may not include ${floor}/")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "includes across the floors:\n${faults}")
endif()
message(STATUS "every include keeps to its floor")
