# What the Linux cross toolchains share; each toolchain file sets what
# differs and then includes this:
#   ZELVANE_TRIPLET    Debian's cross compilers, <triplet>-gcc and -g++, whose
#                      target libraries lie in /usr/<triplet>
#   zelvane_qemu       the qemu-user program that runs the tests
#   zelvane_qemu_cpu   the processor it emulates, where its default will not do
# The sysroot and qemu keep their per-target cache names: for qemu-arm,
# ZELVANE_ARM_SYSROOT and ZELVANE_QEMU_ARM.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++ REQUIRED)

string(REGEX REPLACE "^qemu-" "" zelvane_qemu_target "${zelvane_qemu}")
string(TOUPPER "${zelvane_qemu_target}" zelvane_qemu_target)
set(ZELVANE_${zelvane_qemu_target}_SYSROOT /usr/${ZELVANE_TRIPLET} CACHE PATH
    "Root of the target's libraries, for ${zelvane_qemu} -L")
set(zelvane_sysroot ${ZELVANE_${zelvane_qemu_target}_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${zelvane_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVANE_QEMU_${zelvane_qemu_target} ${zelvane_qemu})
  if(ZELVANE_QEMU_${zelvane_qemu_target})
    set(zelvane_qemu_options)
    if(zelvane_qemu_cpu)
      set(zelvane_qemu_options -cpu ${zelvane_qemu_cpu})
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVANE_QEMU_${zelvane_qemu_target}}
        ${zelvane_qemu_options} -L ${zelvane_sysroot})
  endif()
endif()
