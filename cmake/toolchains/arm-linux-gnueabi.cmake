# Cross-compiles for 32-bit ARM Linux with the soft-float ABI (Debian's
# g++-arm-linux-gnueabi): every double operation is a call into libgcc's
# __aeabi_* routines, as on a processor without floating-point hardware.
#   cmake --preset arm-linux-gnueabi      or
#   cmake -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake
# Tests run under qemu-arm (qemu-user) with the cross libraries.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZELVANE_TRIPLET arm-linux-gnueabi)
set(zelvane_qemu qemu-arm)

# Debian's default already; stated so that no other default can bring in
# VFP instructions.
set(CMAKE_C_FLAGS_INIT "-mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mfloat-abi=soft")
# Adds a test that the library holds no floating-point instruction.
set(ZELVANE_SOFT_FLOAT ON)

include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
