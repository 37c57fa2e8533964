#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct soap;

namespace jobsv2 {

// The error that refuses a job or configuration request: a status code
// (30000..30013 or 60000), the message built from it and extra information.
class ParsingError : public std::runtime_error {
 public:
  ParsingError(int32_t code, const std::string& subject, const std::string& extra);
  // A ready-made message: code 30000, no tail.
  explicit ParsingError(const std::string& message);
  // A ready-made message wrapping its cause, kept as extra information.
  ParsingError(const std::string& message, const std::exception& inner);

  int32_t Code() const { return m_code; }
  const std::string& ExtraInfo() const { return m_extra; }

  static std::string FormatMessage(int32_t code, const std::string& subject, const std::string& extra);
  // "ParsingError: <status code> (<long text>); ExtraInfo: <message>".
  std::string ToString() const;

 private:
  int32_t m_code;
  std::string m_extra;
};

// Refuses the request: throws ParsingError(code, subject, extra).
[[noreturn]] inline void Fail(int32_t code, const std::string& subject, const std::string& extra = "") {
  throw ParsingError(code, subject, extra);
}

// The status code a parsing error code is reported under (60000 as 30001).
int32_t StatusCodeOf(int32_t parsingCode);

// "&", double quote, "<" and ">" as entities; every other byte copied.
std::string EscapeXmlForFault(const std::string& text);

// The "Status" detail text of a refusal (see BuildStatusFaultXml).
std::string StatusFaultDetail(const ParsingError& error);

// Sets a sender fault on the context whose string is the status's brief text
// and whose detail is the status element; returns the engine's fault code.
int BuildStatusFaultXml(const ParsingError& error, struct soap* context);

}  // namespace jobsv2
