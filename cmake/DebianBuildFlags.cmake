# The Debian package's build takes Debian's own compiler and linker flags (hardening: stack
# protector, fortified functions, relro and bind-now), as dpkg-buildflags gives them. Included
# before any target, so that every room builds with them.
function(corvanta_debian_flag name out)
  execute_process(COMMAND dpkg-buildflags --get ${name}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed: the Debian package needs dpkg-dev")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
corvanta_debian_flag(CPPFLAGS debian_cppflags)
corvanta_debian_flag(CXXFLAGS debian_cxxflags)
corvanta_debian_flag(LDFLAGS debian_ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${debian_cppflags} ${debian_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${debian_ldflags}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${debian_ldflags}")
