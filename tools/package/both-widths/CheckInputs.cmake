# Fails, naming the preset that makes it, when a file of one of the two Windows builds is missing.
#   cmake -DFILES=<file;...> -DI686=<mingw-i686 build> -DX86_64=<mingw-x86_64 build> -P CheckInputs.cmake
set(missing "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Both Windows builds are needed: run the mingw-i686 workflow (${I686}) and "
                      "the mingw-x86_64 workflow (${X86_64}) first. Missing:${missing}")
endif()
