# Cross-compiles for 64-bit ARM Linux (Debian's g++-aarch64-linux-gnu),
# where NEON is always there and the NEON kernel is the one CharcoalPixels
# uses. It is also the build where GCC would fuse a * b + c into one
# multiply-add by default: the exhaustive kernel tests hold the binary64
# reference to the integer model there, and a test reads the library for
# fused instructions (see cmake/ZelvaneCompile.cmake).
#   cmake --preset aarch64-linux-gnu     or
#   cmake -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# Tests run under qemu-aarch64 (qemu-user) with the cross libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZELVANE_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++ REQUIRED)

# The kernel the unit tests require CharcoalPixels to use here.
set(ZELVANE_EXPECTED_KERNEL neon)
# Adds a test that the library holds no fused multiply-add.
set(ZELVANE_NO_FUSED_MULTIPLY_ADD ON)

set(ZELVANE_AARCH64_SYSROOT /usr/${ZELVANE_TRIPLET} CACHE PATH
    "Root of the target's libraries, for qemu-aarch64 -L")
set(CMAKE_FIND_ROOT_PATH ${ZELVANE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVANE_QEMU_AARCH64 qemu-aarch64)
  if(ZELVANE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVANE_QEMU_AARCH64} -L ${ZELVANE_AARCH64_SYSROOT})
  endif()
endif()
