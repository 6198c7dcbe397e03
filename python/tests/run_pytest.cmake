# Runs the Python package's tests with the Python it was built for, or says
# why they cannot run: skipped (CTest matches "Python tests skipped:"), or
# failed when ZELVANE_REQUIRE_ALL=1.
include(${CMAKE_CURRENT_LIST_DIR}/cannot_run.cmake)

if(MISSING)
  cannot_run("${MISSING}")
  return()
endif()
require_modules(pytest numpy)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(ENV{PYTHONPATH} ${PACKAGE_DIR})
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
set(ENV{ZELVANE_SOURCE_DIR} ${SOURCE_DIR})
set(ENV{ZELVANE_TOOL} "${TOOL}")
execute_process(
  COMMAND ${PYTHON} -m pytest -q -p no:cacheprovider --basetemp=${SCRATCH}/tmp ${TESTS_DIR}
  WORKING_DIRECTORY ${SCRATCH}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pytest failed (${result})")
endif()
