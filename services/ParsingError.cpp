/*
 * Turns a refusal into text: an error object first builds its message from a code, a subject and
 * optional extra text, and that message later becomes the detail of a SOAP fault. The message is
 * fixed at construction, so the fault functions just read it back through what(). The status texts
 * are looked up separately, under the code that StatusCodeOf gives. Length is cut before XML
 * escaping, and the engine's fault call comes last.
 */
#include "services/ParsingError.h"

#include <stdsoap2.h>

#include "jobs/model/XStatus.h"
#include "services/Namespaces.h"

namespace jobsv2 {

namespace {

constexpr size_t kMaxExtraChars = 1024;
// The cut text keeps 1019 characters and gains the four of " ...", so it ends at 1023, under the
// limit.
constexpr size_t kCutExtraChars = 1019;

// Byte offset after the first `chars` UTF-8 characters, or npos when the
// text has no more than that many characters. Continuation bytes never start
// a character, so a cut there keeps the text well-formed.
size_t Utf8Offset(const std::string& text, size_t chars) {
  // For "aéb" and chars = 2, the second byte of "é" is skipped and the result is 3, the offset of
  // "b". A text of exactly `chars` characters gives npos.
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == chars) return i;
    ++count;
  }
  return std::string::npos;
}

}  // namespace

// FormatMessage has to stay static, because it runs for the base class before this object's
// members exist.
ParsingError::ParsingError(int32_t code, const std::string& subject, const std::string& extra)
    : std::runtime_error(FormatMessage(code, subject, extra)), m_code(code), m_extra(extra) {}

ParsingError::ParsingError(const std::string& message) : std::runtime_error(message), m_code(30000) {}

// The cause's text goes to m_extra alone; what() and the fault detail built from it show just the
// message.
ParsingError::ParsingError(const std::string& message, const std::exception& inner)
    : std::runtime_error(message), m_code(30000), m_extra(inner.what()) {}

std::string ParsingError::FormatMessage(int32_t code, const std::string& subject, const std::string& extra) {
  std::string text;
  switch (code) {
    case 30000: text = subject; break;
    case 30001: text = "Could not determine concrete type for abstract [" + subject + "]"; break;
    case 30002: text = "Initialization failed for [" + subject + "]"; break;
    case 30003: text = "[" + subject + "] is not implemented"; break;
    case 30005: text = "[" + subject + "] is missing from the request"; break;
    case 30006: text = "Transcoding destinations limit exceeded for job"; break;
    case 30007: text = "Quorvane cannot process SOAP jobs before receiving remote configuration"; break;
    case 30008:
      text = "Received schema version: [" + subject + "]; Expected schema version: [" +
             kConfigSchemaVersionPattern + "]";
      break;
    case 30009: text = "Received configuration request from wrong configurator; Expected [" + subject + "]"; break;
    case 30011: text = "[" + subject + "] has an invalid value"; break;
    case 30013: text = "Can't use same filename for all destinations"; break;
    case 60000: text = "Error converting [" + subject + "] to specialized object"; break;
    default: break;
  }
  // Code 30005 with subject "Job" gives "[Job] is missing from the request."; with extra "x" the
  // end becomes "; x.". A code without a case leaves just this tail.
  text += extra.empty() ? "." : "; " + extra + ".";
  return text;
}

int32_t StatusCodeOf(int32_t parsingCode) { return parsingCode == 60000 ? 30001 : parsingCode; }

std::string ParsingError::ToString() const {
  XStatus status(StatusCodeOf(m_code));
  return "ParsingError: " + std::to_string(status.GetCode()) + " (" + status.GetLong() + "); ExtraInfo: " + what();
}

std::string EscapeXmlForFault(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The apostrophe is copied as it is, so the result suits element text but not a value in
    // single quotes.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string StatusFaultDetail(const ParsingError& error) {
  XStatus status(StatusCodeOf(error.Code()));
  const std::string tips = EscapeXmlForFault(status.GetTips());
  // Cut in characters before escaping: the client counts the decoded text
  // against the 1024-character limit of the extra information.
  std::string extra = error.what();
  // A message of exactly 1024 characters passes whole; one of 1025 is cut.
  if (size_t cut = Utf8Offset(extra, kMaxExtraChars); cut != std::string::npos) {
    extra = extra.substr(0, Utf8Offset(extra, kCutExtraChars)) + " ...";
  }
  std::string xml = "<Status retryable='false' mediaRelated='false' mediaUsable='false' xmlns='";
  xml += kStatusSchemaNamespace;
  xml += "' internalCode='" + std::to_string(status.GetCode()) + "'>\n\t";
  xml += "<Brief>" + EscapeXmlForFault(status.GetBrief()) + "</Brief>\n\n";
  xml += "<Long>" + EscapeXmlForFault(status.GetLong()) + "</Long>\n";
  if (!tips.empty()) xml += "\t<Tips>" + tips + "</Tips>\n";
  xml += "\t<ExtraInfo>" + EscapeXmlForFault(extra) + "</ExtraInfo>\n";
  xml += "</Status>";
  return xml;
}

int BuildStatusFaultXml(const ParsingError& error, struct soap* context) {
  XStatus status(StatusCodeOf(error.Code()));
  const std::string detail = StatusFaultDetail(error);
  // The engine escapes the fault string itself and copies both texts.
  return soap_sender_fault(context, status.GetBrief().c_str(), detail.c_str());
}

}  // namespace jobsv2
