# What the two MinGW-w64 toolchains share; mingw-i686.cmake and mingw-x86_64.cmake set the width
# (CMAKE_SYSTEM_PROCESSOR) and the Wine prefix that runs it (CORVANTA_WINE_ARCH) and include this.
# The posix thread model is chosen so that the C++ threading library is complete; -static keeps
# its winpthread out of the module's imports.
set(CMAKE_SYSTEM_NAME Windows)
set(_corvanta_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${_corvanta_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_corvanta_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_corvanta_triplet}-windres)
set(CMAKE_OBJDUMP ${_corvanta_triplet}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_corvanta_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build (tools run during the build, tests) runs under Wine, through a
# wrapper that prepares the Wine prefix of this width first (tools/wine-env.sh). Test scripts
# that start Wine themselves run through CORVANTA_WINE_SHELL, so they pick the same prefix.
get_filename_component(_corvanta_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR env CORVANTA_WINE_ARCH=${CORVANTA_WINE_ARCH}
                                  "${_corvanta_source_dir}/tools/wine-run.sh")
set(CORVANTA_WINE_SHELL env CORVANTA_WINE_ARCH=${CORVANTA_WINE_ARCH} bash)

# No C and C++ runtime DLLs next to the module or the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
