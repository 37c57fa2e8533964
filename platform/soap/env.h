// The envelope unit: the standard SOAP header and fault, and the header
// elements a unit's calls carry. soapcpp2 -penv makes from this file the
// global SOAP_ENV__* records and the functions the engine calls to fill,
// write and read them. A header element is bound to its namespace by the
// table of the unit that sends or reads it; other units skip it.

// The credentials an Interplay Assets call carries ("assets" is the prefix
// of the Interplay unit, nle/Interplay/schema/assets.h).
struct assets__UserCredentials {
  char* assets__Username;
  char* assets__Password;
};

struct SOAP_ENV__Header {
  struct assets__UserCredentials* assets__UserCredentials 0;
};
