# cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=... -DNM=... -DTOOL=...
#       [-DSTATIC=ON|-DSTATIC_FROM=SOURCE_DIR] -P check_install.cmake
# Installs the build into a scratch prefix (the tool with its manual page
# and completion), checks that the installed
# framework carries no test seam and that their header is not installed,
# then builds and runs a consumer, a host that writes a picture (the bytes
# of TOOL, the build's tool) and the C host of every public call
# against it twice: through find_package(Zelvane) and through pkg-config;
# and a host of the framework stand-in through find_package.
# With STATIC_FROM it first configures and builds, from outside the
# sources, the library alone as a packager asks for a static one
# (BUILD_SHARED_LIBS=OFF), and installs that: libzelvane.a and no shared
# library, linked by pkg-config --static and by find_package into C
# programs that a C compiler links. STATIC=ON says BUILD_DIR is such a build.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

if(STATIC_FROM)
  set(BUILD_DIR ${WORK_DIR}/static-build)
  run(${CMAKE_COMMAND} -S ${STATIC_FROM} -B ${BUILD_DIR} -G ${GENERATOR}
      -DBUILD_SHARED_LIBS=OFF -DZELVANE_BUILD_TESTS=OFF -DZELVANE_BUILD_TOOLS=OFF
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} -j 4)
  set(STATIC ON)
endif()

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
if(NOT pc OR NOT framework OR (NOT tool AND NOT STATIC))
  message(FATAL_ERROR "tool, pkg-config file or framework library not installed")
endif()
file(GLOB_RECURSE shared_library ${prefix}/*libzelvane.so* ${prefix}/*Zelvane.dll*)
file(GLOB_RECURSE static_library ${prefix}/*/libzelvane.a)
if(STATIC AND (shared_library OR NOT static_library))
  message(FATAL_ERROR "a static build installed '${shared_library}' and not libzelvane.a")
elseif(NOT STATIC AND (static_library OR NOT shared_library))
  message(FATAL_ERROR "a shared build installed '${static_library}' and no shared library")
endif()
# The tool's manual page and completion, where man and bash-completion look.
if(tool AND NOT tool MATCHES "\\.exe$")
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
# What the build's tool writes from the sample, which every host must write.
set(sample ${CMAKE_CURRENT_LIST_DIR}/../../samples/chelsea.bmp)
run(${TOOL} ${sample} ${WORK_DIR}/expected.bmp)
function(same_bytes what file)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected.bmp ${file}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${what} wrote other bytes than the tool")
  endif()
endfunction()
run(${WORK_DIR}/consumer/host ${sample} ${WORK_DIR}/cmake-host.bmp)
same_bytes("the find_package host" ${WORK_DIR}/cmake-host.bmp)
message(STATUS "find_package host: the tool's bytes")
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
# A static library's link needs what it uses itself: --static adds it.
if(STATIC)
  set(pc_static --static)
else()
  set(pc_static "")
endif()
run(${PKG_CONFIG} ${pc_static} --cflags --libs zelvane)
string(STRIP "${last_output}" flags)
message(STATUS "pkg-config ${pc_static} --cflags --libs zelvane: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
run(${C_COMPILER} ${CMAKE_CURRENT_LIST_DIR}/consumer.c -o ${WORK_DIR}/pc-consumer ${flags} ${extra})
# Let the loader find the freshly installed library.
string(REGEX REPLACE "/pkgconfig$" "" libdir ${pcdir})
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/pc-consumer)
message(STATUS "pkg-config consumer: ${last_output}")
run(${C_COMPILER} ${tests}/packages/host.c -o ${WORK_DIR}/pc-host ${flags} ${extra})
run(${WORK_DIR}/pc-host ${sample} ${WORK_DIR}/pc-host.bmp)
same_bytes("the pkg-config host" ${WORK_DIR}/pc-host.bmp)
message(STATUS "pkg-config host: the tool's bytes")
run(${C_COMPILER} ${tests}/api_test.c -o ${WORK_DIR}/pc-api-test ${flags} ${extra} -pthread)
run(${WORK_DIR}/pc-api-test ${WORK_DIR}/api-scratch ${api_args})
message(STATUS "pkg-config api_test: passed")
