# Builds the Windows Installer package of one width with wixl and msitools (cmake -P, no Wine
# needed):
#   cmake -DARCH=<x86|x64> -DVERSION=<major.minor.patch> -DMODULE=<Corvanta.ocx>
#         -DMANIFEST=<Corvanta.sxs.manifest> -DEXAMPLES_DIR=<examples/>
#         -DROWS=<folder of Classes.wxi and SharedClasses.wxi> -DWORK=<folder>
#         -DOUTPUT=<package.msi> [-DWIXL=<wixl>] [-DMSIBUILD=<msibuild>]
#         [-DSIGN_SETTINGS=<signing settings>] -P MakePackage.cmake
# ROWS holds the registry rows, written by corvanta_registration_rows from the module's
# registration table, and PackageInputs.cmake, written by the build: DOCUMENTS (the files of
# PackageDocuments.cmake), ICON (the note icon, for the installed-programs entry), URL and
# CONTACT (the web and e-mail address the panel shows). The package carries no other registry
# entries and runs no self-registration. It installs for all users by default (ALLUSERS=2); on
# Windows, ALLUSERS=2 MSIINSTALLPERUSER=1 on msiexec's command line installs it for the current
# user alone. With SIGN_SETTINGS (cmake/Signing.cmake writes
# them) the package is signed before it appears. OUTPUT appears only when the package was built
# (and signed) in full.
#
# The folder: INSTALLDIR, when given, is where the files go. Otherwise each width's Program Files
# folder, and for the current user alone, where both widths' Program Files folders are one
# (%LOCALAPPDATA%\Programs), a folder of its width there. The folder is the private directory
# CorvantaFolder, so the client's resolution of it never reaches the server: each sequence
# decides it from the folders of its own context, and neither asks ALLUSERS, which Windows
# Installer resets for one user at a moment its documentation leaves open.
#
# What wixl cannot write is set afterwards with msibuild: the module's version and language
# (a versioned file, without the file hash that is for unversioned files only), a short name
# beside every long file name, the feature that cannot be made absent, the plain type of the
# custom actions that set the folder, INSTALLDIR among the secure properties, and the place of the
# major upgrade's removal.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageIds.cmake)

foreach(name ARCH VERSION MODULE MANIFEST EXAMPLES_DIR ROWS WORK OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "MakePackage.cmake: -D${name}=... is missing")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "MakePackage.cmake: the version is major.minor.patch, not '${VERSION}'")
endif()
if(NOT WIXL)
  find_program(WIXL wixl REQUIRED)
endif()
if(NOT MSIBUILD)
  find_program(MSIBUILD msibuild REQUIRED)
endif()
get_filename_component(msitools "${MSIBUILD}" DIRECTORY)
find_program(MSIINFO msiinfo HINTS "${msitools}" REQUIRED)

include("${ROWS}/PackageInputs.cmake")
foreach(name DOCUMENTS ICON URL CONTACT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "MakePackage.cmake: ${ROWS}/PackageInputs.cmake does not set ${name}")
  endif()
endforeach()

corvanta_package_ids(${ARCH} ${VERSION})
file(MAKE_DIRECTORY "${WORK}")
if(ARCH STREQUAL x64)
  set(win64 yes)
  set(program_files ProgramFiles64Folder)
  set(width "64-bit")
else()
  set(win64 no)
  set(program_files ProgramFilesFolder)
  set(width "32-bit")
endif()
set(product_name "Corvanta (${width})")

# The file and product version and the language of a module's version block, as the File table
# names them ("1.0.0.0", "1033"): from its fixed part (after the signature 0xFEEF04BD) and the
# first entry of its Translation.
function(corvanta_module_version module out_version out_language)
  file(READ "${module}" hex HEX)
  string(FIND "${hex}" "bd04effe" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "MakePackage.cmake: ${module} has no version block")
  endif()
  math(EXPR at "${at} + 16")  # past the signature and the structure's version
  set(words "")
  foreach(i RANGE 3)
    math(EXPR offset "${at} + ${i} * 4")
    string(SUBSTRING "${hex}" ${offset} 4 word)
    string(SUBSTRING "${word}" 0 2 low)
    string(SUBSTRING "${word}" 2 2 high)
    math(EXPR value "0x${high}${low}")
    list(APPEND words ${value})
  endforeach()
  # dwFileVersionMS then LS, each little-endian: minor, major, private, build.
  list(GET words 0 minor)
  list(GET words 1 major)
  list(GET words 2 private)
  list(GET words 3 build)
  set(${out_version} "${major}.${minor}.${build}.${private}" PARENT_SCOPE)
  # "Translation" in UTF-16, its terminator, then padding to a 32-bit boundary.
  string(FIND "${hex}" "5400720061006e0073006c006100740069006f006e000000" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "MakePackage.cmake: ${module} has no Translation in its version block")
  endif()
  math(EXPR at "${at} + 48")
  math(EXPR padding "(8 - ${at} % 8) % 8")
  math(EXPR at "${at} + ${padding}")
  string(SUBSTRING "${hex}" ${at} 4 word)
  string(SUBSTRING "${word}" 0 2 low)
  string(SUBSTRING "${word}" 2 2 high)
  math(EXPR language "0x${high}${low}")
  set(${out_language} "${language}" PARENT_SCOPE)
endfunction()

# Whether a name is a short (8.3) file name by itself.
function(corvanta_is_short_name name out)
  if(name MATCHES "^[A-Za-z0-9_$%'@~!(){}^#&`-]+(\\.[A-Za-z0-9_$%'@~!(){}^#&`-]+)?$")
    string(REGEX REPLACE "\\..*$" "" base "${name}")
    string(REGEX MATCH "\\..*$" extension "${name}")
    string(LENGTH "${base}" base_length)
    string(LENGTH "${extension}" extension_length)
    if(base_length LESS_EQUAL 8 AND extension_length LESS_EQUAL 4)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The File table's name of a file: the long name alone when it is a short name too, otherwise
# "SHORT~N.EXT|long name", N counting up within the folder (taken: the short names used there).
function(corvanta_file_name name taken_var out)
  corvanta_is_short_name("${name}" short)
  if(short)
    set(${out} "${name}" PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "${name}" upper)
  string(REGEX MATCH "\\.[^.]*$" extension "${upper}")
  string(REGEX REPLACE "\\.[^.]*$" "" base "${upper}")
  string(REGEX REPLACE "[^A-Z0-9_$%'@~!(){}^#&`-]" "" base "${base}")
  string(REGEX REPLACE "[^A-Z0-9_$%'@~!(){}^#&`-]" "" extension "${extension}")
  string(SUBSTRING "${base}" 0 6 base)
  string(SUBSTRING "${extension}" 0 3 extension)
  if(NOT extension STREQUAL "")
    set(extension ".${extension}")
  endif()
  foreach(n RANGE 1 9)
    set(candidate "${base}~${n}${extension}")
    if(NOT candidate IN_LIST ${taken_var})
      list(APPEND ${taken_var} "${candidate}")
      set(${taken_var} "${${taken_var}}" PARENT_SCOPE)
      set(${out} "${candidate}|${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "MakePackage.cmake: no short name left for ${name}")
endfunction()

# wixl finds a file by a path relative to the folder it runs in, so each file is staged there.
# Each file's short name is set afterwards (fix_ups), by folder.
file(REMOVE_RECURSE "${WORK}/files")
file(MAKE_DIRECTORY "${WORK}/files")
set(fix_ups "")
set(short_names_CorvantaFolder "")
set(short_names_ExamplesDir "")
# <out>: the component of one file. GUID_NAME names its GUID when that is not the id's.
function(file_component out id name source directory)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "GUID_NAME;CONTENT" "")
  if(NOT arg_GUID_NAME)
    set(arg_GUID_NAME ${id})
  endif()
  corvanta_component_guid(guid ${ARCH} ${arg_GUID_NAME})
  file(MAKE_DIRECTORY "${WORK}/files/${id}")
  configure_file("${source}" "${WORK}/files/${id}/${name}" COPYONLY)
  corvanta_file_name("${name}" short_names_${directory} table_name)
  if(NOT table_name STREQUAL name)
    list(APPEND fix_ups "UPDATE `File` SET `FileName` = '${table_name}' WHERE `File` = '${id}'")
  endif()
  set(fix_ups "${fix_ups}" PARENT_SCOPE)
  set(short_names_${directory} "${short_names_${directory}}" PARENT_SCOPE)
  set(${out}
      "<Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\"><File Id=\"${id}\" Name=\"${name}\" Source=\"files/${id}/${name}\" KeyPath=\"yes\"/>${arg_CONTENT}</Component>"
      PARENT_SCOPE)
endfunction()

# The module's component holds the class rows of its width: they name its file and stand or fall
# with it. A new GUID since they joined it.
file_component(module CorvantaOcx Corvanta.ocx "${MODULE}" CorvantaFolder
               GUID_NAME "CorvantaOcx with its classes" CONTENT "<?include Classes.wxi?>")
corvanta_module_version("${MODULE}" module_version module_language)
list(APPEND fix_ups
     "UPDATE `File` SET `Version` = '${module_version}', `Language` = '${module_language}' WHERE `File` = 'CorvantaOcx'"
     "DELETE FROM `MsiFileHash` WHERE `File_` = 'CorvantaOcx'")
file_component(manifest SxsManifest Corvanta.sxs.manifest "${MANIFEST}" CorvantaFolder)
set(refs "<ComponentRef Id=\"CorvantaOcx\"/><ComponentRef Id=\"SxsManifest\"/>"
         "<ComponentRef Id=\"SharedClasses\"/>")
set(documents "")
foreach(document IN LISTS DOCUMENTS)
  get_filename_component(name "${document}" NAME)
  string(MAKE_C_IDENTIFIER "Document_${name}" id)
  file_component(component ${id} ${name} "${document}" CorvantaFolder)
  string(APPEND documents "          ${component}\n")
  list(APPEND refs "<ComponentRef Id=\"${id}\"/>")
endforeach()

file(GLOB examples LIST_DIRECTORIES false "${EXAMPLES_DIR}/*.vbs" "${EXAMPLES_DIR}/*.js")
list(SORT examples)
if(NOT examples)
  message(FATAL_ERROR "MakePackage.cmake: no *.vbs or *.js in ${EXAMPLES_DIR}")
endif()
set(example_components "")
foreach(example IN LISTS examples)
  get_filename_component(name "${example}" NAME)
  string(MAKE_C_IDENTIFIER "Example_${name}" id)
  file_component(component ${id} ${name} "${example}" ExamplesDir)
  string(APPEND example_components "            ${component}\n")
  list(APPEND refs "<ComponentRef Id=\"${id}\"/>")
endforeach()
list(JOIN refs "\n      " refs)
# msidbFeatureAttributesUIDisallowAbsent, which wixl drops from Absent="disallow".
list(APPEND fix_ups "UPDATE `Feature` SET `Attributes` = 16 WHERE `Feature` = 'Control'"
     "UPDATE `CustomAction` SET `Type` = 51 WHERE `Action` = 'GivenFolder'"
     "UPDATE `CustomAction` SET `Type` = 51 WHERE `Action` = 'PerUserFolder'"
     # The older product goes before this one's files are installed, as a major upgrade after
     # InstallValidate does: with the folder actions in the sequences wixl schedules it after
     # InstallFinalize, where Windows would keep the older module of the same version.
     "UPDATE `InstallExecuteSequence` SET `Sequence` = 1401 WHERE `Action` = 'RemoveExistingProducts'")
# The icon of the installed-programs entry, staged like the files.
file(MAKE_DIRECTORY "${WORK}/files/icon")
configure_file("${ICON}" "${WORK}/files/icon/NoteIcon.ico" COPYONLY)

set(given_condition "INSTALLDIR")
set(per_user_condition
    "NOT INSTALLDIR AND ProgramFiles64Folder AND ProgramFilesFolder ~= ProgramFiles64Folder")
configure_file("${ROWS}/Classes.wxi" "${WORK}/Classes.wxi" COPYONLY)
configure_file("${ROWS}/SharedClasses.wxi" "${WORK}/SharedClasses.wxi" COPYONLY)
set(wxs "${WORK}/Corvanta-${ARCH}.wxs")
file(WRITE "${wxs}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- Written by MakePackage.cmake. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${CORVANTA_PRODUCT_CODE}\" Name=\"${product_name}\" Language=\"1033\"
           Version=\"${VERSION}\" Manufacturer=\"TALMIRE\" UpgradeCode=\"${CORVANTA_UPGRADE_CODE}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" Manufacturer=\"TALMIRE\"
             Description=\"The Corvanta ActiveX control for ${width} programs\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of ${product_name} is already installed.\"/>
    <Property Id=\"ALLUSERS\" Value=\"2\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"NoteIcon.ico\"/>
    <Property Id=\"ARPURLINFOABOUT\" Value=\"${URL}\"/>
    <Property Id=\"ARPHELPLINK\" Value=\"${URL}\"/>
    <Property Id=\"ARPCONTACT\" Value=\"${CONTACT}\"/>
    <Icon Id=\"NoteIcon.ico\" SourceFile=\"files/icon/NoteIcon.ico\"/>
    <!-- The module's imports need Windows Vista, the package Windows Installer 5.0: Windows 7.
         Installed: a copy already there can always be removed. -->
    <Condition Message=\"${product_name} needs Windows 7 or later.\">Installed OR VersionNT &gt;= 601</Condition>
    <Media Id=\"1\" Cabinet=\"corvanta.cab\" EmbedCab=\"yes\"/>
    <!-- The folder (see the header of MakePackage.cmake): INSTALLDIR when given; for the current
         user alone, where both Program Files folders are one, a folder of this width there. -->
    <CustomAction Id=\"GivenFolder\" Property=\"CorvantaFolder\" Value=\"[INSTALLDIR]\"/>
    <CustomAction Id=\"PerUserFolder\" Property=\"CorvantaFolder\"
                  Value=\"[${program_files}]Corvanta\\${ARCH}\\\"/>
    <InstallUISequence>
      <Custom Action=\"GivenFolder\" Before=\"CostFinalize\">${given_condition}</Custom>
      <Custom Action=\"PerUserFolder\" Before=\"CostFinalize\">${per_user_condition}</Custom>
    </InstallUISequence>
    <InstallExecuteSequence>
      <Custom Action=\"GivenFolder\" Before=\"CostFinalize\">${given_condition}</Custom>
      <Custom Action=\"PerUserFolder\" Before=\"CostFinalize\">${per_user_condition}</Custom>
    </InstallExecuteSequence>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"${program_files}\">
        <Directory Id=\"CorvantaFolder\" Name=\"Corvanta\">
          ${module}
          ${manifest}
${documents}          <Directory Id=\"ExamplesDir\" Name=\"examples\">
${example_components}          </Directory>
        </Directory>
      </Directory>
      <?include SharedClasses.wxi?>
    </Directory>
    <Feature Id=\"Control\" Title=\"Corvanta\" Level=\"1\" Absent=\"disallow\">
      ${refs}
    </Feature>
  </Product>
</Wix>
")

# wixl writes into a temporary name, so a failure leaves no package behind.
set(partial "${OUTPUT}.partial")
file(REMOVE "${partial}")
execute_process(COMMAND "${WIXL}" -a ${ARCH} -o "${partial}" "${wxs}"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${partial}" OR output MATCHES "WARNING|CRITICAL")
  file(REMOVE "${partial}")
  message(FATAL_ERROR "wixl failed on ${wxs} (${result}):\n${output}")
endif()
# A folder given on the command line reaches the server also where the user is not an
# administrator of the machine: INSTALLDIR joins the secure properties wixl lists itself.
execute_process(COMMAND "${MSIINFO}" export "${partial}" Property RESULT_VARIABLE result
                OUTPUT_VARIABLE properties ERROR_VARIABLE properties)
if(NOT result EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "msiinfo could not read the properties of ${partial}:\n${properties}")
endif()
# (Their list is separated by semicolons, so it is no element of the CMake list fix_ups.)
if(properties MATCHES "\nSecureCustomProperties\t([^\r\n]*)")
  set(secure_query "UPDATE `Property` SET `Value` = '${CMAKE_MATCH_1}\;INSTALLDIR' WHERE `Property` = 'SecureCustomProperties'")
else()
  set(secure_query "INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', 'INSTALLDIR')")
endif()
string(REPLACE "\\;" ";" secure_query "${secure_query}")
# One query on the package being made; a failed one leaves no package behind.
function(run_msibuild query)
  execute_process(COMMAND "${MSIBUILD}" "${partial}" -q "${query}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "msibuild failed on ${partial} (${result}) with ${query}:\n${output}")
  endif()
endfunction()
run_msibuild("${secure_query}")
foreach(query IN LISTS fix_ups)
  run_msibuild("${query}")
endforeach()
if(SIGN_SETTINGS)
  include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SignFile.cmake)
  corvanta_sign_file("${partial}" "${product_name}" "${SIGN_SETTINGS}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
