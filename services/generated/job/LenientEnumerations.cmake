# Run as: cmake -DSOURCE=<unitC.cpp> -DSTUB=<unitStub.h> -P LenientEnumerations.cmake
#
# Two mends to the enumerations soapcpp2 2.8.124 emits, both stopping the
# build when the generator's form is not found, so that a change of the
# generator cannot go unnoticed:
# - The services read enumerations leniently: a number that no name of the
#   table stands for is taken as its code as it is, and only the engine's
#   strict mode limits it to 0 up to the highest code of the table. The
#   generator emits the range check unconditionally; here it is made to
#   depend on strict mode.
# - Such a code must fit the enumeration: the generator declares the
#   enumerations without a fixed type, so the compiler may hold them in an
#   unsigned type just wide enough for the named codes (a code of -1 came
#   back as 4294967295, and larger codes are undefined). Each is given the
#   fixed type int, the 32-bit code the readers and writers convert.
file(READ "${SOURCE}" text)
set(check_re "if \\(soap_s2int\\(soap, s, &n\\) \\|\\| n < 0 \\|\\| n > ([0-9]+)\\)")
string(REGEX MATCHALL "${check_re}" found "${text}")
list(LENGTH found checks)
if(checks EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no enumeration range check of the expected form")
endif()
string(REGEX REPLACE "${check_re}"
  "if (soap_s2int(soap, s, &n) || ((soap->mode & SOAP_XML_STRICT) && (n < 0 || n > \\1)))"
  text "${text}")
if(text MATCHES "${check_re}")
  message(FATAL_ERROR "${SOURCE}: an enumeration range check was left unconditional")
endif()
file(WRITE "${SOURCE}" "${text}")

file(READ "${STUB}" text)
set(enum_re "\nenum ([A-Za-z0-9_]+) {\n")
string(REGEX MATCHALL "${enum_re}" found "${text}")
list(LENGTH found enums)
if(NOT enums EQUAL checks)
  message(FATAL_ERROR "${STUB}: ${enums} enumerations for ${checks} converters")
endif()
string(REGEX REPLACE "${enum_re}" "\nenum \\1 : int {\n" text "${text}")
file(WRITE "${STUB}" "${text}")
