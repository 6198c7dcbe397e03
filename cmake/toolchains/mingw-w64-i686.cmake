# Cross-compiles for 32-bit x86 Windows with Debian's mingw-w64 (g++-mingw-w64-i686,
# mingw-w64-tools, binutils-mingw-w64-i686):
#   cmake --preset mingw-w64-i686      or
#   cmake -B build-mingw-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# Tests run under 32-bit Wine (wine32) in a win32 prefix: see
# cmake/ZelvaneEmulator.cmake. The arithmetic is SSE2's, never x87's
# (cmake/ZelvaneCompile.cmake; why: docs/kernels.md, "The build guards").
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZELVANE_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
