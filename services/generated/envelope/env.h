// The envelope unit: the standard SOAP header and fault and nothing else.
// soapcpp2 -penv makes from this file the global SOAP_ENV__* records and the
// functions the engine calls to fill, write and read them.
