# cpack: the packages people install, made from the components that
# cmake/ZelvaneInstall.cmake installs.
#   Debian and Ubuntu  cpack -G DEB, in a build configured with
#                      -DCMAKE_INSTALL_PREFIX=/usr: libzelvane1 (the shared
#                      libraries), libzelvane-dev (what programs are built
#                      with) and bmpcharcoal (the tool)
#   Windows            cpack -G ZIP: the DLLs, their import libraries and
#                      the tool in a folder of their architecture; the
#                      headers, README.txt, zelvane.def and LICENSE.txt at
#                      the top.
#                      scripts/windows-zip.sh puts the 64-bit and 32-bit
#                      builds in one zip.
# The packages land in build/packages/. How each is made and tested:
# docs/packages.md.
set(CPACK_PACKAGE_NAME zelvane)
set(CPACK_PACKAGE_VENDOR "The Zelvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The build type keeps the debugging information, which no package wants.
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)  # compress on every processor

set(zelvane_packaging ${PROJECT_SOURCE_DIR}/cmake/packaging)
set(zelvane_packaging_out ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  # One folder per architecture, named as Windows names them, so that the
  # two builds share one zip without their files meeting.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZELVANE_ZIP_FOLDER x64)
  else()
    set(ZELVANE_ZIP_FOLDER x86)
  endif()
  # The zip's own layout, flat in the architecture's folder where an
  # installed tree has bin/ and lib/: a program that links an import
  # library finds the DLLs beside it. Only the components named here go
  # into the zip; cmake --install installs neither.
  set(zip_binaries COMPONENT zip_binaries EXCLUDE_FROM_ALL)
  set(zip_common COMPONENT zip_common EXCLUDE_FROM_ALL)
  install(TARGETS zelvane zelvane_framework
    RUNTIME DESTINATION . ${zip_binaries}
    ARCHIVE DESTINATION . ${zip_binaries}
    PUBLIC_HEADER DESTINATION include ${zip_common})
  install(TARGETS bmpcharcoal RUNTIME DESTINATION . ${zip_binaries})
  # README.txt's table of the ordinals, from the .def file that fixes them.
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/zelvane.def zelvane_exports
       REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+@[0-9]+")
  set(ZELVANE_ORDINAL_TABLE "")
  foreach(export IN LISTS zelvane_exports)
    string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+)[ \t]+@([0-9]+).*" "\\2\t\\1" export "${export}")
    string(REPLACE "\t" ";" export "${export}")
    list(GET export 0 ordinal)
    list(GET export 1 name)
    string(LENGTH "${ordinal}" width)  # right-aligned in four columns
    math(EXPR spaces "4 - ${width}")
    string(REPEAT " " ${spaces} pad)
    string(APPEND ZELVANE_ORDINAL_TABLE "${pad}${ordinal}  ${name}\r\n")  # CRLF is not put in values
  endforeach()
  string(LENGTH "Zelvane ${PROJECT_VERSION} for Windows" width)  # the title's rule
  string(REPEAT "=" ${width} ZELVANE_README_RULE)
  configure_file(${zelvane_packaging}/windows-README.txt.in
                 ${zelvane_packaging_out}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zelvane_packaging_out}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${zelvane_packaging_out}/README.txt ${zelvane_packaging_out}/LICENSE.txt
                ${PROJECT_SOURCE_DIR}/cmake/zelvane.def
          DESTINATION . ${zip_common})

  set(CPACK_GENERATOR ZIP)
  # This build alone; scripts/windows-zip.sh names both builds, and its zip
  # Zelvane-VERSION-windows.zip.
  set(CPACK_PACKAGE_FILE_NAME Zelvane-${PROJECT_VERSION}-windows-${ZELVANE_ZIP_FOLDER})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)  # one zip of everything
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};Zelvane;zip_binaries;/${ZELVANE_ZIP_FOLDER}"
    "${PROJECT_BINARY_DIR};Zelvane;zip_common;/")
  include(CPack)
  return()
endif()

if(APPLE OR NOT UNIX)
  return()
endif()

# Debian: one package per component, named and laid out as Debian names and
# lays out a shared library. The library package carries the SONAME's
# number, so that a later, incompatible library installs beside it.
set(zelvane_deb_lib libzelvane${PROJECT_VERSION_MAJOR})
set(zelvane_deb_dev libzelvane-dev)
set(zelvane_deb_tool bmpcharcoal)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# project()'s version, all four numbers: the package is its upstream's own,
# with no Debian revision.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SOURCE zelvane)
set(ZELVANE_DEB_MAINTAINER "The Zelvane developers <zelvane@example.org>" CACHE STRING
    "The Maintainer of the Debian packages, as \"Name <address>\"")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELVANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from what the binaries link, found by dpkg-shlibdeps (dpkg-dev);
# the library package says which package provides its SONAMEs (shlibs),
# for the packages of programs that link it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# libzelvane-dev depends on the same version of libzelvane1.
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${zelvane_deb_lib})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
"charcoal effect for BMP files - shared library
Zelvane reads a BMP file, turns every pixel into the inverted gray value of
its weighted brightness, and writes the result, exactly the same on every
platform. Every common kind of BMP is handled: 1 to 32 bits per pixel,
bit fields, colour tables, RLE and Huffman compression, and the OS/2
headers.

This package contains the shared library, and the framework library that
it registers with when it is loaded into a host.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${zelvane_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"charcoal effect for BMP files - development files
Zelvane reads a BMP file, turns every pixel into the inverted gray value of
its weighted brightness, and writes the result, exactly the same on every
platform.

This package contains the C header zelvane.h, the framework's header, and
the files that build programs with the library: pkg-config's zelvane.pc
and CMake's find_package(Zelvane).")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${zelvane_deb_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"charcoal effect for BMP files - command-line tool
bmpcharcoal turns every colour of BMP files into the inverted gray value of
its weighted brightness: one file into another, many into a folder, or
files in place, on several processors at once. Every common kind of BMP is
handled: 1 to 32 bits per pixel, bit fields, colour tables, RLE and Huffman
compression, and the OS/2 headers.")

# The dynamic loader's cache is rebuilt once, by dpkg's trigger, after
# the library is installed or removed.
configure_file(${zelvane_packaging}/debian-triggers
               ${zelvane_packaging_out}/libraries/triggers COPYONLY)
# The symbols file: each exported call with the version that brought it,
# so that a program's package depends on the oldest library it runs with
# (dpkg-shlibdeps reads it in place of the shlibs file). A call that no
# release has brought yet carries the version being built, until the
# release that brings it writes its number there.
set(ZELVANE_DEB_UNRELEASED_VERSION ${PROJECT_VERSION})
configure_file(${zelvane_packaging}/debian-symbols.in
               ${zelvane_packaging_out}/libraries/symbols @ONLY)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA
    "${zelvane_packaging_out}/libraries/triggers;${zelvane_packaging_out}/libraries/symbols")

# Every package's /usr/share/doc/PACKAGE: its copyright, in Debian's
# machine-readable form with LICENSE's text, and its changelog (which
# points to CHANGELOG.md). Installed only into the packages.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE zelvane_copyright_line REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" ZELVANE_COPYRIGHT "${zelvane_copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zelvane_license)
# The licence's text after its copyright line, each line indented by a
# space and each empty one a lone full stop, as the format wants. The
# sample photograph's note after the rule is left out with the photograph,
# which no package carries.
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n+" "" zelvane_license "${zelvane_license}")
string(REGEX REPLACE "\n-----+\n.*$" "" zelvane_license "${zelvane_license}")
string(REGEX REPLACE "\n+$" "" zelvane_license "${zelvane_license}")
string(REGEX REPLACE "\n\n" "\n.\n" zelvane_license "${zelvane_license}")
string(REPLACE "\n" "\n " ZELVANE_LICENSE_TEXT " ${zelvane_license}")
configure_file(${zelvane_packaging}/debian-copyright.in
               ${zelvane_packaging_out}/copyright @ONLY)
# The date of the entry: the time of configuration, or SOURCE_DATE_EPOCH
# where it is set, for packages that build again byte for byte.
string(TIMESTAMP ZELVANE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${zelvane_packaging}/debian-changelog.in
               ${zelvane_packaging_out}/changelog @ONLY)
foreach(component libraries development tool)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${zelvane_packaging_out}/copyright DESTINATION ${doc}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  # changelog, not changelog.Debian: to dpkg and lintian a package without
  # a Debian revision is a native one. Compressed with the manual page
  # once installed into the package (below).
  install(FILES ${zelvane_packaging_out}/changelog DESTINATION ${doc}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# What debhelper would do between installing and packaging: compress the
# manual pages and changelogs (gzip -9n).
find_program(ZELVANE_GZIP gzip)
set(CPACK_ZELVANE_GZIP "${ZELVANE_GZIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${zelvane_packaging}/debian-compress.cmake)
# Refuses to package a build whose prefix is not /usr (cmake/packaging/).
set(CPACK_ZELVANE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${zelvane_packaging}/cpack-project.cmake)
include(CPack)
