# The command as a Debian package, made by CPack's DEB generator (cmake --workflow --preset deb
# writes build/deb/corvanta_<version>_<arch>.deb). Debian's layout differs from a plain install
# in the documents: the license is the machine-readable copyright file, and the man page and
# the changelog are gzipped. Depends comes from the binary's libraries through dpkg-shlibdeps.

# Every release needs its changelog entry: the package's version is the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^corvanta \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "tools/debian/changelog starts with '${changelog_top}'; the package of "
                      "version ${PROJECT_VERSION} needs an entry of its own on top")
endif()

# gzip -n: no name or time in the header, so the package is the same on every build.
set(debian_docs ${CMAKE_BINARY_DIR}/debian)
add_custom_command(
  OUTPUT ${debian_docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/debian/changelog
          ${debian_docs}/changelog
  COMMAND gzip -9nf ${debian_docs}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/debian/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${debian_docs}/corvanta.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/host/corvanta.1 ${debian_docs}/corvanta.1
  COMMAND gzip -9nf ${debian_docs}/corvanta.1
  DEPENDS corvanta-man ${CMAKE_BINARY_DIR}/host/corvanta.1
  VERBATIM)
install(FILES ${debian_docs}/corvanta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(corvanta_debian_docs ALL DEPENDS ${debian_docs}/changelog.gz
                                                  ${debian_docs}/corvanta.1.gz)
# CPack strips the command and its sound module; the compilers' notes in .comment go too, as
# Debian's own strip does.
foreach(binary ${CMAKE_INSTALL_BINDIR}/corvanta ${CMAKE_INSTALL_LIBDIR}/corvanta/corvanta-sound.so)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                        --remove-section=.note
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright ${debian_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanta)
set(CPACK_PACKAGE_VENDOR TALMIRE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TALMIRE <corvanta@talmire.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvanta.example/")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plays the Corvanta control's notes through FluidSynth")
# The synopsis is the summary; CPack indents the lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "corvanta drives the control object of the Corvanta ActiveX control on Linux,
with an embedded FluidSynth synthesizer and a General MIDI SoundFont standing
in for the Windows MIDI mapper. It plays scripts of the control's method calls
and notes given on the command line live on PulseAudio, PipeWire, JACK or
ALSA, renders them to WAV and Standard MIDI files as fast as the machine can,
or sends the control's messages to a MIDI port.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The default SoundFont path, /usr/share/sounds/sf2/default-GM.sf2, is provided by either.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-pulse | pulseaudio, jackd2 | pipewire-jack")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
