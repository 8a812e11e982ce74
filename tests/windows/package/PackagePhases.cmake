# The package test's phases (package-test.sh) as tests of their own, so that each fails for one
# reason. Fixtures chain them: a phase runs only after the one before it has passed (a failed
# phase leaves the later ones not run), running one phase alone runs those it needs first, and
# <name>_end ends the prefix's wineserver however the others went.
#   corvanta_package_phases(<name> ARGUMENTS <package-test.sh's arguments after the phase>...
#                           [OTHER <the other width's package.msi>])
# OTHER adds the phases beside and per_user. Each phase is <name>_<phase>.
include_guard(GLOBAL)

function(corvanta_package_phases name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OTHER" "ARGUMENTS")
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package-test.sh)
  set(phases older_windows_refused install_older upgrade examples repair downgrade_refused uninstall regsvr32_rows)
  if(arg_OTHER)
    list(APPEND phases beside per_user)
  endif()
  add_test(NAME ${name}_prefix COMMAND bash ${script} prefix ${arg_ARGUMENTS} ${arg_OTHER})
  set_tests_properties(${name}_prefix PROPERTIES TIMEOUT 300 FIXTURES_SETUP "${name}_prefix")
  set(previous ${name}_prefix)
  foreach(phase IN LISTS phases)
    add_test(NAME ${name}_${phase} COMMAND bash ${script} ${phase} ${arg_ARGUMENTS} ${arg_OTHER})
    set_tests_properties(${name}_${phase} PROPERTIES
                         TIMEOUT 300 FIXTURES_SETUP ${name}_${phase}
                         FIXTURES_REQUIRED "${name}_prefix;${previous}")
    set(previous ${name}_${phase})
  endforeach()
  add_test(NAME ${name}_end COMMAND bash ${script} end ${arg_ARGUMENTS} ${arg_OTHER})
  set_tests_properties(${name}_end PROPERTIES TIMEOUT 60 FIXTURES_CLEANUP "${name}_prefix")
endfunction()
