# Installs the package as its README says, with pip from the source folder
# into a fresh virtual environment that sees Debian's packages (setuptools
# builds it, no index is asked), then uses it from another folder: what a
# user on a fresh machine does. Skipped (or failed, with
# ZELVANE_REQUIRE_ALL=1) where the interpreter, its venv or pip is missing.
include(${CMAKE_CURRENT_LIST_DIR}/cannot_run.cmake)

set(RUN_DIR ${WORK_DIR})

if(MISSING)
  cannot_run("${MISSING}")
  return()
endif()
require_modules(venv pip setuptools)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${PYTHON} -m venv --system-site-packages ${WORK_DIR}/venv)
set(venv_python ${WORK_DIR}/venv/bin/python)
run(${venv_python} -m pip install --quiet --no-build-isolation --no-index --no-deps
    ${SOURCE_DIR}/python)
# From a folder of its own, so that nothing of the source tree is imported.
run(${venv_python} -c "
import pathlib, sys, zelvane
here = pathlib.Path(zelvane.__file__).resolve()
assert str(here).startswith(sys.prefix), here
data = pathlib.Path(sys.argv[1]).read_bytes()
out = zelvane.charcoal_bytes(data)
assert len(out) == len(data) and out[:54] == data[:54] and out != data
try:
    zelvane.charcoal_bytes(b'BM' + bytes(60))
except zelvane.DamagedError as e:
    assert e.reason
else:
    raise AssertionError('a broken file was taken')
print(zelvane.__version__, here)
" ${SOURCE_DIR}/samples/chelsea.bmp)
message(STATUS "installed and used: ${last_output}")
