# The native Linux build: the native MIDI output and the hosts, on the runtime layer of our own
# (control/native/).

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/host/CMakeLists.txt)
  add_subdirectory(host)
endif()

if(CORVANTA_BUILD_BENCH)
  add_subdirectory(bench)
endif()
