# Cross-compiles for 32-bit x86 Windows with Debian's mingw-w64 (g++-mingw-w64-i686,
# mingw-w64-tools, binutils-mingw-w64-i686):
#   cmake --preset mingw-w64-i686      or
#   cmake -B build-mingw-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# Tests run under 32-bit Wine (wine32) in a win32 prefix: see
# cmake/ZelvaneEmulator.cmake. The binary64 arithmetic is kept in SSE2
# registers, never x87's 80-bit ones: cmake/ZelvaneCompile.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZELVANE_TRIPLET i686-w64-mingw32)
# As for 64 bits: the posix thread model gives the C++ library std::thread
# and its mutexes; it is linked statically below, so it costs no extra DLL.
find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc-posix ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++-posix ${ZELVANE_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZELVANE_TRIPLET}-windres windres)
find_program(ZELVANE_WIDL NAMES ${ZELVANE_TRIPLET}-widl widl)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
