# cmake --install: the header, the library and the framework stand-in it
# registers with, the tool with its manual page and bash completion, a CMake package (find_package(Zelvane) ->
# Zelvane::zelvane, Zelvane::framework) and a pkg-config file.
# Each file belongs to one of three components, which the packages split as
# a distribution splits a library (cmake/ZelvanePackaging.cmake):
#   libraries    what programs load: the shared library and the framework
#   development  what programs are built with: the headers, the link-time
#                names, the CMake package and the pkg-config file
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
