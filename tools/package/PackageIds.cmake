# The fixed identifiers of the installer packages, one place for the build and the package script.
#   corvanta_package_ids(<x86|x64> <version>) sets in the caller's scope:
#     CORVANTA_UPGRADE_CODE   fixed per width for ever: a newer package of a width replaces an
#                             older one (a major upgrade), and the two widths install side by side
#     CORVANTA_PRODUCT_CODE   per width and version, so the same version installed again is a
#                             repair of the same product, not a second copy
#     CORVANTA_SHARED_CLASSES_GUID  the component of the registry rows both widths share (the
#                             ProgID, the type library's version key): one 32-bit component in
#                             both packages, so Windows Installer keeps it while either is
#                             installed (a GUID of its own since it became 32-bit in both)
#   and corvanta_component_guid(<out> <x86|x64> <component id>) gives a file component's GUID,
#   stable from one version to the next.
include_guard(GLOBAL)

set(_corvanta_upgrade_code_x86 "67DCC4F7-EC84-4BC1-923E-0F937A44A89B")
set(_corvanta_upgrade_code_x64 "E59E1816-4711-4C80-AC41-B5840F973E7A")
set(_corvanta_shared_namespace "32DA336C-C15E-465C-9EC7-C8BBDC6EDAA0")

function(corvanta_component_guid out arch id)
  string(UUID guid NAMESPACE "${_corvanta_upgrade_code_${arch}}" NAME "component ${id}"
         TYPE SHA1 UPPER)
  set(${out} "${guid}" PARENT_SCOPE)
endfunction()

function(corvanta_package_ids arch version)
  if(NOT arch MATCHES "^(x86|x64)$")
    message(FATAL_ERROR "corvanta_package_ids: the width is x86 or x64, not '${arch}'")
  endif()
  set(upgrade "${_corvanta_upgrade_code_${arch}}")
  string(UUID product NAMESPACE "${upgrade}" NAME "product ${version}" TYPE SHA1 UPPER)
  string(UUID shared NAMESPACE "${_corvanta_shared_namespace}" NAME "component SharedClasses, 32-bit"
         TYPE SHA1 UPPER)
  set(CORVANTA_UPGRADE_CODE "${upgrade}" PARENT_SCOPE)
  set(CORVANTA_PRODUCT_CODE "${product}" PARENT_SCOPE)
  set(CORVANTA_SHARED_CLASSES_GUID "${shared}" PARENT_SCOPE)
endfunction()
