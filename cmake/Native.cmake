# The native Linux build: the native MIDI output and the hosts, on the runtime layer of our own
# (control/native/).

add_subdirectory(host)

if(CORVANTA_BUILD_BENCH)
  add_subdirectory(bench)
endif()

include(cmake/Install.cmake)
