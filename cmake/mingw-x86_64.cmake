# Cross-build for 64-bit Windows with MinGW-w64: the same module for 64-bit hosts, run in a 64-bit
# Wine prefix (build/wine-win64), which also runs 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANTA_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
