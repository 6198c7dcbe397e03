# How cross-built programs run on the build machine, for the tests.
#
# Windows programs run under Wine. The wrapper keeps a Wine prefix of its own
# inside the build folder, so that tests neither need nor touch ~/.wine, and
# creates it once, under a lock, before the first program runs: Wine's first
# start in a fresh prefix takes seconds and must not race with itself when
# CTest runs tests in parallel.
#
# 64-bit programs run under wine64 in a win64 prefix; 32-bit ones under the
# 32-bit loader (wine32, which Debian puts in /usr/lib/wine as "wine") in a
# win32 prefix of their own, so that nothing of WoW64 stands between them
# and the 32-bit Windows they are built for.
if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(zelvane_wine_names wine)
    set(ZELVANE_WINEARCH win32)
  else()
    set(zelvane_wine_names wine64)
    set(ZELVANE_WINEARCH win64)
  endif()
  find_program(ZELVANE_WINE NAMES ${zelvane_wine_names} HINTS /usr/lib/wine /usr/lib64/wine
               NO_CMAKE_FIND_ROOT_PATH)
  get_filename_component(zelvane_wine_dir "${ZELVANE_WINE}" DIRECTORY)
  find_program(ZELVANE_WINESERVER NAMES wineserver
               HINTS ${zelvane_wine_dir} NO_CMAKE_FIND_ROOT_PATH)
  if(ZELVANE_WINE AND ZELVANE_WINESERVER)
    set(ZELVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in
                   ${PROJECT_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
  else()
    message(WARNING "${zelvane_wine_names} or wineserver not found: the Windows tests cannot "
                    "run on this machine")
  endif()
endif()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests build but cannot run here")
endif()
