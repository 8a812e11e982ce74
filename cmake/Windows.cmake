# The Windows build: the module Corvanta.ocx, its type library and resources, and the tests
# that run under Wine. Used with the mingw-i686 preset (cmake/mingw-i686.cmake) and, for 64-bit
# hosts, the mingw-x86_64 preset (cmake/mingw-x86_64.cmake), which builds the same module.
#
# What the module's target (control/windows/CMakeLists.txt) gets from here:
#   - corvanta_ocx is a SHARED library with OUTPUT_NAME Corvanta, SUFFIX .ocx, PREFIX "" and
#     its output in the build directory's top (build/mingw-i686/Corvanta.ocx).
#   - Link corvanta_resources (OBJECT: Corvanta.rc with TYPELIB 1, bitmap 30000, the two IID
#     resources, the version block) and corvanta_registration (OBJECT: Registration.cpp).
#   - control/windows/Registration.h: corvanta::RegisterServer(HMODULE) and
#     corvanta::UnregisterServer(HMODULE), each returning an HRESULT, for DllRegisterServer and
#     DllUnregisterServer.
#   - Compile definitions for all Windows code (set in the top-level CMakeLists.txt, before the
#     rooms): UNICODE, _UNICODE, NOMINMAX, _WIN32_WINNT=0x0601. The C++ runtime and libgcc, of
#     the win32 thread model, are linked statically (toolchain file); MinGW-w64's C runtime sits
#     on the system's msvcrt.dll, which is imported.
#   - The presets build MinSizeRel (-Os; with -ffunction-sections, --gc-sections and -s on the
#     module). GCC 12's link-time optimization fails on the module for MinGW (duplicate thunks
#     and an internal compiler error), so it is not used.
#   - cmake/Signing.cmake: with a signing key given, the module is signed after each link
#     (corvanta_sign_after_link) and the package when it is built; otherwise both are unsigned.
#   - tools/package/: the installer package of this width; the ZIP of both widths is made by the
#     step after both builds (tools/package/both-widths/, the both-widths preset).
#   - The module may import system DLLs only; winmm must be bound by name (a test checks), from
#     the system folder alone (midi/windows/SystemLibrary.h).
#   - Tests: corvanta_wine_test() in tests/windows/CMakeLists.txt (one ctest test per program;
#     every test gets CORVANTA_MODULE and CORVANTA_SOURCE_DIR as Wine paths; WINMM_FIXTURE
#     puts the stand-in winmm.dll in as the prefix's system winmm, builds the program beside a
#     planted copy the control must never bind, and sets CORVANTA_WINE_OVERRIDES=winmm=n;
#     REGISTRY takes the ctest RESOURCE_LOCK corvanta_registration, which every test that
#     registers the module must hold). The stand-in is tests/windows/fixtures/winmm/; its
#     switches are in its header comment.
#   - Every program of the build runs through tools/wine-run.sh (the CMAKE_CROSSCOMPILING_EMULATOR):
#     it creates or reuses the 32-bit prefix build/wine-i686 (the 64-bit build: build/wine-win64)
#     and a persistent wineserver, so nothing has to be sourced first. Programs that open windows
#     need an X display: tools/with-display.sh gives a command one. Set DLL overrides of a
#     test's own through CORVANTA_WINE_OVERRIDES, not WINEDLLOVERRIDES (wine-env.sh builds that
#     from it and its own defaults). A step of the build that runs a Windows program uses
#     CORVANTA_WINE_BUILD_STEP (tools/wine-build-step.sh), which ends the server it started.

# A build tree configured before the toolchain's thread model changed keeps the compiler it
# found then (CMake does not look again), and would build a module that misses its budget.
if(NOT CMAKE_CXX_COMPILER MATCHES "-win32$")
  message(FATAL_ERROR "This build tree uses ${CMAKE_CXX_COMPILER}, the toolchain file names the "
                      "win32 thread model's compiler: configure it afresh, for instance "
                      "cmake --workflow --preset <preset> --fresh")
endif()

# The test programs' GoogleTest, cross-built from Debian's sources. Added here, before tests/,
# so that its targets stand in for the native package.
if(CORVANTA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its customisation header of ours, for the thread model's C++ library (see the header): a
  # quoted include, so -iquote finds ours before GoogleTest's own, whatever the order of the
  # include directories.
  target_compile_options(gtest PUBLIC -iquote ${PROJECT_SOURCE_DIR}/tests/windows/support/googletest)
endif()

# The web and e-mail address the panel shows, also those of the installed-programs entry and of
# the signatures: read from the panel's description, where they are written once.
file(STRINGS ${PROJECT_SOURCE_DIR}/surface/PanelDescription.cpp _corvanta_captions
     REGEX "\\.caption = u\"")
foreach(line IN LISTS _corvanta_captions)
  if(line MATCHES "u\"(https?://[^\"]+)\"")
    set(CORVANTA_WEB_ADDRESS "${CMAKE_MATCH_1}")
  elseif(line MATCHES "u\"([^\" ]+@[^\" ]+)\"")
    set(CORVANTA_CONTACT_ADDRESS "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT CORVANTA_WEB_ADDRESS OR NOT CORVANTA_CONTACT_ADDRESS)
  message(FATAL_ERROR "surface/PanelDescription.cpp no longer holds a web and an e-mail address")
endif()

# Signing, when the build is given a key (the module after each link, then the package).
include(${CMAKE_CURRENT_LIST_DIR}/Signing.cmake)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CORVANTA_SIGN_DESCRIPTION "Corvanta (64-bit)")
else()
  set(CORVANTA_SIGN_DESCRIPTION "Corvanta (32-bit)")
endif()

# Build-time tools: the type library writer runs under Wine, the resource writer on the build
# machine.
add_subdirectory(tools/typelib)
add_subdirectory(tools/resources)

# The module with its resources and registration; after the tools, whose outputs it takes.
add_subdirectory(control/windows)

# The installer package of this width.
add_subdirectory(tools/package)

# What the Wine tests and the Windows benchmarks share.
add_subdirectory(tests/windows/support)

# The benchmark programs, and the soak, which the tests run a bounded round of, in every build.
add_subdirectory(bench/windows)
