# Programs that run on the build machine while the build runs (the icon, resource and manifest
# writers): portable C++ with our own warnings as errors and one flag set. A native build makes
# them ordinary targets; a cross build compiles them with the build machine's own compiler, each
# source with the header dependencies the compiler reports, so a changed header rebuilds them.
#
# corvanta_build_tool(<name> SOURCES <file>...)
#   Declares the target <name>, and two global variables for the custom commands that run it:
#     <name>_COMMAND   the program, for COMMAND
#     <name>_DEPENDS   for DEPENDS: the program file and its target
#   Sources may #include from the project's top directory.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  find_program(CORVANTA_BUILD_CXX NAMES c++ g++ clang++ REQUIRED
               DOC "C++ compiler of the build machine, for the build-time tools")
endif()

function(corvanta_build_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvanta_build_tool(${name} SOURCES <file>...): "
                        "unexpected '${arg_UNPARSED_ARGUMENTS}' or no sources")
  endif()

  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${name} ${arg_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE corvanta_warnings)
    set(${name}_COMMAND $<TARGET_FILE:${name}> CACHE INTERNAL "Build-machine tool ${name}")
    set(${name}_DEPENDS ${name} CACHE INTERNAL "What running ${name} depends on")
    return()
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.build)
  set(program ${work}/${name})
  set(objects "")
  set(index 0)
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET source STEM stem)
    set(object ${work}/${index}-${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CORVANTA_BUILD_CXX} -std=c++20 -O1 ${CORVANTA_WARNING_FLAGS}
              -I${PROJECT_SOURCE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${stem} for the build machine (${name})"
      VERBATIM)
    list(APPEND objects ${object})
    math(EXPR index "${index} + 1")
  endforeach()
  add_custom_command(
    OUTPUT ${program}
    COMMAND ${CORVANTA_BUILD_CXX} ${objects} -o ${program}
    DEPENDS ${objects}
    COMMENT "Linking ${name} for the build machine"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${program})
  set(${name}_COMMAND ${program} CACHE INTERNAL "Build-machine tool ${name}")
  set(${name}_DEPENDS ${program} ${name} CACHE INTERNAL "What running ${name} depends on")
endfunction()
