# Cross-compiles for 32-bit ARMv7 with NEON (Debian's g++-arm-linux-gnueabi):
# the soft-float calling convention of that toolchain's libraries, with the
# VFP and NEON instructions of the processor in the code, so that the NEON
# kernel is compiled in and is the one CharcoalRows24 uses.
#   cmake --preset armv7-neon     or
#   cmake -B build-armv7-neon -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7-neon-linux-gnueabi.cmake
# Tests run under qemu-arm (qemu-user) emulating a Cortex-A15.
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(ZELVANE_TRIPLET arm-linux-gnueabi)
set(zelvane_qemu qemu-arm)
# qemu-arm's default processor may lack NEON: name one that has it.
set(zelvane_qemu_cpu cortex-a15)

# softfp: doubles travel in core registers, as the libraries expect, and
# are computed in VFP registers.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=softfp")
# The kernel the unit tests require CharcoalRows24 to use here.
set(ZELVANE_EXPECTED_KERNEL neon)

include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
