# Cross-compiles for 32-bit ARMv7 with NEON (Debian's g++-arm-linux-gnueabi):
# the soft-float calling convention of that toolchain's libraries, with the
# VFP and NEON instructions of the processor in the code, so that the NEON
# kernel is compiled in and is the one CharcoalPixels uses.
#   cmake --preset armv7-neon     or
#   cmake -B build-armv7-neon -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7-neon-linux-gnueabi.cmake
# Tests run under qemu-arm (qemu-user) emulating a Cortex-A15.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(ZELVANE_TRIPLET arm-linux-gnueabi)
find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++ REQUIRED)

# softfp: doubles travel in core registers, as the libraries expect, and
# are computed in VFP registers.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=softfp")
# The kernel the unit tests require CharcoalPixels to use here.
set(ZELVANE_EXPECTED_KERNEL neon)

set(ZELVANE_ARM_SYSROOT /usr/${ZELVANE_TRIPLET} CACHE PATH
    "Root of the target's libraries, for qemu-arm -L")
set(CMAKE_FIND_ROOT_PATH ${ZELVANE_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-arm's default processor may lack NEON: name one that has it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVANE_QEMU_ARM qemu-arm)
  if(ZELVANE_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVANE_QEMU_ARM} -cpu cortex-a15 -L ${ZELVANE_ARM_SYSROOT})
  endif()
endif()
