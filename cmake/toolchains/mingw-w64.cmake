# What the two Windows cross toolchains share; each toolchain file sets
# what differs (CMAKE_SYSTEM_PROCESSOR and ZELVANE_TRIPLET, Debian's
# <triplet>-gcc and -g++, whose target libraries lie in /usr/<triplet>)
# and then includes this.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives the C++ library its full thread support
# (std::thread and its mutexes); it is linked statically below, so it costs
# no extra DLL.
find_program(CMAKE_C_COMPILER NAMES ${ZELVANE_TRIPLET}-gcc-posix ${ZELVANE_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZELVANE_TRIPLET}-g++-posix ${ZELVANE_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZELVANE_TRIPLET}-windres windres)
find_program(ZELVANE_WIDL NAMES ${ZELVANE_TRIPLET}-widl widl)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time (libgcc, libstdc++, winpthread) goes into each
# binary, so that Zelvane.dll and the programs need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
