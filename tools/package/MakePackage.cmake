# Builds the Windows Installer package of one width with wixl (cmake -P, no Wine needed):
#   cmake -DARCH=<x86|x64> -DVERSION=<major.minor.patch> -DMODULE=<Corvanta.ocx>
#         -DMANIFEST=<Corvanta.sxs.manifest> -DREADME=<README.md> -DEXAMPLES_DIR=<examples/>
#         -DROWS=<Classes.wxi> -DWORK=<folder> -DOUTPUT=<package.msi> [-DWIXL=<wixl>]
#         -P MakePackage.cmake
# ROWS holds the registry rows, written by corvanta_registration_rows from the module's
# registration table; the package carries no other registry entries and runs no
# self-registration. The package installs for all users by default (ALLUSERS=2); on Windows,
# ALLUSERS=2 MSIINSTALLPERUSER=1 on msiexec's command line installs it for the current user alone.
# OUTPUT appears only when the package was built in full.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PackageIds.cmake)

foreach(name ARCH VERSION MODULE MANIFEST README EXAMPLES_DIR ROWS WORK OUTPUT)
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

# wixl finds a file by a path relative to the folder it runs in, so each file is staged there.
file(REMOVE_RECURSE "${WORK}/files")
file(MAKE_DIRECTORY "${WORK}/files")
function(file_component out id name source)
  corvanta_component_guid(guid ${ARCH} ${id})
  file(MAKE_DIRECTORY "${WORK}/files/${id}")
  configure_file("${source}" "${WORK}/files/${id}/${name}" COPYONLY)
  set(${out}
      "<Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"${win64}\"><File Id=\"${id}\" Name=\"${name}\" Source=\"files/${id}/${name}\" KeyPath=\"yes\"/></Component>"
      PARENT_SCOPE)
endfunction()

file_component(module CorvantaOcx Corvanta.ocx "${MODULE}")
file_component(manifest SxsManifest Corvanta.sxs.manifest "${MANIFEST}")
file_component(readme Readme README.md "${README}")
set(refs "<ComponentRef Id=\"CorvantaOcx\"/><ComponentRef Id=\"SxsManifest\"/>"
         "<ComponentRef Id=\"Readme\"/><ComponentRef Id=\"Classes\"/>"
         "<ComponentRef Id=\"SharedClasses\"/>")

file(GLOB examples LIST_DIRECTORIES false "${EXAMPLES_DIR}/*.vbs" "${EXAMPLES_DIR}/*.js")
list(SORT examples)
if(NOT examples)
  message(FATAL_ERROR "MakePackage.cmake: no *.vbs or *.js in ${EXAMPLES_DIR}")
endif()
set(example_components "")
foreach(example IN LISTS examples)
  get_filename_component(name "${example}" NAME)
  string(MAKE_C_IDENTIFIER "Example_${name}" id)
  file_component(component ${id} ${name} "${example}")
  string(APPEND example_components "            ${component}\n")
  list(APPEND refs "<ComponentRef Id=\"${id}\"/>")
endforeach()
list(JOIN refs "\n      " refs)

configure_file("${ROWS}" "${WORK}/Classes.wxi" COPYONLY)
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
    <Media Id=\"1\" Cabinet=\"corvanta.cab\" EmbedCab=\"yes\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"${program_files}\">
        <Directory Id=\"INSTALLDIR\" Name=\"Corvanta\">
          ${module}
          ${manifest}
          ${readme}
          <?include Classes.wxi?>
          <Directory Id=\"ExamplesDir\" Name=\"examples\">
${example_components}          </Directory>
        </Directory>
      </Directory>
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
file(RENAME "${partial}" "${OUTPUT}")
