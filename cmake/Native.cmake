# The native Linux build: the runtime layer of our own, the native MIDI output and the hosts.
add_library(corvanta_native STATIC
  control/native/NativeRuntime.cpp
)
target_link_libraries(corvanta_native PUBLIC corvanta_core PRIVATE corvanta_warnings)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/host/CMakeLists.txt)
  add_subdirectory(host)
endif()

if(CORVANTA_BUILD_BENCH)
  add_subdirectory(bench)
endif()
