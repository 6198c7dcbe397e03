# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the components are installed
# into its staging folders and before they are packaged: compresses the
# manual pages and the changelogs, as Debian's packages carry them, with
# gzip -9n (no name, no time: the same bytes every time).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_ZELVANE_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the packages' manual pages and changelogs")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/share/(man/man[^/]*/[^/]*|doc/[^/]*/changelog)$")
foreach(file IN LISTS files)
  execute_process(COMMAND ${CPACK_ZELVANE_GZIP} -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endforeach()
