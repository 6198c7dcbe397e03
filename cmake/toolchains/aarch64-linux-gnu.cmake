# Cross-compiles for 64-bit ARM Linux (Debian's g++-aarch64-linux-gnu),
# where NEON is always there and the NEON kernel is the one CharcoalRows24
# uses. It is also the build where GCC would fuse a * b + c into one
# multiply-add by default: the exhaustive kernel tests hold the binary64
# reference to the integer model there, and a test reads the library for
# fused instructions (see cmake/ZelvaneCompile.cmake).
#   cmake --preset aarch64-linux-gnu     or
#   cmake -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# Tests run under qemu-aarch64 (qemu-user) with the cross libraries.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZELVANE_TRIPLET aarch64-linux-gnu)
set(zelvane_qemu qemu-aarch64)

# The kernel the unit tests require CharcoalRows24 to use here.
set(ZELVANE_EXPECTED_KERNEL neon)
# Adds a test that the library holds no fused multiply-add.
set(ZELVANE_NO_FUSED_MULTIPLY_ADD ON)

include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
