# Signing of the Windows module and its package with osslsigncode, when the build is given a key:
#   a PKCS#12 file:  -DCORVANTA_SIGN_PKCS12=<file> -DCORVANTA_SIGN_PASSWORD_FILE=<file>
#   a hardware key:  -DCORVANTA_SIGN_PKCS11_MODULE=<PKCS#11 module> -DCORVANTA_SIGN_PKCS11_KEY=<key
#                    URI> -DCORVANTA_SIGN_CERT=<certificate> [-DCORVANTA_SIGN_PASSWORD_FILE=<PIN>]
#   either with      [-DCORVANTA_SIGN_TIMESTAMP_URL=<RFC 3161 server>], so that the signatures
#                    outlive the certificate
# Without a key the build is unsigned, and says so once, when it is configured. The password
# stays in its file: osslsigncode reads it there (cmake/SignFile.cmake).
#   CORVANTA_SIGN_SETTINGS  the settings file of this build (empty when unsigned), for the package
#   corvanta_sign_after_link(<target> <description>)  signs the target's file after each link,
#                           before anything that depends on the target takes it
include_guard(GLOBAL)

set(CORVANTA_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing key and certificate")
set(CORVANTA_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the key's password (or the token's PIN)")
set(CORVANTA_SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module of a hardware key")
set(CORVANTA_SIGN_PKCS11_KEY "" CACHE STRING "PKCS#11 URI of the hardware key")
set(CORVANTA_SIGN_CERT "" CACHE FILEPATH "Certificate (chain) of the hardware key")
set(CORVANTA_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server")

set(CORVANTA_SIGN_SETTINGS "")
set(_corvanta_pkcs11 ${CORVANTA_SIGN_PKCS11_MODULE} ${CORVANTA_SIGN_PKCS11_KEY}
    ${CORVANTA_SIGN_CERT})
if(CORVANTA_SIGN_PKCS12 AND _corvanta_pkcs11)
  message(FATAL_ERROR "Signing: give either CORVANTA_SIGN_PKCS12 or the CORVANTA_SIGN_PKCS11_* "
                      "settings, not both")
endif()
if(CORVANTA_SIGN_PKCS12)
  if(NOT CORVANTA_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "Signing: CORVANTA_SIGN_PKCS12 needs CORVANTA_SIGN_PASSWORD_FILE, the "
                        "file that holds its password")
  endif()
  set(_corvanta_files CORVANTA_SIGN_PKCS12 CORVANTA_SIGN_PASSWORD_FILE)
elseif(_corvanta_pkcs11)
  foreach(name CORVANTA_SIGN_PKCS11_MODULE CORVANTA_SIGN_PKCS11_KEY CORVANTA_SIGN_CERT)
    if(NOT ${name})
      message(FATAL_ERROR "Signing with a hardware key needs ${name} as well")
    endif()
  endforeach()
  set(_corvanta_files CORVANTA_SIGN_PKCS11_MODULE CORVANTA_SIGN_CERT)
  if(CORVANTA_SIGN_PASSWORD_FILE)
    list(APPEND _corvanta_files CORVANTA_SIGN_PASSWORD_FILE)
  endif()
else()
  message(STATUS "The Windows module and package are built unsigned: no signing key given "
                 "(CORVANTA_SIGN_PKCS12, or CORVANTA_SIGN_PKCS11_MODULE, _KEY and CORVANTA_SIGN_CERT)")
endif()

if(CORVANTA_SIGN_PKCS12 OR _corvanta_pkcs11)
  foreach(name IN LISTS _corvanta_files)
    if(NOT EXISTS "${${name}}")
      message(FATAL_ERROR "Signing: ${name} names ${${name}}, which does not exist")
    endif()
  endforeach()
  find_program(CORVANTA_OSSLSIGNCODE osslsigncode)
  if(NOT CORVANTA_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode: tools/install-deps.sh all installs it")
  endif()
  # Paths only: the password stays in its file.
  set(CORVANTA_SIGN_SETTINGS ${CMAKE_BINARY_DIR}/signing-settings.cmake)
  file(CONFIGURE OUTPUT ${CORVANTA_SIGN_SETTINGS} CONTENT [[
# Written by cmake/Signing.cmake when the build was configured.
set(CORVANTA_SIGN_PKCS12 "@CORVANTA_SIGN_PKCS12@")
set(CORVANTA_SIGN_PASSWORD_FILE "@CORVANTA_SIGN_PASSWORD_FILE@")
set(CORVANTA_SIGN_PKCS11_MODULE "@CORVANTA_SIGN_PKCS11_MODULE@")
set(CORVANTA_SIGN_PKCS11_KEY "@CORVANTA_SIGN_PKCS11_KEY@")
set(CORVANTA_SIGN_CERT "@CORVANTA_SIGN_CERT@")
set(CORVANTA_SIGN_TIMESTAMP_URL "@CORVANTA_SIGN_TIMESTAMP_URL@")
set(CORVANTA_SIGN_URL "@CORVANTA_WEB_ADDRESS@")
set(CORVANTA_OSSLSIGNCODE "@CORVANTA_OSSLSIGNCODE@")
]] @ONLY)
  message(STATUS "The Windows module and package are signed with osslsigncode")
endif()
unset(_corvanta_pkcs11)
unset(_corvanta_files)

function(corvanta_sign_after_link target description)
  if(CORVANTA_SIGN_SETTINGS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DSETTINGS=${CORVANTA_SIGN_SETTINGS} -DFILE=$<TARGET_FILE:${target}>
              -DDESCRIPTION=${description} -P ${PROJECT_SOURCE_DIR}/cmake/SignFile.cmake
      COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
      VERBATIM)
  endif()
endfunction()
