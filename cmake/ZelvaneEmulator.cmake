# How cross-built programs run on the build machine, for the tests.
#
# Windows programs run under Wine. The wrapper keeps a Wine prefix of its own
# inside the build folder, so that tests neither need nor touch ~/.wine, and
# creates it once, under a lock, before the first program runs: Wine's first
# start in a fresh prefix takes seconds and must not race with itself when
# CTest runs tests in parallel.
if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine
               NO_CMAKE_FIND_ROOT_PATH)
  get_filename_component(zelvane_wine_dir "${ZELVANE_WINE64}" DIRECTORY)
  find_program(ZELVANE_WINESERVER NAMES wineserver64 wineserver
               HINTS ${zelvane_wine_dir} NO_CMAKE_FIND_ROOT_PATH)
  if(ZELVANE_WINE64 AND ZELVANE_WINESERVER)
    set(ZELVANE_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in
                   ${PROJECT_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
  else()
    message(WARNING "wine64 or wineserver not found: the Windows tests cannot run on this machine")
  endif()
endif()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests build but cannot run here")
endif()
