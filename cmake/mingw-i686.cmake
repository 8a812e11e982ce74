# Cross-build for 32-bit Windows with MinGW-w64, run in a 32-bit Wine prefix (build/wine-i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CORVANTA_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
