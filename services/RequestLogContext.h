#pragma once

#include <sstream>
#include <string>

#include "JobUnit.h"
#include "services/ParsingError.h"

namespace jobsv2 {

// An engine context of its own for writing job unit objects back to XML:
// plain XML without a transport header or namespace declarations (prefixes
// stay as written), strings in UTF-8, output into a string stream it owns.
// Never the context of the request being served.
class RequestLogContext {
 public:
  RequestLogContext();
  ~RequestLogContext();
  RequestLogContext(const RequestLogContext&) = delete;
  RequestLogContext& operator=(const RequestLogContext&) = delete;

  struct soap* Soap() { return &m_soap; }
  std::ostringstream& Stream() { return m_stream; }

 private:
  struct soap m_soap;
  std::ostringstream m_stream;
};

namespace detail {
[[noreturn]] void ThrowSoapStep(const char* step);
}

// Writes a generated object as the element rootName. The text holds this
// object only, also when the context has written others before.
template <class T>
void LogRequestXml(const char* rootName, const T& request, RequestLogContext& context, std::string& text) {
  struct soap* soap = context.Soap();
  context.Stream().str(std::string());
  request.soap_serialize(soap);
  if (soap_begin_send(soap) != SOAP_OK) detail::ThrowSoapStep("soap_begin_send");
  if (request.soap_out(soap, rootName, 0, "") != SOAP_OK) detail::ThrowSoapStep("object->soap_out");
  if (job::soap_putindependent(soap) != SOAP_OK) detail::ThrowSoapStep("job::soap_putindependent");
  if (soap_end_send(soap) != SOAP_OK) detail::ThrowSoapStep("soap_end_send");
  text = context.Stream().str();
}

}  // namespace jobsv2
