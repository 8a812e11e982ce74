# Fails when the module is not smaller than LIMIT bytes:
#   cmake -DMODULE=<Corvanta.ocx> -DLIMIT=<bytes> -P CheckModuleSize.cmake
cmake_minimum_required(VERSION 3.25)
file(SIZE "${MODULE}" size)
if(NOT size LESS LIMIT)
  message(FATAL_ERROR "${MODULE} is ${size} bytes, not below ${LIMIT}")
endif()
message(STATUS "${MODULE}: ${size} bytes, below ${LIMIT}")
