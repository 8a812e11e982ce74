# What the two MinGW-w64 toolchains share; mingw-i686.cmake and mingw-x86_64.cmake set the width
# (CMAKE_SYSTEM_PROCESSOR) and the Wine prefix that runs it (CORVANTA_WINE_ARCH) and include this.
# The win32 thread model: its C++ runtime stands on the system's own threads and locks, where the
# posix model's stands on winpthread, which would put 32 KB into the module, with TLS callbacks,
# a process-wide exception handler and imports such as SuspendThread and OpenProcess. Its C++
# library has no std::thread, std::mutex or std::condition_variable: the module locks with
# com::SlimLock (ground/windows/SlimLock.h), the tests start threads with testing::Thread
# (tests/windows/support/Thread.h).
set(CMAKE_SYSTEM_NAME Windows)
set(_corvanta_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${_corvanta_triplet}-gcc-win32)
set(CMAKE_CXX_COMPILER ${_corvanta_triplet}-g++-win32)
set(CMAKE_RC_COMPILER ${_corvanta_triplet}-windres)
set(CMAKE_OBJDUMP ${_corvanta_triplet}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_corvanta_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build (tests, benchmarks, tools run during the build) runs under Wine,
# through a wrapper that prepares the Wine prefix of this width first (tools/wine-env.sh). Test scripts
# that start Wine themselves run through CORVANTA_WINE_SHELL, so they pick the same prefix.
get_filename_component(_corvanta_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR env CORVANTA_WINE_ARCH=${CORVANTA_WINE_ARCH}
                                  "${_corvanta_source_dir}/tools/wine-run.sh")
set(CORVANTA_WINE_SHELL env CORVANTA_WINE_ARCH=${CORVANTA_WINE_ARCH} bash)
# The build's own steps that run a Windows program (the type library writer) run through
# tools/wine-build-step.sh instead, which ends the wineserver a step started, so that a build
# leaves nothing running.
set(CORVANTA_WINE_BUILD_STEP env CORVANTA_WINE_ARCH=${CORVANTA_WINE_ARCH}
                             "${_corvanta_source_dir}/tools/wine-build-step.sh")

# No C and C++ runtime DLLs next to the module or the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
