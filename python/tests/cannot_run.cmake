# What the Python package's test scripts share: saying why they cannot run.
# Skipped (CTest matches "Python tests skipped:"), or failed when
# ZELVANE_REQUIRE_ALL=1 (CI).
function(cannot_run what)
  if("$ENV{ZELVANE_REQUIRE_ALL}" STREQUAL "1")
    message(FATAL_ERROR "The Python tests need ${what}, which is not installed")
  endif()
  message("Python tests skipped: ${what} is not installed")
endfunction()

# Each module, importable by PYTHON, or the script ends saying which is not.
macro(require_modules)
  foreach(module ${ARGV})
    execute_process(COMMAND ${PYTHON} -c "import ${module}"
                    RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
    if(missing)
      cannot_run("${module} for ${PYTHON} (Debian: python3-${module})")
      return()
    endif()
  endforeach()
endmacro()
