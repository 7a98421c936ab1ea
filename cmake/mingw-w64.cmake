# Cross-build for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose C++
# runtime has std::thread and std::mutex). Programs link the C and C++ runtimes and winpthreads
# statically, so that they import only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMIVO_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMIVO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIVO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIVO_MINGW_HOST}-windres)
set(CMAKE_AR ${LUMIVO_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUMIVO_MINGW_HOST}-ranlib CACHE FILEPATH "")

# Libraries come from the mingw sysroot and from the static Windows dependencies
# (scripts/build-win64-deps), never from the build machine.
set(LUMIVO_WIN64_DEPS "" CACHE PATH "Prefix of the static Windows dependencies")
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVO_MINGW_HOST} ${LUMIVO_WIN64_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
