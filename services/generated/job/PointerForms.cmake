# Run as: cmake -DHEADER=<unit.h> -P PointerForms.cmake
#
# soapcpp2 emits the pointer reader and writer of a type only where some
# member points to it. Holders outside these schemas (and the registry's
# users) need them for every simple type and enumeration of the common types,
# entities and clip metadata namespaces, so wsdl2h's header gets one more
# struct holding a pointer to each type that no member points to. A name
# starting with two underscores makes it a sequence without an element of its
# own. The build stops when a listed type is not declared.
set(types
  "enum vrktyp__Action" "enum vrktyp__AudioCodecStr" "enum vrktyp__AudioEndianness" "enum vrktyp__FileFormatStr"
  "enum vrktyp__FillAndKeyStrType" "enum vrktyp__ImageKind" "enum vrktyp__TC_USCORESystemStr" "enum vrktyp__TCSystem"
  "enum vrktyp__TypeOfKeyword" "enum vrktyp__UserTCStr" "enum vrktyp__VideoCodecStr" "enum vrktyp__VideoStdStr"
  "enum vrktyp__VideoSystemStr" "enum vrktyp__AudioMode" "enum vrktyp__FileFormat" "enum vrktyp__JobStatus"
  "enum vrktyp__JobType" "enum vrktyp__NbAudioBits" "enum vrktyp__TCSys" "enum vrktyp__TrainPriority"
  "enum entities__EntityType" "enum entities__IdUsageMode" "enum entities__TimecodeName"
  "enum vrkmeta__UserFieldEnumerationType"
  vrktyp__Cameras vrktyp__DateStr vrktyp__DateStrVrk vrktyp__DateTimeStr vrktyp__DateTimeStrVrk
  vrktyp__DestClipLocation vrktyp__DTCBase vrktyp__File vrktyp__FileMetadatas vrktyp__JobID vrktyp__Pages
  vrktyp__Percentage vrktyp__TimecodeStr vrktyp__TimeStr)
file(READ "${HEADER}" text)
set(members "")
foreach(t IN LISTS types)
  string(REGEX REPLACE "^enum " "" name "${t}")
  if(t MATCHES "^enum ")
    set(declared "\n${t}\n")
  else()
    set(declared " ${name}")
  endif()
  string(FIND "${text}" "${declared}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${HEADER}: ${t} is not declared")
  endif()
  string(APPEND members "    ${t}* ${name}_;\n")
endforeach()
string(APPEND text "\n/// A pointer to each simple type and enumeration that no member points to.\nstruct __job__PointerForms\n{\n${members}};\n")
file(WRITE "${HEADER}" "${text}")
