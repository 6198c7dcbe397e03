# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# mingw-w64-tools, binutils-mingw-w64-x86-64):
#   cmake --preset mingw-w64      or
#   cmake -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# Tests run under Wine (wine64): see cmake/ZelvaneEmulator.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZELVANE_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
