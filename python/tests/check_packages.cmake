# The sdist and the wheel as a package index would hold them: built with
# python3 -m build from python/, each installed with pip (no index) into a
# fresh virtual environment in a folder outside the checkout, and used
# there from a folder of its own against the tool's bytes. Skipped (or
# failed, with ZELVANE_REQUIRE_ALL=1) where the interpreter, venv, pip or
# build is missing.
include(${CMAKE_CURRENT_LIST_DIR}/cannot_run.cmake)

if(MISSING)
  cannot_run("${MISSING}")
  return()
endif()
if(NOT TOOL)
  cannot_run("the bmpcharcoal tool (built with ZELVANE_BUILD_TOOLS=ON)")
  return()
endif()
require_modules(venv pip setuptools wheel build)

# Outside the checkout (and its build folders), so that nothing of the
# source tree can be found by the installed package.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
else()
  set(temp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(scratch ${temp}/zelvane-packages-${tag})
set(RUN_DIR ${scratch})
file(MAKE_DIRECTORY ${scratch}/dist ${scratch}/elsewhere)

file(READ ${SOURCE_DIR}/CMakeLists.txt top)
string(REGEX MATCH "project\\(Zelvane VERSION ([0-9.]+)" ignored "${top}")
set(version ${CMAKE_MATCH_1})

execute_process(COMMAND ${PYTHON} -m build --sdist --wheel --no-isolation
                        --outdir ${scratch}/dist
                WORKING_DIRECTORY ${SOURCE_DIR}/python
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "python3 -m build failed:\n${out}\n${err}")
endif()

# The tags pip would ask for on this interpreter, as the wheel must bear them.
run(${PYTHON} -c "import sys, sysconfig
abi = 'cp%d%d' % sys.version_info[:2]
print(abi + '-' + abi + '-' + sysconfig.get_platform().replace('-', '_').replace('.', '_'), end='')")
set(tags "${last_output}")
set(wheel ${scratch}/dist/zelvane-${version}-${tags}.whl)
set(sdist ${scratch}/dist/zelvane-${version}.tar.gz)
foreach(file ${wheel} ${sdist})
  if(NOT EXISTS ${file})
    file(GLOB made ${scratch}/dist/*)
    message(FATAL_ERROR "expected ${file}; python3 -m build made: ${made}")
  endif()
endforeach()

# What the package holds and says: the sdist everything the extension's
# build reads and none of the tests, docs or page; the metadata an index shows.
set(inspect [=[
import email, sys, tarfile, zipfile
sdist, wheel, version, readme = sys.argv[1:]
top = "zelvane-%s/" % version
names = {n[len(top):] for n in tarfile.open(sdist).getnames() if n.startswith(top)}
for needed in ["setup.py", "pyproject.toml", "CMakeLists.txt", "README.md", "LICENSE",
               "PKG-INFO", "src/zelvane_module.cpp", "src/zelvane_module.map",
               "zelvane/__init__.py", "zelvane/__main__.py", "zelvane/py.typed",
               "zelvane/_zelvane.pyi",
               "library/CMakeLists.txt", "library/cmake/ZelvaneCompile.cmake",
               "library/include/zelvane.h", "library/include/zelvane_version.h.in",
               "library/lib/CMakeLists.txt", "library/lib/api/api.cpp",
               "library/platform/CMakeLists.txt", "library/framework/CMakeLists.txt",
               "library/module/CMakeLists.txt"]:
    assert needed in names, "the sdist lacks " + needed
for name in names:
    first = name.split("/")[0]
    assert first not in ("tests", "docs", "web", "samples", "fuzz", "bench", "build"), name
    assert not name.startswith(("library/tests/", "library/python/", "library/web/",
                                "library/docs/")), name
with zipfile.ZipFile(wheel) as z:
    listed = z.namelist()
    meta = email.message_from_bytes(z.read("zelvane-%s.dist-info/METADATA" % version))
    assert "zelvane-%s.dist-info/LICENSE" % version in listed, listed
    # The types a checker reads: the package's own, inline, and the C module's stub.
    for typed in ("zelvane/py.typed", "zelvane/_zelvane.pyi"):
        assert typed in listed, "the wheel lacks " + typed
    assert not [n for n in listed if n.startswith(("library/", "tests/"))], listed
assert meta["Name"] == "zelvane" and meta["Version"] == version, (meta["Name"], meta["Version"])
assert meta["Summary"] == "Charcoal effect for BMP files, pixels and Pillow images", meta["Summary"]
assert meta["License"] == "MIT", meta["License"]
classifiers = meta.get_all("Classifier")
assert "License :: OSI Approved :: MIT License" in classifiers, classifiers
assert meta["Description-Content-Type"] == "text/markdown"
body = meta.get_payload().strip()
assert body == open(readme, encoding="utf-8").read().strip(), "the long description is not README.md"
assert meta.get_all("Project-URL") is None and meta["Home-page"] in (None, "UNKNOWN")
print("sdist: %d files; wheel: %s" % (len(names), ", ".join(sorted(listed))))
]=])
file(WRITE ${scratch}/inspect.py "${inspect}")
run(${PYTHON} ${scratch}/inspect.py ${sdist} ${wheel} ${version} ${SOURCE_DIR}/python/README.md)
message(STATUS "${last_output}")

file(COPY ${SOURCE_DIR}/samples/chelsea.bmp DESTINATION ${scratch}/elsewhere)
run(${TOOL} ${scratch}/elsewhere/chelsea.bmp ${scratch}/elsewhere/by-the-tool.bmp)
set(use [=[
import os, pathlib, subprocess, sys, zelvane
here = pathlib.Path(zelvane.__file__).resolve()
assert str(here).startswith(sys.prefix), here
source, version = sys.argv[1:]
assert source not in str(here), here
assert zelvane.__version__ == version, zelvane.__version__
expected = pathlib.Path("by-the-tool.bmp").read_bytes()
assert zelvane.charcoal_bytes(pathlib.Path("chelsea.bmp").read_bytes()) == expected
zelvane.charcoal_file("chelsea.bmp", "by-the-file-call.bmp")
assert pathlib.Path("by-the-file-call.bmp").read_bytes() == expected
done = subprocess.run([sys.executable, "-m", "zelvane", "chelsea.bmp", "by-the-module.bmp"])
assert done.returncode == 0 and pathlib.Path("by-the-module.bmp").read_bytes() == expected
# Nothing but libc and the system's own libraries, each found in the
# system's folders: not the build's, not a library of Zelvane's own.
extension = sys.modules["zelvane._zelvane"].__file__
ldd = subprocess.run(["ldd", extension], capture_output=True, text=True, check=True).stdout
allowed = ("linux-vdso.so", "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so",
           "libpthread.so", "libdl.so", "librt.so", "ld-linux")
for line in ldd.splitlines():
    name = line.split()[0].rsplit("/", 1)[-1]
    assert name.startswith(allowed), "the extension links " + line.strip()
    if "=>" in line:
        path = line.split("=>")[1].split()[0]
        assert path.startswith(("/lib", "/usr/lib")), line.strip()
for name in os.listdir(os.path.dirname(extension)):
    assert not name.startswith(("libzelvane", "libzvframework")), name
print(zelvane.__version__, here)
]=])
file(WRITE ${scratch}/use.py "${use}")

# The wheel, then the sdist (which builds the extension again with the
# system's setuptools and CMake, as pip does on a machine without a wheel).
foreach(kind wheel sdist)
  set(env ${scratch}/venv-${kind})
  run(${PYTHON} -m venv --system-site-packages ${env})
  run(${env}/bin/python -m pip install --quiet --no-index --no-deps --no-build-isolation
      ${${kind}})
  execute_process(COMMAND ${env}/bin/python ${scratch}/use.py ${SOURCE_DIR} ${version}
                  WORKING_DIRECTORY ${scratch}/elsewhere
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the package installed from its ${kind} failed:\n${out}\n${err}")
  endif()
  message(STATUS "installed from its ${kind} and used: ${out}")
endforeach()
file(REMOVE_RECURSE ${scratch})
