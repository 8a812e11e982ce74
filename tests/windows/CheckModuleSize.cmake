# Fails when the module is larger than its budget:
#   cmake -DMODULE=<Corvanta.ocx> -DBUDGET_KIB=<KiB> -P CheckModuleSize.cmake
# A module that grew past it has usually taken in a part of the C++ library again: the link's map
# (-Wl,-Map=<file>) lists each archive member taken and the symbol that took it.
cmake_minimum_required(VERSION 3.25)
file(SIZE "${MODULE}" size)
math(EXPR budget "${BUDGET_KIB} * 1024")
if(size GREATER budget)
  message(FATAL_ERROR "${MODULE} is ${size} bytes, over its budget of ${BUDGET_KIB} KiB "
                      "(${budget} bytes)")
endif()
message(STATUS "${MODULE}: ${size} bytes, within its budget of ${BUDGET_KIB} KiB (${budget} bytes)")
