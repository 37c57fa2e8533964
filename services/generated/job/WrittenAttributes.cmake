# Run as: cmake -DSOURCE=<unitC.cpp> -P WrittenAttributes.cmake
#
# Mends to the readers and writers soapcpp2 2.8.124 emits for the EDL types,
# each stopping the build when the generator's form is not found:
# - An optional attribute with a schema default is written always, also at
#   its default (the EDL text a job receives carries readonly="no",
#   version="main" and the others, a source election rule enabled="true"
#   and its items usage="allowed"); the generator leaves it out there.
# - The iteration of an edit is written only when it holds text.
# - In strict mode a dictionary pair without a value and a media entry
#   without its item are occurrence errors; the generator checks neither.
# - A null required member that the schema makes nillable is written as an
#   empty element; xsi:nil="true" only in the engine's nil mode. The
#   generator writes xsi:nil in every mode.
# - A job kind or entity of a derived type carries its own xsi:type also
#   where the member is declared with that very type (the Source of a grab
#   or a move, ProtectIn, the metadata file of a custom source, the items of
#   a source election rule): readers that only know the base rely on it. The
#   generator writes the caller's type there, which for members is none.
file(READ "${SOURCE}" text)

set(default_re "if \\(\\(\\(([A-Za-z0-9_]+)\\*\\)a\\)->([A-Za-z_]+) != \\(enum ([A-Za-z0-9_]+)\\)([0-9]+)\\)")
string(REGEX MATCHALL "${default_re}" found "${text}")
list(LENGTH found defaults)
if(defaults EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no default attribute writer of the expected form")
endif()
string(REGEX REPLACE "${default_re}" "if (((\\1*)a)) /* also at its default */" text "${text}")

set(bool_default_re "if \\(\\(\\(([A-Za-z0-9_]+)\\*\\)a\\)->([A-Za-z_]+) != \\(bool\\)([01])\\)")
string(REGEX MATCHALL "${bool_default_re}" found "${text}")
list(LENGTH found bool_defaults)
if(bool_defaults EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no default boolean attribute writer of the expected form")
endif()
string(REGEX REPLACE "${bool_default_re}" "if (((\\1*)a)) /* also at its default */" text "${text}")

set(iteration "\tif (((_vrkedl__edit*)a)->iteration)\n")
string(FIND "${text}" "${iteration}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no writer of the edit's iteration")
endif()
string(REPLACE "${iteration}"
  "\tif (((_vrkedl__edit*)a)->iteration && !((_vrkedl__edit*)a)->iteration->empty())\n" text "${text}")

set(nil_re "if \\(soap_element_nil\\(soap, (\"[A-Za-z_:]+\")\\)\\)")
string(REGEX MATCHALL "${nil_re}" found "${text}")
list(LENGTH found nils)
if(nils EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no writer of a nillable required member")
endif()
string(REGEX REPLACE "${nil_re}"
  "if ((soap->mode & SOAP_XML_NIL) ? soap_element_nil(soap, \\1) : soap_element_empty(soap, \\1, 0, NULL))"
  text "${text}")

set(derived_re "SOAP_TYPE_job_(entities|qvn|ns2|ns3|ns4)__([A-Za-z0-9_]+)\\), type \\? type : (\"[a-z0-9]+:[A-Za-z0-9_]+\")\\)\\)")
string(REGEX MATCHALL "${derived_re}" found "${text}")
list(LENGTH found derived)
if(derived EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no writer of a derived entity of the expected form")
endif()
string(REGEX REPLACE "${derived_re}" "SOAP_TYPE_job_\\1__\\2), \\3))" text "${text}")

# Adds a strict check of a choice's flag before the end of a reader.
function(require_choice name flag)
  set(head "soap_in_${name}(struct soap *soap, const char *tag, struct ${name} *a, const char *type)\n{")
  string(FIND "${text}" "${head}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: no reader ${name}")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  set(end "\n\treturn a;\n}")
  string(FIND "${rest}" "${end}" len)
  string(SUBSTRING "${rest}" 0 ${len} body)
  if(NOT body MATCHES "size_t ${flag} = 1;")
    message(FATAL_ERROR "${SOURCE}: ${name} has no ${flag}")
  endif()
  string(SUBSTRING "${text}" 0 ${start} before)
  string(SUBSTRING "${rest}" ${len} -1 after)
  set(text "${before}${body}\n\tif ((soap->mode & SOAP_XML_STRICT) && ${flag})\n\t{\tsoap->error = SOAP_OCCURS;\n\t\treturn NULL;\n\t}${after}" PARENT_SCOPE)
endfunction()
require_choice(__vrkedl__dict_sequence soap_flag_union_dict)
require_choice(__vrkedl__media_sequence soap_flag_union_media)

file(WRITE "${SOURCE}" "${text}")
