# Checks the import and export tables of the built module (cmake -P, no Wine needed):
#   imports: system DLLs only. winmm is bound by name at run time, and the C++ runtime, libgcc
#   and winpthread are linked in statically, so neither winmm.dll nor libgcc, libstdc++ or
#   libwinpthread DLLs may appear. msvcrt.dll is the system C library that MinGW-w64's own C
#   runtime sits on.
#   exports: exactly the four entry points of an in-process server and DllInstall.
# Usage: cmake -DOBJDUMP=<objdump> -DMODULE=<Corvanta.ocx> -P CheckModuleTables.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump -p ${MODULE} failed: ${result}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(imports "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND imports ${name})
endforeach()

set(allowed kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll version.dll
            msvcrt.dll)
set(failures "")
foreach(name IN LISTS imports)
  if(name MATCHES "^(winmm|libgcc|libstdc\\+\\+|libwinpthread)")
    string(APPEND failures "  imports ${name}, which must not be imported\n")
  elseif(NOT name IN_LIST allowed)
    string(APPEND failures "  imports ${name}, which is not one of the system DLLs ${allowed}\n")
  endif()
endforeach()
if(NOT "kernel32.dll" IN_LIST imports)
  string(APPEND failures "  no import table found (imports: ${imports})\n")
endif()

# The export names follow the "[Ordinal/Name Pointer] Table" heading, one "[ n] Name" a line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" names "${table}")
set(exports "")
foreach(name IN LISTS names)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${name}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
set(wanted DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
if(NOT exports STREQUAL wanted)
  string(APPEND failures "  exports [${exports}], expected [${wanted}]\n")
endif()

if(failures)
  message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
message(STATUS "imports: ${imports}; exports: ${exports}")
