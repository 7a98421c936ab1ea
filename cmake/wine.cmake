# Tests of the Windows build run under Wine, in a wine prefix of their own inside the build tree.
set(LUMIVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-exec ${LUMIVO_WINEPREFIX})
