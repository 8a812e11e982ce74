# The native Linux build: the native MIDI output and the hosts, on the runtime layer of our own
# (control/native/).

# The install folders first: the command finds its sound module relative to itself, by the path
# from the command's folder to the library folder (host/CMakeLists.txt). The documents go to
# share/doc/corvanta, named after the command rather than the project.
set(CMAKE_INSTALL_DOCDIR "share/doc/corvanta" CACHE PATH "Documentation (share/doc/corvanta)")
include(GNUInstallDirs)

add_subdirectory(host)

if(CORVANTA_BUILD_BENCH)
  add_subdirectory(bench)
endif()

include(cmake/Install.cmake)
