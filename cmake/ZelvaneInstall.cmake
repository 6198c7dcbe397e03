# cmake --install: the header, the library (shared, or static where the
# build asks: Zelvane::zelvane is the one built) and the framework stand-in
# the shared one registers with, the tool with its manual page and bash completion, a CMake package (find_package(Zelvane) ->
# Zelvane::zelvane, Zelvane::framework) and a pkg-config file.
# Each file belongs to one of three components, which the packages split as
# a distribution splits a library (cmake/ZelvanePackaging.cmake):
#   libraries    what programs load: the shared library and the framework
#   development  what programs are built with: the headers, the link-time
#                names (and the static library), the CMake package and
#                the pkg-config file
#   tool         bmpcharcoal with its manual page and bash completion
include(CMakePackageConfigHelpers)

set(ZELVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zelvane)

# The library finds the framework beside it, wherever the tree is installed.
if(NOT WIN32 AND NOT APPLE)
  set_target_properties(zelvane PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS zelvane zelvane_framework EXPORT ZelvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT libraries NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET bmpcharcoal)
  install(TARGETS bmpcharcoal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(NOT WIN32)
    # Where man and Debian's bash-completion look for them.
    install(FILES ${PROJECT_BINARY_DIR}/tools/bmpcharcoal.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    install(FILES tools/bmpcharcoal.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME bmpcharcoal COMPONENT tool)
  endif()
endif()

install(EXPORT ZelvaneTargets NAMESPACE Zelvane:: DESTINATION ${ZELVANE_CMAKE_DIR}
        COMPONENT development)
# A static library's objects need the threads library and the C++ run-time
# in the program's link: the CMake package finds the one, names the other
# (lib/CMakeLists.txt), and zelvane.pc gives both to pkg-config --static.
set(ZELVANE_FIND_DEPENDENCIES "")
set(ZELVANE_PC_CFLAGS "")
set(ZELVANE_PC_LIBS_PRIVATE "")
if(NOT ZELVANE_SHARED)
  if(ZELVANE_THREADS)
    string(APPEND ZELVANE_FIND_DEPENDENCIES
      "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n")
  endif()
  set(ZELVANE_PC_CFLAGS " -DZELVANE_STATIC")
  set(zelvane_private "")
  foreach(library IN LISTS ZELVANE_CXX_RUNTIME_LIBRARIES)
    if(library MATCHES "^-")
      list(APPEND zelvane_private ${library})
    elseif(library MATCHES "/")
      list(APPEND zelvane_private "${library}")
    else()
      list(APPEND zelvane_private -l${library})
    endif()
  endforeach()
  if(ZELVANE_THREADS)
    if(CMAKE_THREAD_LIBS_INIT)
      list(APPEND zelvane_private ${CMAKE_THREAD_LIBS_INIT})
    elseif(UNIX)
      # Where the C library holds the threads, -pthread is still what
      # compilers take for them, and what older C libraries need.
      list(APPEND zelvane_private -pthread)
    endif()
  endif()
  if(WIN32)
    list(APPEND zelvane_private -ladvapi32)
  endif()
  list(REMOVE_DUPLICATES zelvane_private)
  list(JOIN zelvane_private " " zelvane_private)
  set(ZELVANE_PC_LIBS_PRIVATE "Libs.private: ${zelvane_private}\n")
endif()
configure_package_config_file(cmake/ZelvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZelvaneConfig.cmake
  INSTALL_DESTINATION ${ZELVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZelvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZelvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/ZelvaneConfigVersion.cmake
        DESTINATION ${ZELVANE_CMAKE_DIR} COMPONENT development)

# The prefix is found from the .pc file's own place, so that the installed
# tree can be moved (or installed with cmake --install --prefix).
file(RELATIVE_PATH ZELVANE_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZELVANE_PC_TO_PREFIX "${ZELVANE_PC_TO_PREFIX}")
configure_file(cmake/zelvane.pc.in ${PROJECT_BINARY_DIR}/zelvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelvane.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
