#pragma once

#include <sstream>
#include <string>

#include "JobUnit.h"

namespace jobtest {

// xmlns declarations of the prefixes the fixtures use.
inline const std::string kNs =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:vrktyp=\"http://www.vrksystems.example/XMLSchema/Types/\""
    " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\"";

// An engine context as the services set it up (UTF-8 strings, lenient),
// optionally in strict mode, with the job unit's namespace table.
class Context {
 public:
  explicit Context(bool strict = false) : soap_(SOAP_C_UTFSTRING | (strict ? SOAP_XML_STRICT : 0)) {
    soap_set_namespaces(&soap_, job::kJobNamespaces);
  }
  ~Context() {
    soap_destroy(&soap_);
    soap_end(&soap_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  struct soap* get() { return &soap_; }

  // Reads xml with one of the unit's soap_read_* functions; returns the error.
  template <class T, class ReadFn>
  int Read(const std::string& xml, T* obj, ReadFn read) {
    std::istringstream in(xml);
    soap_.is = &in;
    const int r = read(&soap_, obj);
    soap_.is = nullptr;
    return r;
  }

  // Writes obj with one of the unit's soap_write_* functions.
  template <class T, class WriteFn>
  std::string Write(const T* obj, WriteFn write) {
    std::ostringstream out;
    soap_.os = &out;
    const int r = write(&soap_, obj);
    soap_.os = nullptr;
    return r == SOAP_OK ? out.str() : "error " + std::to_string(r);
  }

  // Starts reading xml by hand (for the generic functions).
  void BeginRead(const std::string& xml) {
    input_.str(xml);
    input_.clear();
    soap_.is = &input_;
    soap_begin_recv(&soap_);
  }

 private:
  struct soap soap_;
  std::istringstream input_;
};

// The body of a written element: what follows the XML declaration.
inline std::string Body(const std::string& out) {
  const auto at = out.find("?>");
  return at == std::string::npos ? out : out.substr(at + 2 + (out.size() > at + 2 && out[at + 2] == '\n'));
}

}  // namespace jobtest
