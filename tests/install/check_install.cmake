# cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=... -DNM=... -P check_install.cmake
# Installs the build into a scratch prefix (the tool with its manual page
# and completion), checks that the installed
# framework carries no test seam and that their header is not installed,
# then builds and runs a consumer and the C host of every public call
# against it twice: through find_package(Zelvane) and through pkg-config;
# and a host of the framework stand-in through find_package.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/zelvane.h include/zvframework.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE tool ${prefix}/bin/bmpcharcoal*)
file(GLOB_RECURSE pc ${prefix}/*/zelvane.pc)
file(GLOB_RECURSE framework ${prefix}/*zvframework*)
list(FILTER framework EXCLUDE REGEX "\\.h$")
if(NOT tool OR NOT pc OR NOT framework)
  message(FATAL_ERROR "tool, pkg-config file or framework library not installed")
endif()
# The tool's manual page and completion, where man and bash-completion look.
if(NOT tool MATCHES "\\.exe$")
  foreach(f share/man/man1/bmpcharcoal.1 share/bash-completion/completions/bmpcharcoal)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endif()
file(GLOB_RECURSE seams_header ${prefix}/*zvframework_testing.h)
if(seams_header)
  message(FATAL_ERROR "installed, though only tests use it: ${seams_header}")
endif()
list(GET framework 0 one_framework)  # the file or a link to it
run(${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${one_framework}
    -P ${CMAKE_CURRENT_LIST_DIR}/../check_framework_exports.cmake)
message(STATUS "installed ${last_output}")

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "find_package consumer: ${last_output}")
# The C host of every public call: the named bad files, the sample and a
# few seeds.
set(tests ${CMAKE_CURRENT_LIST_DIR}/..)
file(GLOB seeds ${tests}/../fuzz/corpus/*rle*.bmp ${tests}/../fuzz/corpus/v5-*.bmp)
set(api_args ${tests}/bad ${tests}/../samples/chelsea.bmp ${seeds})
file(MAKE_DIRECTORY ${WORK_DIR}/api-scratch)
run(${WORK_DIR}/consumer/api_test ${WORK_DIR}/api-scratch ${api_args})
message(STATUS "find_package api_test: passed")
run(${WORK_DIR}/consumer/framework_host)
message(STATUS "framework host: ${last_output}")

find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed to check the installed zelvane.pc")
endif()
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --cflags --libs zelvane)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
run(${C_COMPILER} ${CMAKE_CURRENT_LIST_DIR}/consumer.c -o ${WORK_DIR}/pc-consumer ${flags} ${extra})
# Let the loader find the freshly installed library.
string(REGEX REPLACE "/pkgconfig$" "" libdir ${pcdir})
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/pc-consumer)
message(STATUS "pkg-config consumer: ${last_output}")
run(${C_COMPILER} ${tests}/api_test.c -o ${WORK_DIR}/pc-api-test ${flags} ${extra} -pthread)
run(${WORK_DIR}/pc-api-test ${WORK_DIR}/api-scratch ${api_args})
message(STATUS "pkg-config api_test: passed")
