# Cross-compiles for 32-bit ARM Linux with the soft-float ABI (Debian's
# g++-arm-linux-gnueabi): every double operation is a call into libgcc's
# __aeabi_* routines, as on a processor without floating-point hardware.
#   cmake --preset arm-linux-gnueabi      or
#   cmake -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake
# Tests run under qemu-arm (qemu-user) with the cross libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZELVANE_TRIPLET arm-linux-gnueabi)
find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++ REQUIRED)

# Debian's default already; stated so that no other default can bring in
# VFP instructions.
set(CMAKE_C_FLAGS_INIT "-mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mfloat-abi=soft")
# Adds a test that the library holds no floating-point instruction.
set(ZELVANE_SOFT_FLOAT ON)

set(ZELVANE_ARM_SYSROOT /usr/${ZELVANE_TRIPLET} CACHE PATH
    "Root of the target's libraries, for qemu-arm -L")
set(CMAKE_FIND_ROOT_PATH ${ZELVANE_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVANE_QEMU_ARM qemu-arm)
  if(ZELVANE_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVANE_QEMU_ARM} -L ${ZELVANE_ARM_SYSROOT})
  endif()
endif()
