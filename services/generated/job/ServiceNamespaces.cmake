# Run as: cmake -DSOURCE=<service class .cpp> -P ServiceNamespaces.cmake
#
# The service class installs the unit's namespace table (JobNamespaces.cpp)
# rather than the generator's own copy, which lists the prefixes in another
# order and lacks the second spelling of the EDL namespace accepted on input.
# Stops the build when the generator's form is not found.
file(READ "${SOURCE}" text)
set(install "soap_set_namespaces(this, namespaces);")
string(FIND "${text}" "${install}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no namespace table installation of the expected form")
endif()
string(REPLACE "${install}" "soap_set_namespaces(this, job::kJobNamespaces);" text "${text}")
string(FIND "${text}" "#include \"jobBasicHttpBinding_USCOREIMorvicServiceService.h\"" inc)
if(inc EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no include of the service class header")
endif()
string(REPLACE "#include \"jobBasicHttpBinding_USCOREIMorvicServiceService.h\""
  "#include \"jobBasicHttpBinding_USCOREIMorvicServiceService.h\"\n#include \"JobNamespaces.h\"" text "${text}")
file(WRITE "${SOURCE}" "${text}")
