# What `cmake --install` puts in place for the native build: the command with its sound module,
# its man page, its bash and zsh completions, and its documents with the example tunes. Nothing
# of the tests or the benchmarks. Paths follow GNUInstallDirs (set in cmake/Native.cmake), so
# --prefix and DESTDIR are honoured; the command needs nothing from its prefix to run but its
# sound module, which it finds at the same path relative to itself as in the build tree.

install(TARGETS corvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS corvanta_sound LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/corvanta)

# The man page is made at build time from the same declarations as --help. (The Debian
# package installs it gzipped, and its license as the copyright file: DebianPackage.cmake.)
if(NOT CORVANTA_DEBIAN_PACKAGE)
  install(FILES ${CMAKE_BINARY_DIR}/host/corvanta.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/host/completion/corvanta.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvanta)
install(FILES ${PROJECT_SOURCE_DIR}/host/completion/_corvanta
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

file(GLOB corvanta_example_tunes ${PROJECT_SOURCE_DIR}/examples/*.txt)
if(NOT CORVANTA_DEBIAN_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md ${PROJECT_SOURCE_DIR}/host/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${corvanta_example_tunes} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(CORVANTA_DEBIAN_PACKAGE)
  include(cmake/DebianPackage.cmake)
endif()
