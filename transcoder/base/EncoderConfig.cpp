/*
 * Builds the encoder configuration text in two steps. SetEncoderConfig strips the namespace and
 * parses the profile text, then processXML imports the writer configuration's root under the
 * profile's root and serialises the result. Failures on the way are logged and returned as false,
 * and the record is written only by the last step.
 */
#include "transcoder/base/EncoderConfig.h"

#include <log4cxx/logger.h>

#include <exception>

#include "ftp/jobio/RenderingProfileChecker.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"

namespace {
using VrkTbx::Log::TranscoderLog;

// The document pointer is tested as well as the parse result because callers dereference it
// straight away.
bool Parse(xmlpp::DomParser& parser, const std::string& text) {
  return !text.empty() && parser.parse_buffer(text.data(), text.size()) && parser.document != nullptr;
}
}  // namespace

bool CEncoderConfig::SetEncoderConfig(const char* writerConfig, const char* encoderConfigText, CEncoderConfig& record) {
  // A null text is replaced here because std::string cannot be built from a null pointer.
  const std::string text = qvn::jobio::StripEncoderNamespace(encoderConfigText != nullptr ? encoderConfigText : "");
  xmlpp::DomParser parser;
  if (!Parse(parser, text)) {
    LOG4CXX_ERROR(TranscoderLog(), "Failed to load xml profile");
    return false;
  }
  try {
    return processXML(*parser.document, writerConfig, record);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(TranscoderLog(), "Failed to process xml profile : " << e.what());
    return false;
  }
}

bool CEncoderConfig::processXML(const xmlpp::Document& encoder, const char* writerConfig, CEncoderConfig& record) {
  xmlpp::Element* root = encoder.get_root_node();
  // Only a null pointer means that there is no writer configuration. Any other text has to parse,
  // or the whole call fails even though the profile itself was good.
  if (writerConfig != nullptr) {
    xmlpp::DomParser writer;
    if (!Parse(writer, qvn::jobio::StripEncoderNamespace(writerConfig))) {
      LOG4CXX_ERROR(TranscoderLog(), "FAILED to Load xml writer config - " << writerConfig);
      return false;
    }
    xmlpp::Element* writerRoot = writer.document->get_root_node();
    if (root != nullptr && writerRoot != nullptr) root->import_node(writerRoot, true);
  }
  if (root == nullptr) {
    LOG4CXX_ERROR(TranscoderLog(), "Profile doesn't contain VrkEncoderCfg");
    return false;
  }
  // This assignment stays last so that an earlier return or exception leaves the record's previous
  // text in place.
  record.encoderConfig = root->write_to_string();
  return true;
}
