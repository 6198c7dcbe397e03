# cmake -DSOURCE_DIR=... -P check_include_floors.cmake
# Every project header is included with its folder from the one include
# root, so the include paths do not keep the floors apart: this does. From
# the bottom: include/ and platform/; the library's floors, lib/format/,
# lib/kernels/ (which know nothing of each other), lib/pipeline/ and the
# public layer lib/api/; framework/ (the framework stand-in) and module/,
# which joins it; then the clients, tools/, python/ and web/, which reach
# the library by its public header alone. Nothing of that product includes
# testing/ or the tests; testing/ serves tests/ and fuzz/, which stay
# apart; bench/ uses the product only. The public headers (zelvane.h,
# zvframework.h) are included by their bare names, as installed hosts
# include them; any other bare name would find a file beside the includer
# without naming its floor. Every folder of the tree with a source file in
# it is one of these, so that none is left unchecked.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project root> -P check_include_floors.cmake")
endif()

set(product include platform lib/format lib/kernels lib/pipeline lib/api framework module
    tools python web)
# What each folder may include, besides itself.
set(may_include_include "")
set(may_include_platform include)
set(may_include_lib/format include platform)
set(may_include_lib/kernels include)
set(may_include_lib/pipeline include platform lib/format lib/kernels)
set(may_include_lib/api include platform lib/format lib/kernels lib/pipeline)
set(may_include_framework include)
set(may_include_module include platform)
set(may_include_tools include)
set(may_include_python include)
set(may_include_web include)
set(may_include_testing ${product})
set(may_include_tests ${product} testing)
set(may_include_fuzz ${product} testing)
set(may_include_bench ${product})
set(public_headers zelvane.h zelvane_version.h zvframework.h)
set(folders ${product} testing tests fuzz bench)

# A folder with sources that is none of the floors above is a fault too.
file(GLOB_RECURSE every_source RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.cpp)
set(unfloored)
foreach(source IN LISTS every_source)
  if(source MATCHES "^(build|python/build|web/node_modules)")
    continue()
  endif()
  set(found FALSE)
  foreach(folder IN LISTS folders)
    if(source MATCHES "^${folder}/")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    list(APPEND unfloored "${source}: in no floor")
  endif()
endforeach()

set(faults ${unfloored})
foreach(folder IN LISTS folders)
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
      # A floor of the library is two folders deep.
      if(included MATCHES "^lib/")
        string(REGEX REPLACE "^(lib/[^/]+)/.*" "\\1" floor "${included}")
      else()
        string(REGEX REPLACE "/.*" "" floor "${included}")
      endif()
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
