# Signs one Windows file (module or package) with osslsigncode, in place: the signed file
# replaces the old one only once it is complete.
#   cmake -DSETTINGS=<settings.cmake> -DFILE=<file> -DDESCRIPTION=<text> -P SignFile.cmake
# or, included, corvanta_sign_file(<file> <description> <settings.cmake>).
# The settings (cmake/Signing.cmake writes them for a build; a test writes its own) set
#   CORVANTA_SIGN_PKCS12 and CORVANTA_SIGN_PASSWORD_FILE, or
#   CORVANTA_SIGN_PKCS11_MODULE, CORVANTA_SIGN_PKCS11_KEY and CORVANTA_SIGN_CERT (and
#     CORVANTA_SIGN_PASSWORD_FILE where the token asks for a PIN);
#   optionally CORVANTA_SIGN_TIMESTAMP_URL (an RFC 3161 server), CORVANTA_SIGN_URL (the web
#   address the signature's details show) and CORVANTA_OSSLSIGNCODE (the program).
# The password reaches osslsigncode in its file (-readpass), never on a command line. A file
# signed before (a module an earlier build signed) loses that signature first.
cmake_minimum_required(VERSION 3.25)
include_guard(GLOBAL)

function(corvanta_sign_file file description settings)
  include("${settings}")
  set(program "${CORVANTA_OSSLSIGNCODE}")
  if(NOT program)
    find_program(CORVANTA_SIGN_PROGRAM osslsigncode)
    if(NOT CORVANTA_SIGN_PROGRAM)
      message(FATAL_ERROR "osslsigncode is missing: tools/install-deps.sh all installs it")
    endif()
    set(program "${CORVANTA_SIGN_PROGRAM}")
  endif()
  # Each value one argument: a PKCS#11 URI holds semicolons, which would split it in a list.
  foreach(name PKCS12 PASSWORD_FILE PKCS11_MODULE PKCS11_KEY CERT TIMESTAMP_URL URL)
    string(REPLACE ";" "\\;" CORVANTA_SIGN_${name} "${CORVANTA_SIGN_${name}}")
  endforeach()
  string(REPLACE ";" "\\;" description "${description}")
  if(CORVANTA_SIGN_PKCS12)
    set(key -pkcs12 "${CORVANTA_SIGN_PKCS12}")
  else()
    set(key -pkcs11module "${CORVANTA_SIGN_PKCS11_MODULE}" -key "${CORVANTA_SIGN_PKCS11_KEY}"
            -certs "${CORVANTA_SIGN_CERT}")
  endif()
  if(CORVANTA_SIGN_PASSWORD_FILE)
    list(APPEND key -readpass "${CORVANTA_SIGN_PASSWORD_FILE}")
  endif()
  set(details -h sha256 -n "${description}")
  # A package (an OLE compound file) also gets the signature of its streams' metadata
  # (MsiDigitalSignatureEx), as Windows' own signing tool writes it.
  file(READ "${file}" magic LIMIT 8 HEX)
  if(magic STREQUAL "d0cf11e0a1b11ae1")
    list(APPEND details -add-msi-dse)
  endif()
  if(CORVANTA_SIGN_URL)
    list(APPEND details -i "${CORVANTA_SIGN_URL}")
  endif()
  if(CORVANTA_SIGN_TIMESTAMP_URL)
    list(APPEND details -ts "${CORVANTA_SIGN_TIMESTAMP_URL}")
  endif()

  set(unsigned "${file}.unsigned")
  set(signing "${file}.signing")
  file(REMOVE "${unsigned}" "${signing}")
  execute_process(COMMAND "${program}" remove-signature -in "${file}" -out "${unsigned}"
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  set(input "${file}")
  if(result EQUAL 0 AND EXISTS "${unsigned}")
    set(input "${unsigned}")
  endif()
  execute_process(COMMAND "${program}" sign ${key} ${details} -in "${input}" -out "${signing}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE "${unsigned}")
  if(NOT result EQUAL 0 OR NOT EXISTS "${signing}")
    file(REMOVE "${signing}")
    message(FATAL_ERROR "osslsigncode could not sign ${file} (${result}):\n${output}")
  endif()
  file(RENAME "${signing}" "${file}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(name SETTINGS FILE DESCRIPTION)
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "SignFile.cmake: -D${name}=... is missing")
    endif()
  endforeach()
  corvanta_sign_file("${FILE}" "${DESCRIPTION}" "${SETTINGS}")
endif()
