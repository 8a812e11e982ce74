# The native Linux build: the runtime layer of our own, the native MIDI output and the hosts.
add_library(corvanta_native STATIC
  control/native/NativeRuntime.cpp
)
target_link_libraries(corvanta_native PUBLIC corvanta_core PRIVATE corvanta_warnings)

add_subdirectory(host)

if(CORVANTA_BUILD_BENCH)
  add_subdirectory(bench)
endif()
