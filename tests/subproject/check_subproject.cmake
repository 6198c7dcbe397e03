# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DHOW=add_subdirectory|FetchContent
#       -DTOOL=... [-DEMULATOR=...] [-DTOOLCHAIN=...] -P check_subproject.cmake
# A parent project (this folder's CMakeLists.txt) takes Zelvane in, on a
# machine where it could find neither GoogleTest nor Python's headers:
# both are hidden from its configuration, which would fail if Zelvane asked
# for GoogleTest. FetchContent takes a tarball made by git archive of the
# sources as they are (uncommitted changes of tracked files included).
# Its build must make the static library (with the internal archives it is
# made from) and the parent's program and nothing else, no shared library,
# no test, tool, framework or Python extension, and the program must write
# the bytes TOOL writes from the sample (each run through EMULATOR, if set).
# Then the parent asks for the install rules too (ZELVANE_INSTALL), and
# its cmake --install must install the static library, the header, the
# CMake package and zelvane.pc.
# The build must be made by a Makefile generator, whose log names every
# target built.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

set(source -DZELVANE_SOURCE_DIR=${SOURCE_DIR})
if(HOW STREQUAL "FetchContent")
  find_program(GIT git)
  if(NOT GIT OR NOT EXISTS ${SOURCE_DIR}/.git)
    message(STATUS "Subproject test skipped: ${SOURCE_DIR} is not a git checkout")
    return()
  endif()
  # A commit of the work tree's changes, or nothing where there are none.
  run(${GIT} -C ${SOURCE_DIR} stash create)
  string(STRIP "${last_output}" tree)
  if(NOT tree)
    set(tree HEAD)
  endif()
  set(tarball ${WORK_DIR}/zelvane.tar.gz)
  run(${GIT} -C ${SOURCE_DIR} archive --format=tar.gz --prefix=zelvane/ -o ${tarball} ${tree})
  set(source -DZELVANE_URL=file://${tarball})
endif()

set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    ${source} ${toolchain}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_Python=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DZELVANE_GTEST_SOURCE_DIR=${WORK_DIR}/no-googletest)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4)
string(REGEX MATCHALL "Built target [^\n]+" built "${last_output}")
string(REPLACE "Built target " "" built "${built}")
list(SORT built)
set(expected host zelvane zelvane_core zelvane_platform)
if(NOT built STREQUAL expected)
  message(FATAL_ERROR "the parent's build made '${built}', not '${expected}'")
endif()
file(GLOB_RECURSE shared ${WORK_DIR}/build/*zelvane*.so* ${WORK_DIR}/build/*elvane*.dll)
file(GLOB_RECURSE static ${WORK_DIR}/build/*/libzelvane.a)
if(shared OR NOT static)
  message(FATAL_ERROR "the parent's build made '${shared}' and not libzelvane.a")
endif()
message(STATUS "${HOW}: the parent built ${built}")

set(sample ${CMAKE_CURRENT_LIST_DIR}/../../samples/chelsea.bmp)
run(${EMULATOR} ${TOOL} ${sample} ${WORK_DIR}/expected.bmp)
file(GLOB host ${WORK_DIR}/build/host ${WORK_DIR}/build/host.exe)
run(${EMULATOR} ${host} ${sample} ${WORK_DIR}/host.bmp)
message(STATUS "host: ${last_output}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected.bmp
                ${WORK_DIR}/host.bmp RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the parent's program wrote other bytes than the tool")
endif()
message(STATUS "${HOW}: the parent's program writes the tool's bytes")

run(${CMAKE_COMMAND} -DZELVANE_INSTALL=ON ${WORK_DIR}/build)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/prefix)
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/*)
foreach(name include/zelvane.h /libzelvane.a /ZelvaneConfig.cmake /zelvane.pc)
  set(found ${installed})
  list(FILTER found INCLUDE REGEX "${name}$")
  if(NOT found)
    message(FATAL_ERROR "the parent's install, asked for, has no ${name}: ${installed}")
  endif()
endforeach()
message(STATUS "${HOW}: the parent's install, asked for, has the static library and its package")
