# What the Python package's test scripts share: saying why they cannot run,
# and running a command.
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

# Runs a command in RUN_DIR, ending the script with its output where it
# fails; its standard output is then in last_output.
function(run)
  execute_process(COMMAND ${ARGV} WORKING_DIRECTORY ${RUN_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()
