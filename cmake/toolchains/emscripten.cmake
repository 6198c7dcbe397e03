# WebAssembly for the browser page in web/, with the emscripten package
# (Debian's, or emsdk's: the one whose emcc is on PATH or in EMSCRIPTEN).
#   cmake --preset wasm     or
#   cmake -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake
# Builds the public calls as an ES module and the page beside it, in
# build-wasm/web/. No tests run under it: the browser test (web/test/) drives
# the page in Chromium.
#
# The charcoal formula's build guards hold here as elsewhere:
# docs/kernels.md, "The build guards".
if(NOT EMSCRIPTEN_ROOT_PATH)
  find_program(zelvane_emcc emcc HINTS ENV EMSCRIPTEN)
  if(zelvane_emcc)
    # Debian's /usr/bin/emcc is a link into /usr/share/emscripten.
    get_filename_component(zelvane_emcc "${zelvane_emcc}" REALPATH)
    get_filename_component(EMSCRIPTEN_ROOT_PATH "${zelvane_emcc}" DIRECTORY)
  endif()
endif()
if(NOT EXISTS "${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "emscripten not found: install it (Debian: emscripten) or set EMSCRIPTEN "
                      "to the folder that holds emcc")
endif()

# Debian's emscripten runs its JavaScript tools (acorn, the optimizer) with
# the system's node, which finds the modules Debian installs only through
# NODE_PATH. Configure-time checks see this environment; the link of the
# page's module gets it through its launcher (web/CMakeLists.txt).
set(ZELVANE_NODE_PATH "$ENV{NODE_PATH}")
foreach(dir /usr/share/nodejs /usr/lib/nodejs)
  if(IS_DIRECTORY ${dir} AND NOT ZELVANE_NODE_PATH MATCHES "(^|:)${dir}(:|$)")
    if(ZELVANE_NODE_PATH)
      string(APPEND ZELVANE_NODE_PATH ":")
    endif()
    string(APPEND ZELVANE_NODE_PATH "${dir}")
  endif()
endforeach()
set(ENV{NODE_PATH} "${ZELVANE_NODE_PATH}")

include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")

# What a page needs: the public calls, on the caller's thread (a page's
# threads need cross-origin isolation, which a plain static host lacks).
set(ZELVANE_THREADS OFF CACHE BOOL "" FORCE)
set(ZELVANE_BUILD_TESTS OFF CACHE BOOL "")
set(ZELVANE_BUILD_TOOLS OFF CACHE BOOL "")
set(ZELVANE_STATIC_CXX_RUNTIME OFF CACHE BOOL "")

# The calls catch std::bad_alloc to return ZV_OUT_OF_MEMORY; emscripten
# catches nothing unless asked, and a page that asks for a picture too
# large for its memory would abort instead of showing why.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")

